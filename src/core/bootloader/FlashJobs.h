// The jobs a flasher is asked for beside the programming run: reading the flash
// back, comparing it with an image, erasing it. They are built from the same
// command protocol as the run (Protocol.h), go block by block like it, show their
// progress as it does ("Address N  P%" in the status line, once per block, before
// the block's exchange) and ask the same observer before every block.
//
// They change no speed themselves: SwitchSpeed puts both ends at the speed a job
// runs at, as the run does before and after its blocks.
#pragma once

#include "core/bootloader/HexImage.h"
#include "core/bootloader/Processor.h"
#include "core/bootloader/Programming.h"
#include "core/bootloader/Protocol.h"

#include <cstdint>
#include <vector>

// Whole erase blocks from `first` up to, not including, `end`.
struct BlockSpan {
    std::int32_t first = 0;
    std::int32_t end = 0;
    bool Empty() const { return end <= first; }
    std::int32_t Bytes() const { return Empty() ? 0 : end - first; }
};

// The blocks that the programming run erases, writes and reads back for `image`:
// from the block of the lowest filled address, never below the boot area, to the
// block of the highest one, and none at 65536 or above (command addresses are 16
// bits wide). Empty when the image fills nothing there or the layout has no blocks.
BlockSpan ImageBlocks(const THexImage& image, const TProcessorLayout& layout);

// The application area: from the end of the boot area to the end of the memory,
// in whole blocks, below 65536.
BlockSpan ApplicationBlocks(const TProcessorLayout& layout);

// 'B' with the speed's divisor, then the PC side to the same speed. False when the
// exchange failed; a reply other than silence is reported here, silence by WaitReply.
// After a switch up to the programming speed the run waits 100 ms (DelayMs) before
// its next command; the caller does the same.
bool SwitchSpeed(Bootloader& boot, int speed);

enum class JobOutcome {
    Ok,
    Differs,  // the flash is not what it should be; see FlashDifference
    Failed,   // an exchange failed; reported
    Aborted,  // the observer said Abort; nothing shown
    Quit,     // the observer said Quit; nothing shown
};

// Where the flash first differs from what it should hold, and how many bytes do.
struct FlashDifference {
    std::int32_t address = -1;
    int board = 0;     // the byte read back
    int expected = 0;  // the image's cell (which may lie outside 0..255), or 0xFF for a blank check
    std::int32_t count = 0;
};

// Reads `span` back with 'T' into `data` (span.Bytes() bytes from span.first on). A
// block larger than a one-byte count is read in pieces of 128. Every byte is waited
// for within WaitReply's bound, so a byte that does not come fails the job instead
// of reading as some value.
JobOutcome ReadBlocks(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span, ProgramObserver& observer,
                      std::vector<std::uint8_t>& data);

// Reads `span` back and compares every byte with the image's whole cell, as the
// run's read-back does. Differs after all blocks when any byte differed.
JobOutcome VerifyBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                        ProgramObserver& observer, FlashDifference& difference);

// Erases every block of `span` with 'Y' and reads it back: Differs after all blocks
// when a byte did not read 0xFF (the boot area, for one, does not erase).
JobOutcome EraseBlocks(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span, ProgramObserver& observer,
                       FlashDifference& difference);
