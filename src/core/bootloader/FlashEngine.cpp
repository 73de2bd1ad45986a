/*
 * Carries out the programming run and the separate read, verify and erase jobs on the board's
 * flash. A job's span of blocks goes through EachBlock, which calls a per-block exchange built
 * from EraseBlock, WriteRows and ReadBlock. Read-back bytes flow from ReadPiece into a callback
 * that stores or compares them, so a differing byte is noted without stopping the loop, while a
 * failed exchange ends it at once. ProgramRun ties the steps together in a fixed order: layout
 * check, speed switch, warnings, blocks by the fast or the protocol's commands, then the switch
 * back.
 */
#include "core/bootloader/FlashEngine.h"

#include "core/bootloader/FastTransfer.h"

#include <algorithm>
#include <functional>

namespace {

constexpr int Erased = 0xFF;
// The board settles at its new speed before the next command.
constexpr int SettleMs = 100;

// Clearing the lowest set bit leaves zero only when there was just one: 64 & 63 is 0, but 96 & 95
// is 64.
bool PowerOfTwo(std::int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The largest end on the block grid from `first` that stays within `limit`.
std::int32_t GridEnd(std::int32_t first, std::int32_t limit, std::int32_t block) {
    // The division drops a part block: from 100 with limit 1000 and block 256, 900 / 256 is 3, so
    // the end is 868. A limit at or below `first` gives `first` back, which makes an empty span.
    return limit <= first ? first : first + (limit - first) / block * block;
}

// How a read-back byte is awaited: the run reads each one once, within the port's
// time-out, and counts one that does not come as a difference (-1), unless a stop
// request ends the run there; the other jobs wait for each within WaitReply's bound
// and fail without it.
enum class ByteWait { Once, Bounded };

using TakeByte = std::function<void(std::int32_t address, int byte)>;

// 'T' for `count` bytes (at most 255) from `from`.
bool ReadPiece(Bootloader& boot, std::int32_t from, std::int32_t count, ByteWait wait, const TakeByte& take) {
    if (!boot.SendCommand(Wire::ReadBack, from, count)) {
        ReportFailure(boot, {.letter = Wire::ReadBack, .address = from});
        return false;
    }
    // The reply to the command comes before the data and has to be taken here, or it would be
    // stored as the first data byte. Its value is not compared; only a missing reply fails.
    if (boot.WaitReply() < 0) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const int byte = wait == ByteWait::Once ? boot.Link().ReadByte() : boot.WaitReply();
        // In the Once mode a missing byte falls through to `take` as a negative value, and the
        // loop goes on with the next address.
        if (byte < 0 && (wait == ByteWait::Bounded || boot.StopEndsWait())) return false;
        take(from + i, byte);
    }
    // One more reply closes the exchange after the data. Left unread, it would still be in the
    // queue when the next command starts.
    return boot.WaitReply() >= 0;
}

bool ReadBlock(Bootloader& boot, const TProcessorLayout& layout, std::int32_t block, ByteWait wait,
               const TakeByte& take) {
    // The count travels in one byte, so a block of 256 cannot be asked for at once and goes as two
    // pieces of 128.
    const std::int32_t piece = layout.EraseBlockSize <= MaxReadBack ? layout.EraseBlockSize : ReadBackPiece;
    const std::int32_t end = block + layout.EraseBlockSize;
    for (std::int32_t from = block; from < end; from += piece)
        if (!ReadPiece(boot, from, std::min(piece, end - from), wait, take)) return false;
    return true;
}

bool EraseBlock(Bootloader& boot, std::int32_t block) {
    if (boot.Command(Wire::EraseBlock, block, 0)) return true;
    ReportFailure(boot, {.letter = Wire::EraseBlock, .address = block});
    return false;
}

// The rows of one block, each a 'P' with the image's bytes (255 past its cells).
bool WriteRows(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, std::int32_t block) {
    // The offsets tile the block exactly because LayoutUsable demands powers of two with the row
    // no larger than the block: rows of 64 in a block of 256 start at 0, 64, 128 and 192.
    for (std::int32_t offset = 0; offset < layout.EraseBlockSize; offset += layout.WriteRowSize) {
        const std::int32_t row = block + offset;
        if (!boot.SendCommand(Wire::ProgramRow, row, layout.WriteRowSize)) {
            ReportFailure(boot, {.letter = Wire::ProgramRow, .address = row});
            return false;
        }
        // The board answers twice for each row: once before the data bytes and once after them.
        // Both replies are awaited, so the next row's command is not sent while this row is still
        // under way.
        if (boot.WaitReply() < 0) return false;
        for (std::int32_t i = 0; i < layout.WriteRowSize; ++i) {
            const std::int32_t cell = row + i;
            // Only the low eight bits can be sent. A cell of 0x1FF goes out as 0xFF, and the
            // read-back, which compares with the whole cell, then counts it as a difference.
            boot.Link().WriteByte(cell < THexImage::CellCount ? image.cells[cell] & 255 : 255);
        }
        if (boot.WaitReply() < 0) return false;
    }
    return true;
}

// True means the caller must give up; the failure has then been told with both sizes.
bool Unusable(Bootloader& boot, const TProcessorLayout& layout) {
    if (LayoutUsable(layout)) return false;
    boot.Events().Failure({.kind = FlashFailure::Kind::UnusableLayout,
                           .eraseBlock = layout.EraseBlockSize,
                           .writeRow = layout.WriteRowSize});
    return true;
}

void Compare(FlashDifference& difference, std::int32_t address, int board, int expected) {
    if (board == expected) return;
    // The old count is tested, so only the first difference fills in the address and the two
    // values; later ones just raise the count.
    if (difference.count++ == 0) {
        difference.address = address;
        difference.board = board;
        difference.expected = expected;
    }
}

// The cell is returned unmasked, so one outside 0..255 can match no byte read back. Addresses past
// the cells count as erased.
int ExpectedCell(const THexImage& image, std::int32_t address) {
    return address < THexImage::CellCount ? image.cells[address] : Erased;
}

// The command has to leave at the old speed, which the board still listens to; the PC side follows
// only once the command has succeeded. After a failure the PC side therefore keeps its old speed.
// `backToDefault` only tells the failure event which switch it was.
bool SwitchSpeed(Bootloader& boot, int speed, bool backToDefault) {
    if (!boot.Command(Wire::SetSpeed, SpeedDivisor(speed), 0)) {
        ReportFailure(boot, {.letter = Wire::SetSpeed, .speed = speed, .backToDefault = backToDefault});
        return false;
    }
    boot.Link().SetBaudRate(speed);
    return true;
}

// What the image holds outside the blocks the run may write.
void WarnOutsideTheBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout) {
    // Rounds down to a block start, which needs the power of two that ProgramRun has checked: with
    // blocks of 1024, address 0x1234 becomes 0x1000.
    const std::int32_t mask = ~(layout.EraseBlockSize - 1);
    const std::int32_t first = image.LowestAddress & mask;
    if (first < layout.BootAreaSize) boot.Events().Warning({FlashWarning::Kind::CodeInBootArea, layout.BootAreaSize});
    const std::int32_t last = image.HighestAddress & mask;
    // With blocks of 1024 and an end at 65536, a last block at 64512 ends exactly there and gives
    // no warning; one at 65536 does.
    const bool cellsAbove = last >= std::max(first, layout.BootAreaSize) && last + layout.EraseBlockSize > AddressSpaceEnd;
    if (cellsAbove || image.DataAbove)
        boot.Events().Warning({FlashWarning::Kind::AboveAddressSpace, AddressSpaceEnd});
}

// One byte of every block of `span` once more: the first one the image does not
// leave erased. A byte that reads erased there names its block in `wiped`; any
// other difference (a byte garbled on the line) only clears `same`. False when an
// exchange failed (told).
bool CheckAgain(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span, bool& same,
                std::int32_t& wiped) {
    for (std::int32_t block = span.first; block < span.end; block += layout.EraseBlockSize) {
        // In a block that starts 0xFF, 0xFF, 0x12 the probe stops at the third byte, the first
        // place where an erased block and a correct one read differently.
        std::int32_t probe = block;
        while (probe < block + layout.EraseBlockSize && ExpectedCell(image, probe) == Erased) ++probe;
        if (probe == block + layout.EraseBlockSize) continue;  // an erased block is right as it is
        const bool read = ReadPiece(boot, probe, 1, ByteWait::Once, [&](std::int32_t address, int byte) {
            if (byte == ExpectedCell(image, address)) return;
            same = false;
            // The probe stopped on a cell that is not 0xFF, so reading 0xFF here means the data is
            // gone. Only the first such block is kept for the warning.
            if (byte == Erased && wiped < 0) wiped = block;
        });
        if (!read) return false;
    }
    return true;
}

// The blocks by the protocol's own commands: an erase, the rows and the read-back
// of each, then the check once more of one byte a block.
FlashOutcome ProtocolBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                            bool& verifyOk) {
    const FlashOutcome outcome = EachBlock(boot, layout, span, [&](std::int32_t block) {
        // The && chain fixes the order: rows go only into a block whose erase succeeded, and the
        // read-back follows only complete rows.
        return EraseBlock(boot, block) && WriteRows(boot, image, layout, block) &&
               ReadBlock(boot, layout, block, ByteWait::Once, [&](std::int32_t address, int byte) {
                   // The test for a negative byte is needed apart from the comparison, as a cell
                   // may itself be negative and would equal a byte that never came.
                   if (byte < 0 || byte != image.cells[address]) verifyOk = false;
               });
    });
    if (outcome != FlashOutcome::Ok) return outcome;
    std::int32_t wiped = -1;
    // After a verify error the result is settled already, so the second look is skipped.
    if (verifyOk && !CheckAgain(boot, image, layout, span, verifyOk, wiped)) return FlashOutcome::Failed;
    if (wiped >= 0) boot.Events().Warning({FlashWarning::Kind::ErasedAgain, wiped});
    return FlashOutcome::Ok;
}

}  // namespace

FlashOutcome EachBlock(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span,
                       const std::function<bool(std::int32_t)>& exchange) {
    // Checked before the span: the block plans give an empty span for an unusable layout, which
    // would otherwise pass as NothingToDo.
    if (Unusable(boot, layout)) return FlashOutcome::Failed;
    if (span.Empty()) return FlashOutcome::NothingToDo;
    FlashEvents& events = boot.Events();
    const std::int32_t last = span.end - layout.EraseBlockSize;
    events.LoopStarts();
    for (std::int32_t block = span.first; block <= last; block += layout.EraseBlockSize) {
        switch (events.BeforeBlock()) {
        case BlockCheck::Go: break;
        case BlockCheck::Abort: return FlashOutcome::Aborted;
        case BlockCheck::Quit: return FlashOutcome::Quit;
        }
        // The + 1 avoids a division by zero for a single block and keeps the figure below 100:
        // four blocks of 1024 from 0 show 0, 33, 66 and 99.
        events.Progress(block, (block - span.first) * 100 / (last - span.first + 1));
        if (!exchange(block)) return FlashOutcome::Failed;
    }
    return FlashOutcome::Ok;
}

bool LayoutUsable(const TProcessorLayout& layout) {
    return PowerOfTwo(layout.EraseBlockSize) && PowerOfTwo(layout.WriteRowSize) &&
           layout.WriteRowSize <= layout.EraseBlockSize && layout.BootAreaSize >= 0;
}

BlockSpan ImageBlocks(const THexImage& image, const TProcessorLayout& layout) {
    if (!LayoutUsable(layout)) return {};
    const std::int32_t block = layout.EraseBlockSize;
    // With blocks of 1024, a boot area of 2048 and an image from 100 to 5000, `first` is 2048 and
    // `last` 4096, so the span is 2048 to 5120. An image wholly inside the boot area has `last`
    // below `first` and gives an empty span.
    const std::int32_t first = std::max(image.LowestAddress & ~(block - 1), layout.BootAreaSize);
    const std::int32_t last = image.HighestAddress & ~(block - 1);
    if (last < first) return {};
    return {first, std::min(last + block, GridEnd(first, AddressSpaceEnd, block))};
}

BlockSpan ApplicationBlocks(const TProcessorLayout& layout) {
    if (!LayoutUsable(layout)) return {};
    const std::int32_t first = layout.BootAreaSize;
    // A part block at the end of the memory is left out: from 2048 with 33000 bytes of memory and
    // blocks of 1024, the end is 32768.
    return {first, GridEnd(first, std::min(layout.MemorySize, AddressSpaceEnd), layout.EraseBlockSize)};
}

bool ToProgrammingSpeed(Bootloader& boot, int speed) {
    // Bytes left in the queue from earlier traffic would otherwise be taken for the reply to the
    // speed command.
    boot.Link().PurgeReceive();
    if (!SwitchSpeed(boot, speed, false)) return false;
    DelayMs(SettleMs);
    return true;
}

bool BackToDefaultSpeed(Bootloader& boot, int speed) { return SwitchSpeed(boot, speed, true); }

FlashOutcome ProgramRun(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout,
                        ProgramSpeeds speeds, bool fast) {
    // Comes before the speed switch, so an unusable layout leaves the board and the port's speed
    // untouched.
    if (Unusable(boot, layout)) return FlashOutcome::Failed;
    if (!ToProgrammingSpeed(boot, speeds.programming)) return FlashOutcome::Failed;
    boot.Events().RunStarts();
    WarnOutsideTheBlocks(boot, image, layout);

    const BlockSpan span = ImageBlocks(image, layout);
    bool verifyOk = true;
    FastOffer offer;
    // An empty span is not worth an offer; it goes to ProtocolBlocks, whose block loop returns
    // NothingToDo.
    const FastAnswer answer = fast && !span.Empty() ? AskFastTransfer(boot, layout, offer) : FastAnswer::NotOffered;
    if (answer == FastAnswer::Failed) return FlashOutcome::Failed;
    const FlashOutcome outcome = answer == FastAnswer::Offered
                                     ? FastBlocks(boot, image, layout, span, offer, verifyOk)
                                     : ProtocolBlocks(boot, image, layout, span, verifyOk);
    if (outcome != FlashOutcome::Ok) return outcome;

    // Told even when the verify failed, since it reports the end of the loop and not the verdict.
    boot.Events().BlocksDone(span.end);
    if (!verifyOk) return FlashOutcome::Differs;
    return BackToDefaultSpeed(boot, speeds.normal) ? FlashOutcome::Ok : FlashOutcome::Failed;
}

FlashOutcome ReadBlocks(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span,
                        std::vector<std::uint8_t>& data) {
    // Filled with 0xFF first, so after an abort or a failure the part not yet read holds that
    // value and the size is still that of the span.
    data.assign(static_cast<std::size_t>(span.Bytes()), Erased);
    return EachBlock(boot, layout, span, [&](std::int32_t block) {
        return ReadBlock(boot, layout, block, ByteWait::Bounded, [&](std::int32_t address, int byte) {
            data[static_cast<std::size_t>(address - span.first)] = static_cast<std::uint8_t>(byte);
        });
    });
}

FlashOutcome VerifyBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                          FlashDifference& difference) {
    difference = {};
    const FlashOutcome outcome = EachBlock(boot, layout, span, [&](std::int32_t block) {
        return ReadBlock(boot, layout, block, ByteWait::Bounded, [&](std::int32_t address, int byte) {
            Compare(difference, address, byte, ExpectedCell(image, address));
        });
    });
    // Differs replaces only Ok. A job that failed or was ended early keeps that outcome, though
    // `difference` may hold what was found until then.
    return outcome == FlashOutcome::Ok && difference.count > 0 ? FlashOutcome::Differs : outcome;
}

FlashOutcome EraseBlocks(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span,
                         FlashDifference& difference) {
    difference = {};
    const FlashOutcome outcome = EachBlock(boot, layout, span, [&](std::int32_t block) {
        // The blank check runs block by block, right after each erase, and a byte that is not 0xFF
        // does not keep the later blocks from being erased.
        return EraseBlock(boot, block) &&
               ReadBlock(boot, layout, block, ByteWait::Bounded,
                         [&](std::int32_t address, int byte) { Compare(difference, address, byte, Erased); });
    });
    return outcome == FlashOutcome::Ok && difference.count > 0 ? FlashOutcome::Differs : outcome;
}
