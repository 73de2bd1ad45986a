// The blocks of a job and the one loop that walks them, beneath every transfer and
// every job of the flashing engine: the normal transfer, the fast transfer and the
// read-back, comparison and erase jobs all build on this and on nothing above it.
//
//   block plan    whole erase blocks: for an image, from the block of its lowest
//                 filled address (never below the boot area) to the block of its
//                 highest; for the application area, from the end of the boot area
//                 to the end of the memory; none at 65536 or above, as command
//                 addresses are 16 bits wide;
//   block loop    before each block the events are asked whether to go on, then
//                 told the block's progress, then the block's exchange runs.
#pragma once

#include "core/bootloader/BootLink.h"
#include "core/bootloader/HexImage.h"
#include "core/bootloader/Processor.h"
#include "core/bootloader/Protocol.h"

#include <cstdint>
#include <functional>

// Whole erase blocks from `first` up to, not including, `end`.
struct BlockSpan {
    std::int32_t first = 0;
    std::int32_t end = 0;
    bool Empty() const { return end <= first; }
    std::int32_t Bytes() const { return Empty() ? 0 : end - first; }
};

enum class FlashOutcome {
    Ok,           // the job is done
    NothingToDo,  // no block to work on
    Differs,      // the flash is not what it should be: a run's verify error, a job's FlashDifference
    Failed,       // an exchange failed or the layout is unusable; told
    Aborted,      // the events said Abort before a block
    Quit,         // the events said Quit before a block
};

// A flash byte that an erase leaves.
constexpr int Erased = 0xFF;

// Whether the block loop can run on `layout`: an erase block and a write row that
// are powers of two, a row that fits in its block, and a boot area of no negative
// size. The plan rounds addresses down to whole blocks with a mask, and the rows
// must tile the block, so any other layout would program other bytes than the
// image's.
bool LayoutUsable(const TProcessorLayout& layout);

// Tells the events of an UnusableLayout failure when `layout` is not usable.
bool Unusable(Bootloader& boot, const TProcessorLayout& layout);

// The blocks that the programming run erases, writes and reads back for `image`.
// Empty when the image fills nothing there or the layout is not usable.
BlockSpan ImageBlocks(const THexImage& image, const TProcessorLayout& layout);

// The application area: from the end of the boot area to the end of the memory,
// in whole blocks, below 65536.
BlockSpan ApplicationBlocks(const TProcessorLayout& layout);

// What the block at `address` should hold: the image's cell (which may lie
// outside 0..255), erased beyond the image's cells.
int ExpectedCell(const THexImage& image, std::int32_t address);

// The block loop every job shares: for each block of `span` the events are asked
// whether to go on, then told its progress, then `exchange` runs for it. Failed
// when an exchange fails or the layout is unusable (told), NothingToDo for an
// empty span.
FlashOutcome EachBlock(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span,
                       const std::function<bool(std::int32_t)>& exchange);
