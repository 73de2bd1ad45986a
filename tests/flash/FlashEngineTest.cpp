// The flasher's jobs beside the run, on the simulated board over a pty with the
// program's own port: the blocks they cover, the commands they send, what they
// find, and how they end.
#include "BootTestSupport.h"

#include "core/bootloader/FlashEngine.h"
#include "app/session/Programming.h"

#include <gtest/gtest.h>

using namespace boottest;

namespace {

// Runs block jobs (erase, read, verify, speed switch) against a simulated board and compares the
// exact command frames on the line, the status and memo lines shown, and the outcome returned. A
// test builds a BoardLine for its chip, enters the boot loader, calls one job on it, then reads
// back the recorded frames, the report and the board's flash. Layout and the job must be given the
// same chip line as the board, since block sizes and address bounds come from it.
const ProgramSpeeds Fast{115200, 1200};
const char* const BigBlocks = "TEST1K.0A4,1024:64;64-4096";
const char* const Part64K = "PIC18F4620.0C0,64:64;64-2048";

// The parse result is dereferenced unchecked, so `place` has to be one that parses, such as
// "cmd:1+2".
sim::Fault FaultAt(sim::Fault::Kind kind, const char* place) { return *sim::ParseFaultPlace(kind, place); }

TProcessorLayout Layout(const char* line) { return LayoutOf(*sim::ParseProcessorLine(line)); }

// The block events shown on `view`, and a job that is let go for `go` blocks.
class Stopping : public ViewEvents {
public:
    Stopping(RunView& view, int go, BlockCheck then) : ViewEvents(view), go(go), then(then) {}
    // Counts its own calls: with `go` 2 the first two calls answer Go, the third and later ones
    // answer `then`. So the job is stopped before its third block.
    BlockCheck BeforeBlock() override { return asked++ < go ? BlockCheck::Go : then; }
    int go;
    BlockCheck then;
    int asked = 0;
};

// Keeps the order of the frames, so the result can be compared as a sequence of addresses.
std::vector<Frame> Only(const std::vector<Frame>& frames, int letter) {
    std::vector<Frame> found;
    for (const Frame& f : frames)
        if (f.letter == letter) found.push_back(f);
    return found;
}

}  // namespace

// The blocks ImageBlocks names are the blocks the run erases, image by image.
TEST(FlashJobs, ImageBlocksAreTheBlocksTheRunErases) {
    struct Case {
        const char* name;
        const char* chip;
        THexImage image;
    };
    THexImage pastTheEnd = ImageWith(0xFF00, Pattern(0x100, 1));
    // Fills 0x10000 to 0x100FD, just above the 0x100 bytes that end at 0xFFFF. The cells are
    // written directly, so HighestAddress is set by hand below to the last one filled.
    for (int i = 0x10000; i < 0x100FE; ++i) pastTheEnd.cells[i] = 0x5A;
    pastTheEnd.HighestAddress = 0x100FD;
    const Case cases[] = {
        {"inside the application area", sim::DefaultProcessorLine, ImageWith(0x0803, Pattern(0x0FFF - 0x0803 + 1, 2))},
        {"from address 0", sim::DefaultProcessorLine, ImageWith(0, Pattern(0x0900, 3))},
        {"all in the boot area", sim::DefaultProcessorLine, ImageWith(0x0100, Pattern(0x100, 4))},
        {"no data", sim::DefaultProcessorLine, ImageWith(0, {})},
        {"one byte", sim::DefaultProcessorLine, ImageWith(0x1234, {7})},
        {"blocks of 1024", BigBlocks, ImageWith(0x1100, Pattern(0x0900, 5))},
        {"data past 64 KiB", Part64K, pastTheEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TProcessorLayout layout = Layout(c.chip);
        BoardLine line(QuietBoard(c.chip));
        ASSERT_TRUE(line.Enter());
        // The outcome is not looked at: only the erases the run sends matter here, and cases such
        // as "no data" or "all in the boot area" are compared the same way.
        ProgramRun(line.boot, c.image, layout, Fast);

        std::vector<int> erased;
        // The value of a 'Y' frame is the start address of the block it erases.
        for (const Frame& f : Only(line.link.Frames(), 'Y')) erased.push_back(f.value);
        const BlockSpan span = ImageBlocks(c.image, layout);
        std::vector<int> named;
        // The end is exclusive. In the case with blocks of 1024, the data from 0x1100 to 0x19FF
        // touches three blocks: 0x1000, 0x1400 and 0x1800.
        for (std::int32_t a = span.first; a < span.end; a += layout.EraseBlockSize) named.push_back(a);
        EXPECT_EQ(named, erased);
        // Needed beside the list: the loop above would also name a last block that the span covers
        // only in part, and only the byte count shows that the end lies on a block boundary.
        EXPECT_EQ(span.Bytes(), static_cast<std::int32_t>(erased.size()) * layout.EraseBlockSize);
    }
}

TEST(FlashJobs, ApplicationBlocks) {
    struct Case {
        const char* name;
        TProcessorLayout layout;
        BlockSpan span;
    };
    TProcessorLayout big = Layout(Part64K);
    big.MemorySize = 131072;
    // Blocks are counted from the end of the boot area, not from address 0: (32768 - 2000) / 64 is
    // 480 whole blocks, so the span ends at 32720 and the last 48 bytes stay outside it.
    TProcessorLayout odd;
    odd.BootAreaSize = 2000;
    // Memory ends at 1024, below the default boot area's end at 2048; the span must come out empty
    // at 2048, not with a negative length.
    TProcessorLayout tiny;
    tiny.MemorySize = 1024;
    // A block size of 0 cannot be divided by, so both span functions have to answer with an empty
    // span, even for an image that holds data.
    TProcessorLayout none;
    none.EraseBlockSize = 0;
    const Case cases[] = {
        {"the default layout", TProcessorLayout{}, {2048, 32768}},
        {"64 KiB", Layout(Part64K), {2048, 65536}},
        {"128 KiB: commands reach 64 KiB", big, {2048, 65536}},
        {"blocks of 1024", Layout(BigBlocks), {4096, 65536}},
        {"a boot area of no whole blocks", odd, {2000, 2000 + (32768 - 2000) / 64 * 64}},
        {"memory below the boot area's end", tiny, {2048, 2048}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockSpan span = ApplicationBlocks(c.layout);
        EXPECT_EQ(span.first, c.span.first);
        EXPECT_EQ(span.end, c.span.end);
    }
    EXPECT_TRUE(ApplicationBlocks(tiny).Empty());
    EXPECT_TRUE(ApplicationBlocks(none).Empty());
    EXPECT_TRUE(ImageBlocks(ImageWith(0x0900, {1}), none).Empty());
}

TEST(FlashJobs, ReadBlocksReadsBlockByBlockAndInPiecesWhereBlocksAreLarge) {
    struct Case {
        const char* chip;
        BlockSpan span;
        int count;  // of each 'T'
        std::vector<std::string> statuses;
    };
    const Case cases[] = {
        {sim::DefaultProcessorLine, {2048, 2048 + 256}, 64,
         {"Address 2048  0%", "Address 2112  33%", "Address 2176  66%", "Address 2240  99%"}},
        {BigBlocks, {4096, 6144}, 128, {"Address 4096  0%", "Address 5120  99%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        BoardLine line(QuietBoard(c.chip));
        const Bytes content = Pattern(static_cast<std::size_t>(c.span.Bytes()), 6);
        line.board.LoadFlash(static_cast<std::uint32_t>(c.span.first), content);
        ASSERT_TRUE(line.Enter());
        std::vector<std::uint8_t> data;

        EXPECT_EQ(ReadBlocks(line.boot, Layout(c.chip), c.span, data), FlashOutcome::Ok);

        EXPECT_EQ(data, content);
        std::vector<Frame> expected;
        // One 'T' per piece, one status per erase block: the 2048 bytes of the 1024-byte chip take
        // 16 reads of 128, eight to a block, but show two statuses. The percentage ends at 99 on
        // the last block, so four blocks step by 33.
        for (std::int32_t a = c.span.first; a < c.span.end; a += c.count) expected.push_back({'T', a, c.count});
        EXPECT_EQ(line.link.Frames(), expected);
        EXPECT_EQ(line.report.Statuses(), c.statuses);
        EXPECT_TRUE(line.report.Memo().empty());
    }
}

TEST(FlashJobs, VerifyBlocksFindsTheFirstDifferenceAndWritesNothing) {
    BoardLine line(QuietBoard());
    const Bytes content = Pattern(1024, 7);
    line.board.LoadFlash(0x0800, content);
    THexImage image = ImageWith(0x0800, content);
    // The cells are changed out of address order; the lowest, 0x0900, must be the one reported.
    // Cells are wider than a byte, which lets 0x1FF stand there.
    image.cells[0x0A00] ^= 0x01;
    image.cells[0x0900] = 0x1FF;  // no byte matches it
    image.cells[0x0B00] ^= 0x80;
    ASSERT_TRUE(line.Enter());
    FlashDifference difference;

    EXPECT_EQ(VerifyBlocks(line.boot, image, TProcessorLayout{}, ImageBlocks(image, TProcessorLayout{}),
                           difference),
              FlashOutcome::Differs);

    EXPECT_EQ(difference.address, 0x0900);
    // Index 0x100 is address 0x0900 less the load address 0x0800.
    EXPECT_EQ(difference.board, content[0x100]);
    EXPECT_EQ(difference.expected, 0x1FF);
    // A count of 3 needs the job to read on after the first difference: 1024 bytes in reads of 64
    // make the 16 frames below, and as all are 'T', nothing was erased or written.
    EXPECT_EQ(difference.count, 3);
    const auto frames = line.link.Frames();
    EXPECT_EQ(frames.size(), 16u);
    EXPECT_EQ(Only(frames, 'T').size(), 16u);
    EXPECT_EQ(line.board.ReadFlash(0x0800, 1024), content);

    FlashDifference none;
    THexImage same = ImageWith(0x0800, content);
    EXPECT_EQ(VerifyBlocks(line.boot, same, TProcessorLayout{}, ImageBlocks(same, TProcessorLayout{}), none),
              FlashOutcome::Ok);
    EXPECT_EQ(none.count, 0);
    // With no difference the address stays at -1, which is no flash address.
    EXPECT_EQ(none.address, -1);
}

TEST(FlashJobs, EraseBlocksErasesAndChecksEveryBlock) {
    BoardLine line(QuietBoard());
    line.board.LoadFlash(0x0800, Pattern(512, 8));
    const Bytes boot = line.board.ReadFlash(0, 128);
    ASSERT_TRUE(line.Enter());
    FlashDifference difference;

    EXPECT_EQ(EraseBlocks(line.boot, TProcessorLayout{}, {0x0800, 0x0A00}, difference), FlashOutcome::Ok);
    EXPECT_EQ(line.board.ReadFlash(0x0800, 512), Bytes(512, 0xFF));
    std::vector<Frame> expected;
    // Eight blocks, each read back right after its own erase and before the next one, so a block
    // that did not clear is found at once.
    for (int a = 0x0800; a < 0x0A00; a += 64) {
        expected.push_back({'Y', a, 0});
        expected.push_back({'T', a, 64});
    }
    EXPECT_EQ(line.link.Frames(), expected);

    // The boot area keeps its code: the check finds it.
    EXPECT_EQ(EraseBlocks(line.boot, TProcessorLayout{}, {0, 128}, difference), FlashOutcome::Differs);
    EXPECT_EQ(line.board.ReadFlash(0, 128), boot);
    // The first boot byte that is not 0xFF is where the blank check must first fail. The scan has
    // no bound of its own: it relies on such a byte lying in the 128 copied.
    std::int32_t first = 0;
    while (boot[static_cast<std::size_t>(first)] == 0xFF) ++first;
    EXPECT_EQ(difference.address, first);
    EXPECT_EQ(difference.board, boot[static_cast<std::size_t>(first)]);
    EXPECT_EQ(difference.expected, 0xFF);
}

TEST(FlashJobs, TheObserverEndsAJobBeforeABlock) {
    for (const BlockCheck then : {BlockCheck::Abort, BlockCheck::Quit}) {
        BoardLine line(QuietBoard());
        ASSERT_TRUE(line.Enter());
        Stopping observer(line.report, 2, then);
        // A second Bootloader on the same link, because the observer is given at construction. The
        // board has already been entered through line.boot.
        Bootloader boot(line.link, observer);
        std::vector<std::uint8_t> data;
        EXPECT_EQ(ReadBlocks(boot, TProcessorLayout{}, {2048, 4096}, data),
                  then == BlockCheck::Abort ? FlashOutcome::Aborted : FlashOutcome::Quit);
        // Of the 32 blocks in the span only 2048 and 2112 are read. The third is refused before
        // its status is shown or its command sent, and a stop leaves no failure text in the memo.
        EXPECT_EQ(line.link.Frames(), (std::vector<Frame>{{'T', 2048, 64}, {'T', 2112, 64}}));
        EXPECT_EQ(line.report.Statuses().size(), 2u);
        EXPECT_TRUE(line.report.Memo().empty());
    }
}

// Both faults strike at block 2048, so the letter in the message is what tells the erase from its
// read-back. Comparing the whole memo also checks that the failure is told once.
TEST(FlashJobs, AWrongReplyEndsTheJobAndSaysWhere) {
    struct Case {
        const char* name;
        sim::Fault fault;
        std::string failure;
    };
    const Case cases[] = {
        // Command 1 is the erase of 2048: reply 2 its completion.
        {"the erase's completion", FaultAt(sim::Fault::Kind::WrongLetter, "cmd:1+2"),
         "Transfer failed - wrong reply to 'Y' at address 2048"},
        // Command 2 is its blank check: reply 0 the prompt.
        {"the read-back's prompt", FaultAt(sim::Fault::Kind::Flip, "cmd:2"),
         "Transfer failed - no prompt for 'T' at address 2048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = QuietBoard();
        options.faults = {c.fault};
        BoardLine line(std::move(options));
        ASSERT_TRUE(line.Enter());
        FlashDifference difference;
        EXPECT_EQ(EraseBlocks(line.boot, TProcessorLayout{}, {2048, 4096}, difference), FlashOutcome::Failed);
        EXPECT_EQ(line.report.Memo(), std::vector<std::string>{c.failure});
    }
}

TEST(FlashJobs, SwitchSpeedMovesBothEnds) {
    BoardLine line(QuietBoard());
    ASSERT_TRUE(line.Enter());
    EXPECT_TRUE(ToProgrammingSpeed(line.boot, 115200));
    EXPECT_EQ(line.port.GetBaudRate(), 115200);
    // The port's own rate shows only this end; this checks that the board changed with it.
    EXPECT_TRUE(line.SameSpeed());
    EXPECT_EQ(line.link.Frames(), (std::vector<Frame>{{'B', 68, 0}}));

    auto options = QuietBoard();
    options.faults = {FaultAt(sim::Fault::Kind::WrongLetter, "cmd:1+2")};
    BoardLine refused(std::move(options));
    ASSERT_TRUE(refused.Enter());
    EXPECT_FALSE(ToProgrammingSpeed(refused.boot, 115200));
    // With the board's completion spoilt the port must be left at 1200, and the memo names the
    // speed that was not reached.
    EXPECT_EQ(refused.port.GetBaudRate(), 1200);
    EXPECT_EQ(refused.report.Memo(),
              std::vector<std::string>{"Transfer failed - Pic not switched to the programming speed 115200 (wrong reply to 'B')"});
}
