/*
 * Writes an image into flash block by block over the bootloader's commands and checks it by
 * reading it back. ProgramImage raises the link speed, derives the block range from the image's
 * lowest and highest address, and has ProgramBlock erase, write and compare each block once the
 * observer agrees. A failed exchange ends the run at once, whereas a wrong byte is only remembered
 * in verifyOk and reported after the last block.
 */
#include "core/bootloader/Programming.h"

#include <string>

namespace {

// Erase, program in rows and read back one block; false when an exchange failed
// (reported). A differing or missing read-back byte only clears `verifyOk`.
bool ProgramBlock(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, std::int32_t block,
                  bool& verifyOk) {
    BootLink& link = boot.Link();
    if (!boot.Command(Wire::EraseBlock, block, 0)) {
        ReportBlockFailure(boot, Wire::EraseBlock, block);
        return false;
    }
    for (std::int32_t offset = 0; offset < layout.EraseBlockSize; offset += layout.WriteRowSize) {
        const std::int32_t row = block + offset;
        if (!boot.SendCommand(Wire::ProgramRow, row, layout.WriteRowSize)) {
            ReportBlockFailure(boot, Wire::ProgramRow, row);
            return false;
        }
        // WaitReply reports silence itself, so this return adds no message.
        if (boot.WaitReply() < 0) return false;
        for (std::int32_t i = 0; i < layout.WriteRowSize; ++i) {
            const std::int32_t cell = row + i;
            link.WriteByte(cell < THexImage::CellCount ? image.cells[cell] & 255 : 255);
        }
        if (boot.WaitReply() < 0) return false;
    }
    // A block larger than a read-back's count (1024 bytes on some parts) goes in pieces.
    const std::int32_t piece = layout.EraseBlockSize <= MaxReadBack ? layout.EraseBlockSize : ReadBackPiece;
    for (std::int32_t from = block; from < block + layout.EraseBlockSize; from += piece) {
        if (!boot.SendCommand(Wire::ReadBack, from, piece)) {
            ReportBlockFailure(boot, Wire::ReadBack, from);
            return false;
        }
        if (boot.WaitReply() < 0) return false;
        for (std::int32_t i = 0; i < piece; ++i) {
            const int byte = link.ReadByte();
            // The loop goes on after a difference, because the remaining bytes must be taken off
            // the link before the closing reply. The comparison uses the whole cell: the
            // characters "IC" load as 300, are sent as 44 and so count as a verify error.
            if (byte < 0 || byte != image.cells[from + i]) verifyOk = false;
        }
        if (boot.WaitReply() < 0) return false;
    }
    return true;
}

// Switches the target's speed with 'B'; false when the exchange failed, with
// `failed` naming the switch for the report.
bool SwitchSpeed(Bootloader& boot, int speed, const std::string& failed) {
    // Changes only the board's end; the caller sets the PC side once this has succeeded.
    if (boot.Command(Wire::SetSpeed, SpeedDivisor(speed), 0)) return true;
    const std::string what = FailureText(boot, Wire::SetSpeed);
    if (!what.empty()) boot.Report().AppendMemoLine("Transfer failed - " + failed + " (" + what + ")");
    return false;
}

}  // namespace

ProgramOutcome ProgramImage(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout,
                            ProgramSpeeds speeds, ProgramObserver& observer,
                            const std::vector<std::string>& fileNotes) {
    BootLink& link = boot.Link();
    BootReport& report = boot.Report();
    // A list line with a zero or negative size would make the block or row loop
    // stand still; nothing is sent for it.
    if (layout.EraseBlockSize <= 0 || layout.WriteRowSize <= 0) {
        report.AppendMemoLine("Transfer failed - unusable processor layout (erase block " +
                              std::to_string(layout.EraseBlockSize) + ", write row " +
                              std::to_string(layout.WriteRowSize) + ")");
        return ProgramOutcome::Failed;
    }

    // Bytes left from earlier traffic would otherwise be taken for the reply to 'B'.
    link.PurgeReceive();
    if (!SwitchSpeed(boot, speeds.programming,
                     "Pic not switched to the programming speed " + std::to_string(speeds.programming)))
        return ProgramOutcome::Failed;
    link.SetBaudRate(speeds.programming);
    DelayMs(100);

    report.ClearMemo();
    report.AddMemoLine("Transfer starting");
    for (const std::string& note : fileNotes) report.AppendMemoLine(note);

    const std::int32_t blockSize = layout.EraseBlockSize;
    // The mask rounds down to a block start only when the block size is a power of two: with 64,
    // 0x1234 becomes 0x1200.
    std::int32_t start = image.LowestAddress & ~(blockSize - 1);
    if (start < layout.BootAreaSize) {
        start = layout.BootAreaSize;
        report.AppendMemoLine("Warning - code in bootsector");
    }
    std::int32_t last = image.HighestAddress & ~(blockSize - 1);
    // Also true for an image without data, whose lowest address is still NoLowestAddress, and for
    // one that lies wholly in the boot area.
    if (last < start) return ProgramOutcome::NothingToDo;
    if (last + blockSize > AddressSpaceEnd) {
        report.AppendMemoLine("Warning - data at " + std::to_string(AddressSpaceEnd) +
                              " and above is not programmed");
        if (start + blockSize > AddressSpaceEnd) return ProgramOutcome::NothingToDo;
        // The last whole block, counted from start, that ends by 65536: with start 2048 and blocks
        // of 64, 2048 + 63424 = 65472.
        last = start + (AddressSpaceEnd - blockSize - start) / blockSize * blockSize;
    }

    bool verifyOk = true;
    observer.LoopStarts();
    for (std::int32_t block = start; block <= last; block += blockSize) {
        // Asked only between blocks, so stopping here does not leave a block erased but unwritten;
        // blocks already done stay programmed.
        switch (observer.BeforeBlock()) {
        case BlockCheck::Go:
            break;
        case BlockCheck::Abort:
            report.AppendMemoLine("Programming aborted by user");
            return ProgramOutcome::Aborted;
        case BlockCheck::Quit:
            return ProgramOutcome::Quit;
        }
        // The + 1 avoids dividing by zero when there is a single block. Four blocks of 64 show 0,
        // 33, 66 and 99%.
        const std::int32_t percent = (block - start) * 100 / (last - start + 1);
        report.ShowStatus("Address " + std::to_string(block) + "  " + std::to_string(percent) + "%");
        if (!ProgramBlock(boot, image, layout, block, verifyOk)) return ProgramOutcome::Failed;
    }

    report.ShowStatus("Memory used=" + std::to_string(last + blockSize) + " bytes ( bootloader included )");
    if (!verifyOk) {
        report.AppendMemoLine("Transfer failed - verify error");
        return ProgramOutcome::VerifyError;
    }
    if (!SwitchSpeed(boot, speeds.normal,
                     "Pic not switched back to the default speed " + std::to_string(speeds.normal)))
        return ProgramOutcome::Failed;
    link.SetBaudRate(speeds.normal);
    report.AppendMemoLine("Transfer OK");
    return ProgramOutcome::Ok;
}
