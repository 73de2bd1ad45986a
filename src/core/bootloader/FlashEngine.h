// The flashing engine: every job on the board's flash, from the window's
// programming run to the command line's read-back, goes through the one block
// plan and block loop (BlockLoop.h), the transfers on top of it (NormalTransfer.h,
// FastTransfer.h) and the speed switch here.
//
//   speed switch  'B' with the speed's divisor, then the PC side to the same speed;
//                 up to the programming speed the receive queue is dropped first
//                 and the engine waits 100 ms after it;
//   switch back   every job at the programming speed ends here, whatever its
//                 outcome, with both ends back at the default speed, told as the
//                 event SwitchedBack; only a line that is gone or a board that has
//                 stopped answering gets no 'B': the PC side alone goes back then.
//
// A job never ends part-way without saying why: every failure reaches the events
// as a FlashFailure before the job returns Failed.
#pragma once

#include "core/bootloader/BlockLoop.h"

#include <cstdint>
#include <functional>
#include <vector>

struct ProgramSpeeds {
    int programming = 1200;
    int normal = 1200;  // the default speed
};

// Both ends to the programming speed: the receive queue dropped, 'B', the PC side,
// then 100 ms for the board to settle. False when the exchange failed (told).
bool ToProgrammingSpeed(Bootloader& boot, int speed);

// A job at the programming speed: the switch up, `job`, then the switch back
// above, whatever the job's outcome. Failed when the switch up failed (told); the
// job's outcome otherwise, also when the switch back failed (SwitchedBack tells).
FlashOutcome AtProgrammingSpeed(Bootloader& boot, ProgramSpeeds speeds, const std::function<FlashOutcome()>& job);

// The programming run on an image that has been loaded already, at the
// programming speed (AtProgrammingSpeed): for every block of ImageBlocks an erase,
// its rows written and its read-back compared with the image's whole cells
// (Differs when a byte did not match), then the switch back. A run with nothing to
// program (NothingToDo) sends nothing but the two switches.
//
// After the last erase one byte of every block is read once more: the first one
// the image does not leave erased. A chip whose real erase block is larger than
// the layout says (a wrong or missing line in the processor list) wipes blocks
// that were checked already when it erases the next one; such a block reads
// erased there, and the run ends Differs after an ErasedAgain warning (any other
// difference there ends it Differs alone). Blocks are aligned powers of two, so a
// larger erase wipes whole blocks of the layout, and one byte of each tells.
//
// With `fast` the run first asks the bootloader for the fast transfer
// (FastTransfer.h) and, when it is offered, does the blocks and their check that
// way; otherwise, and always without `fast`, the normal transfer (NormalTransfer.h).
FlashOutcome ProgramRun(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout,
                        ProgramSpeeds speeds, bool fast = false);

// Where the flash first differs from what it should hold, and how many bytes do.
struct FlashDifference {
    std::int32_t address = -1;
    int board = 0;     // the byte read back
    int expected = 0;  // the image's cell (which may lie outside 0..255), or 0xFF for a blank check
    std::int32_t count = 0;
};

// The jobs beside the run change no speed themselves: their caller runs them
// through AtProgrammingSpeed.

// Reads `span` back into `data` (span.Bytes() bytes from span.first on). Every
// byte is waited for within WaitReply's bound, so a byte that does not come fails
// the job instead of reading as some value.
FlashOutcome ReadBlocks(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span,
                        std::vector<std::uint8_t>& data);

// Reads `span` back and compares every byte with the image's whole cell, as the
// run's read-back does. Differs after all blocks when any byte differed.
FlashOutcome VerifyBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                          FlashDifference& difference);

// Erases every block of `span` with 'Y' and reads it back: Differs after all blocks
// when a byte did not read 0xFF (the boot area, for one, does not erase).
FlashOutcome EraseBlocks(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span,
                         FlashDifference& difference);
