#include "core/bootloader/FlashEngine.h"

#include "core/bootloader/FastTransfer.h"
#include "core/bootloader/NormalTransfer.h"

#include <algorithm>

namespace {

// The board settles at its new speed before the next command.
constexpr int SettleMs = 100;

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

// The switch back's own exchange reports here instead of to the job's events, so
// that its failure is told once, apart from the job's outcome.
class SwitchBackWatch : public FlashEvents {
public:
    void Failure(const FlashFailure& failure) override {
        if (failed) return;
        first = failure;
        failed = true;
    }
    FlashFailure first;
    bool failed = false;
};

// The end of every job at the programming speed. A board that has stopped
// answering (or a line that is gone) would only add a second silence of 10 s.
// Whatever happens, the PC side ends at the default speed, where the board greets
// after its next reset.
void SwitchBackToDefault(Bootloader& boot, int speed) {
    ByteLink& link = boot.Link();
    if (!link.IsOpen() || boot.LastFailure() == BootFailure::Silence) {
        link.SetBaudRate(speed);
        return;
    }
    SwitchBackWatch watch;
    Bootloader own(link, watch);
    SwitchBack back;
    back.speed = speed;
    back.done = SwitchSpeed(own, speed, true);
    if (!back.done) {
        link.SetBaudRate(speed);
        back.failure = watch.first;
        back.failure.letter = Wire::SetSpeed;
        back.failure.speed = speed;
        back.failure.backToDefault = true;
    }
    boot.Events().SwitchedBack(back);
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

// The run's blocks at the programming speed, by the one transfer chosen here.
FlashOutcome TransferImage(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, int speed,
                           bool fast) {
    boot.Events().RunStarts();
    WarnOutsideTheBlocks(boot, image, layout);

    const BlockSpan span = ImageBlocks(image, layout);
    bool verifyOk = true;
    FastOffer offer;
    const FastAnswer answer = fast && !span.Empty() ? AskFastTransfer(boot, layout, offer) : FastAnswer::NotOffered;
    if (answer == FastAnswer::Failed) return FlashOutcome::Failed;
    const FlashOutcome outcome = answer == FastAnswer::Offered
                                     ? FastBlocks(boot, image, layout, span, offer, speed, verifyOk)
                                     : NormalBlocks(boot, image, layout, span, verifyOk);
    if (outcome != FlashOutcome::Ok) return outcome;

    boot.Events().BlocksDone(span.end);
    return verifyOk ? FlashOutcome::Ok : FlashOutcome::Differs;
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

}  // namespace

bool ToProgrammingSpeed(Bootloader& boot, int speed) {
    // Bytes left in the queue from earlier traffic would otherwise be taken for the reply to the
    // speed command.
    boot.Link().PurgeReceive();
    if (!SwitchSpeed(boot, speed, false)) return false;
    DelayMs(SettleMs);
    return true;
}

FlashOutcome AtProgrammingSpeed(Bootloader& boot, ProgramSpeeds speeds, const std::function<FlashOutcome()>& job) {
    if (!ToProgrammingSpeed(boot, speeds.programming)) return FlashOutcome::Failed;
    const FlashOutcome outcome = job();
    SwitchBackToDefault(boot, speeds.normal);
    return outcome;
}

FlashOutcome ProgramRun(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout,
                        ProgramSpeeds speeds, bool fast) {
    if (Unusable(boot, layout)) return FlashOutcome::Failed;
    return AtProgrammingSpeed(boot, speeds,
                              [&] { return TransferImage(boot, image, layout, speeds.programming, fast); });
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
