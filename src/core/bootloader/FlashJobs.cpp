/*
 * Reads, verifies and erases spans of flash blocks, asking an observer before each block and
 * writing progress and failures as text to the Bootloader's report. Each job hands EachBlock a
 * lambda with the exchange for one block; ReadBlock splits that block into pieces and passes the
 * bytes to a callback that stores or compares them. Differences are collected in a FlashDifference
 * and turn the outcome into Differs only after the loop has finished. SwitchSpeed stands apart:
 * none of the jobs calls it, so the speed has to be set around them.
 */
#include "core/bootloader/FlashJobs.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

constexpr int Erased = 0xFF;

// The largest end on the block grid from `first` that stays within `limit`.
std::int32_t GridEnd(std::int32_t first, std::int32_t limit, std::int32_t block) {
    // Counts whole blocks only: from 512 with limit 2000 and block 512, 1488 / 512 is 2, so the
    // end is 1536.
    return limit <= first ? first : first + (limit - first) / block * block;
}

// 'T' for `count` bytes (at most 255) from `from`; each byte goes to `take`.
bool ReadPiece(Bootloader& boot, std::int32_t from, std::int32_t count,
               const std::function<void(std::int32_t, int)>& take) {
    if (!boot.SendCommand(Wire::ReadBack, from, count)) {
        ReportBlockFailure(boot, Wire::ReadBack, from);
        return false;
    }
    // Takes the reply that precedes the data; without this the bytes would land one address too
    // far on.
    if (boot.WaitReply() < 0) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const int byte = boot.WaitReply();
        // A missing byte ends the job, so `take` is never handed a negative value here.
        if (byte < 0) return false;
        take(from + i, byte);
    }
    return boot.WaitReply() >= 0;
}

bool ReadBlock(Bootloader& boot, const TProcessorLayout& layout, std::int32_t block,
               const std::function<void(std::int32_t, int)>& take) {
    // A block that fits the one-byte count is read in one go; a larger one needs several commands,
    // each with its own replies before and after the data.
    const std::int32_t piece = layout.EraseBlockSize <= MaxReadBack ? layout.EraseBlockSize : ReadBackPiece;
    const std::int32_t end = block + layout.EraseBlockSize;
    for (std::int32_t from = block; from < end; from += piece)
        if (!ReadPiece(boot, from, std::min(piece, end - from), take)) return false;
    return true;
}

// The block loop every job shares: the observer first, then the progress, then
// the block's own exchange.
JobOutcome EachBlock(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span, ProgramObserver& observer,
                     const std::function<bool(std::int32_t)>& exchange) {
    // Nothing to work on counts as done: the observer is not asked and nothing is sent.
    if (layout.EraseBlockSize <= 0 || span.Empty()) return JobOutcome::Ok;
    const std::int32_t last = span.end - layout.EraseBlockSize;
    observer.LoopStarts();
    for (std::int32_t block = span.first; block <= last; block += layout.EraseBlockSize) {
        switch (observer.BeforeBlock()) {
        case BlockCheck::Go: break;
        // The observer is asked only between blocks, so a stop here never leaves a block half
        // erased or half read.
        case BlockCheck::Abort: return JobOutcome::Aborted;
        case BlockCheck::Quit: return JobOutcome::Quit;
        }
        // `last` is the start of the final block, and the + 1 keeps a single block from dividing
        // by zero. Two blocks show 0% and 99%; 100% is never reached.
        const std::int32_t percent = (block - span.first) * 100 / (last - span.first + 1);
        boot.Report().ShowStatus("Address " + std::to_string(block) + "  " + std::to_string(percent) + "%");
        if (!exchange(block)) return JobOutcome::Failed;
    }
    return JobOutcome::Ok;
}

void Compare(FlashDifference& difference, std::int32_t address, int board, int expected) {
    if (board == expected) return;
    // Only the first difference is kept in detail; the count goes on for the rest.
    if (difference.count++ == 0) {
        difference.address = address;
        difference.board = board;
        difference.expected = expected;
    }
}

}  // namespace

BlockSpan ImageBlocks(const THexImage& image, const TProcessorLayout& layout) {
    const std::int32_t block = layout.EraseBlockSize;
    if (block <= 0) return {};
    // The mask rounds down to a block start only for a block size that is a power of two. The boot
    // area then pushes the start up: with blocks of 256, a lowest address of 700 rounds to 512,
    // but a boot area of 1024 makes it 1024.
    const std::int32_t first = std::max(image.LowestAddress & ~(block - 1), layout.BootAreaSize);
    const std::int32_t last = image.HighestAddress & ~(block - 1);
    if (last < first) return {};
    return {first, std::min(last + block, GridEnd(first, AddressSpaceEnd, block))};
}

BlockSpan ApplicationBlocks(const TProcessorLayout& layout) {
    const std::int32_t block = layout.EraseBlockSize;
    if (block <= 0) return {};
    // The grid starts at the end of the boot area, and a memory that ends at or before it gives an
    // empty span.
    const std::int32_t first = layout.BootAreaSize;
    return {first, GridEnd(first, std::min(layout.MemorySize, AddressSpaceEnd), block)};
}

bool SwitchSpeed(Bootloader& boot, int speed) {
    if (!boot.Command(Wire::SetSpeed, SpeedDivisor(speed), 0)) {
        const std::string what = FailureText(boot, Wire::SetSpeed);
        // An empty text means there is nothing to add to the memo; the switch still counts as
        // failed.
        if (!what.empty())
            boot.Report().AppendMemoLine("Transfer failed - Pic not switched to the speed " + std::to_string(speed) +
                                         " (" + what + ")");
        return false;
    }
    // Set only after the board has taken the command, which had to travel at the old speed.
    boot.Link().SetBaudRate(speed);
    return true;
}

JobOutcome ReadBlocks(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span, ProgramObserver& observer,
                      std::vector<std::uint8_t>& data) {
    data.assign(static_cast<std::size_t>(span.Bytes()), Erased);
    return EachBlock(boot, layout, span, observer, [&](std::int32_t block) {
        return ReadBlock(boot, layout, block, [&](std::int32_t address, int byte) {
            // Addresses are the board's own, so the span's start is taken off to index `data`,
            // which was sized to the span beforehand.
            data[static_cast<std::size_t>(address - span.first)] = static_cast<std::uint8_t>(byte);
        });
    });
}

JobOutcome VerifyBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                        ProgramObserver& observer, FlashDifference& difference) {
    difference = {};
    const JobOutcome outcome = EachBlock(boot, layout, span, observer, [&](std::int32_t block) {
        return ReadBlock(boot, layout, block, [&](std::int32_t address, int byte) {
            // Compares with the whole cell, so one outside 0..255 always counts as a difference.
            Compare(difference, address, byte, address < THexImage::CellCount ? image.cells[address] : Erased);
        });
    });
    return outcome == JobOutcome::Ok && difference.count > 0 ? JobOutcome::Differs : outcome;
}

JobOutcome EraseBlocks(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span, ProgramObserver& observer,
                       FlashDifference& difference) {
    difference = {};
    const JobOutcome outcome = EachBlock(boot, layout, span, observer, [&](std::int32_t block) {
        if (!boot.Command(Wire::EraseBlock, block, 0)) {
            ReportBlockFailure(boot, Wire::EraseBlock, block);
            // Without a successful erase the block is not read back, and the false return ends the
            // loop as Failed.
            return false;
        }
        return ReadBlock(boot, layout, block,
                         [&](std::int32_t address, int byte) { Compare(difference, address, byte, Erased); });
    });
    // Leftover bytes turn only a completed job into Differs; Failed, Aborted and Quit pass through
    // unchanged.
    return outcome == JobOutcome::Ok && difference.count > 0 ? JobOutcome::Differs : outcome;
}
