#include "core/bootloader/BlockLoop.h"

#include <algorithm>

namespace {

bool PowerOfTwo(std::int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// The largest end on the block grid from `first` that stays within `limit`.
std::int32_t GridEnd(std::int32_t first, std::int32_t limit, std::int32_t block) {
    return limit <= first ? first : first + (limit - first) / block * block;
}

}  // namespace

bool LayoutUsable(const TProcessorLayout& layout) {
    return PowerOfTwo(layout.EraseBlockSize) && PowerOfTwo(layout.WriteRowSize) &&
           layout.WriteRowSize <= layout.EraseBlockSize && layout.BootAreaSize >= 0;
}

bool Unusable(Bootloader& boot, const TProcessorLayout& layout) {
    if (LayoutUsable(layout)) return false;
    boot.Events().Failure({.kind = FlashFailure::Kind::UnusableLayout,
                           .eraseBlock = layout.EraseBlockSize,
                           .writeRow = layout.WriteRowSize});
    return true;
}

BlockSpan ImageBlocks(const THexImage& image, const TProcessorLayout& layout) {
    if (!LayoutUsable(layout)) return {};
    const std::int32_t block = layout.EraseBlockSize;
    const std::int32_t first = std::max(image.LowestAddress & ~(block - 1), layout.BootAreaSize);
    const std::int32_t last = image.HighestAddress & ~(block - 1);
    if (last < first) return {};
    return {first, std::min(last + block, GridEnd(first, AddressSpaceEnd, block))};
}

BlockSpan ApplicationBlocks(const TProcessorLayout& layout) {
    if (!LayoutUsable(layout)) return {};
    const std::int32_t first = layout.BootAreaSize;
    return {first, GridEnd(first, std::min(layout.MemorySize, AddressSpaceEnd), layout.EraseBlockSize)};
}

int ExpectedCell(const THexImage& image, std::int32_t address) {
    return address < THexImage::CellCount ? image.cells[address] : Erased;
}

FlashOutcome EachBlock(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span,
                       const std::function<bool(std::int32_t)>& exchange) {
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
        events.Progress(block, (block - span.first) * 100 / (last - span.first + 1));
        if (!exchange(block)) return FlashOutcome::Failed;
    }
    return FlashOutcome::Ok;
}
