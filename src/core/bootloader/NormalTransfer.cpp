#include "core/bootloader/NormalTransfer.h"

#include <algorithm>

namespace {

// 'T' for `count` bytes (at most 255) from `from`.
bool ReadPiece(Bootloader& boot, std::int32_t from, std::int32_t count, ByteWait wait, const TakeByte& take) {
    if (!boot.SendCommand(Wire::ReadBack, from, count)) {
        ReportFailure(boot, {.letter = Wire::ReadBack, .address = from});
        return false;
    }
    if (boot.WaitReply() < 0) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const int byte = wait == ByteWait::Once ? boot.Link().ReadByte() : boot.WaitReply();
        if (byte < 0 && (wait == ByteWait::Bounded || boot.StopEndsWait())) return false;
        take(from + i, byte);
    }
    return boot.WaitReply() >= 0;
}

// The rows of one block, each a 'P' with the image's bytes (255 past its cells).
bool WriteRows(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, std::int32_t block) {
    for (std::int32_t offset = 0; offset < layout.EraseBlockSize; offset += layout.WriteRowSize) {
        const std::int32_t row = block + offset;
        if (!boot.SendCommand(Wire::ProgramRow, row, layout.WriteRowSize)) {
            ReportFailure(boot, {.letter = Wire::ProgramRow, .address = row});
            return false;
        }
        if (boot.WaitReply() < 0) return false;
        for (std::int32_t i = 0; i < layout.WriteRowSize; ++i)
            boot.Link().WriteByte(ExpectedCell(image, row + i) & 255);
        if (boot.WaitReply() < 0) return false;
    }
    return true;
}

// One byte of every block of `span` once more: the first one the image does not
// leave erased. A byte that reads erased there names its block in `wiped`; any
// other difference (a byte garbled on the line) only clears `same`. False when an
// exchange failed (told).
bool CheckAgain(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span, bool& same,
                std::int32_t& wiped) {
    for (std::int32_t block = span.first; block < span.end; block += layout.EraseBlockSize) {
        std::int32_t probe = block;
        while (probe < block + layout.EraseBlockSize && ExpectedCell(image, probe) == Erased) ++probe;
        if (probe == block + layout.EraseBlockSize) continue;  // an erased block is right as it is
        const bool read = ReadPiece(boot, probe, 1, ByteWait::Once, [&](std::int32_t address, int byte) {
            if (byte == ExpectedCell(image, address)) return;
            same = false;
            if (byte == Erased && wiped < 0) wiped = block;
        });
        if (!read) return false;
    }
    return true;
}

}  // namespace

bool ReadBlock(Bootloader& boot, const TProcessorLayout& layout, std::int32_t block, ByteWait wait,
               const TakeByte& take) {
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

FlashOutcome NormalBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                          bool& verifyOk) {
    const FlashOutcome outcome = EachBlock(boot, layout, span, [&](std::int32_t block) {
        return EraseBlock(boot, block) && WriteRows(boot, image, layout, block) &&
               ReadBlock(boot, layout, block, ByteWait::Once, [&](std::int32_t address, int byte) {
                   if (byte < 0 || byte != image.cells[address]) verifyOk = false;
               });
    });
    if (outcome != FlashOutcome::Ok) return outcome;
    std::int32_t wiped = -1;
    if (verifyOk && !CheckAgain(boot, image, layout, span, verifyOk, wiped)) return FlashOutcome::Failed;
    if (wiped >= 0) boot.Events().Warning({FlashWarning::Kind::ErasedAgain, wiped});
    return FlashOutcome::Ok;
}
