// The flashing engine: every job on the board's flash, from the window's
// programming run to the command line's read-back, goes through the one block
// plan, block loop, read-back and speed switch here.
//
//   speed switch  'B' with the speed's divisor, then the PC side to the same speed;
//                 up to the programming speed the receive queue is dropped first
//                 and the engine waits 100 ms after it;
//   block plan    whole erase blocks: for an image, from the block of its lowest
//                 filled address (never below the boot area) to the block of its
//                 highest; for the application area, from the end of the boot area
//                 to the end of the memory; none at 65536 or above, as command
//                 addresses are 16 bits wide;
//   block loop    before each block the events are asked whether to go on, then
//                 told the block's progress, then the block's exchange runs;
//   read-back     'T' of the whole block, in pieces of 128 where a block is larger
//                 than a one-byte count.
//
// A job never ends part-way without saying why: every failure reaches the events
// as a FlashFailure before the job returns Failed.
#pragma once

#include "core/bootloader/BootLink.h"
#include "core/bootloader/HexImage.h"
#include "core/bootloader/Processor.h"
#include "core/bootloader/Protocol.h"

#include <cstdint>
#include <functional>
#include <vector>

// Whole erase blocks from `first` up to, not including, `end`.
struct BlockSpan {
    std::int32_t first = 0;
    std::int32_t end = 0;
    bool Empty() const { return end <= first; }
    std::int32_t Bytes() const { return Empty() ? 0 : end - first; }
};

// Whether the block loop can run on `layout`: an erase block and a write row that
// are powers of two, a row that fits in its block, and a boot area of no negative
// size. The plan rounds addresses down to whole blocks with a mask, and the rows
// must tile the block, so any other layout would program other bytes than the
// image's.
bool LayoutUsable(const TProcessorLayout& layout);

// The blocks that the programming run erases, writes and reads back for `image`.
// Empty when the image fills nothing there or the layout is not usable.
BlockSpan ImageBlocks(const THexImage& image, const TProcessorLayout& layout);

// The application area: from the end of the boot area to the end of the memory,
// in whole blocks, below 65536.
BlockSpan ApplicationBlocks(const TProcessorLayout& layout);

struct ProgramSpeeds {
    int programming = 1200;
    int normal = 1200;  // the default speed
};

// Both ends to the programming speed: the receive queue dropped, 'B', the PC side,
// then 100 ms for the board to settle. False when the exchange failed (told).
bool ToProgrammingSpeed(Bootloader& boot, int speed);
// Both ends back to the default speed after the blocks; false when it failed (told).
bool BackToDefaultSpeed(Bootloader& boot, int speed);

enum class FlashOutcome {
    Ok,           // the job is done; after a run both ends are back at the default speed
    NothingToDo,  // no block to work on; nothing was sent to the board
    Differs,      // the flash is not what it should be: a run's verify error, a job's FlashDifference
    Failed,       // an exchange failed or the layout is unusable; told
    Aborted,      // the events said Abort before a block
    Quit,         // the events said Quit before a block
};

// The programming run on an image that has been loaded already: the switch up, for
// every block of ImageBlocks an erase, its rows written and its read-back compared
// with the image's whole cells, then, when every byte matched, the switch back.
// After a verify error (Differs) both ends stay at the programming speed. A run
// with nothing to program sends nothing but the switch up.
//
// Before the switch back, the last erase having been done, one byte of every block
// is read once more: the first one the image does not leave erased. A chip whose
// real erase block is larger than the layout says (a wrong or missing line in the
// processor list) wipes blocks that were checked already when it erases the next
// one; such a block reads erased there, and the run ends Differs after an
// ErasedAgain warning (any other difference there ends it Differs alone). Blocks are aligned powers of two, so a larger erase wipes
// whole blocks of the layout, and one byte of each tells.
//
// With `fast` the run first asks the bootloader for the fast transfer
// (FastTransfer.h) and, when it is offered, does the blocks and their check that
// way; otherwise, and always without `fast`, exactly as above.
FlashOutcome ProgramRun(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout,
                        ProgramSpeeds speeds, bool fast = false);

// The block loop every job shares: for each block of `span` the events are asked
// whether to go on, then told its progress, then `exchange` runs for it. Failed
// when an exchange fails or the layout is unusable (told), NothingToDo for an
// empty span.
FlashOutcome EachBlock(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span,
                       const std::function<bool(std::int32_t)>& exchange);

// Where the flash first differs from what it should hold, and how many bytes do.
struct FlashDifference {
    std::int32_t address = -1;
    int board = 0;     // the byte read back
    int expected = 0;  // the image's cell (which may lie outside 0..255), or 0xFF for a blank check
    std::int32_t count = 0;
};

// The jobs beside the run change no speed themselves: their caller puts both ends
// at the programming speed before and back after, with the two switches above.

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
