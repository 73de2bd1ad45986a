// The programming run end to end: the simulated board on a pty, the program's own
// port on the other end, and the run in between.
#include "BootTestSupport.h"

#include "app/session/Programming.h"

#include <gtest/gtest.h>
#include <pty.h>

#include <cmath>

using namespace boottest;

namespace {

// The programming speed comes first, then the normal one that both ends return to after the run.
const ProgramSpeeds Fast{115200, 1200};

// Lets a number of blocks go, then answers as told.
// What the run shows goes to `report`.
class CountingObserver : public RunView {
public:
    // With the default of 1 << 30 blocks the limit is out of reach for these images, so `then`
    // matters only to a test that passes its own `go`. The observer keeps a reference to the
    // report, which must outlive it.
    explicit CountingObserver(RecordingReport& report, int go = 1 << 30, BlockCheck then = BlockCheck::Go)
        : report(report), go(go), then(then) {}
    void AppendMemoLine(const std::string& text) override { report.AppendMemoLine(text); }
    void AddMemoLine(const std::string& text) override { report.AddMemoLine(text); }
    void ClearMemo() override { report.ClearMemo(); }
    void ShowStatus(const std::string& text) override { report.ShowStatus(text); }
    // Notes how many blocks had been asked for when the loop was announced: 0 means the call came
    // before the first block, and the initial -1 means that it did not come.
    void LoopStarts() override { loopStartedBefore = blocks; ++loopStarts; }
    // The refused call is counted too. With go = 3 the calls that see 0, 1 and 2 return Go, the
    // fourth returns `then`, and blocks ends at 4.
    BlockCheck BeforeBlock() override { return blocks++ < go ? BlockCheck::Go : then; }

    RecordingReport& report;
    int go;
    BlockCheck then;
    int blocks = 0;
    int loopStarts = 0;
    int loopStartedBefore = -1;
};

// The board derives its rate from a whole-number divisor, so it seldom hits the speed exactly. One
// percent is allowed: at 1200 the rate must be less than 12 away.
bool AtRate(double rate, int speed) { return std::fabs(rate - speed) < speed * 0.01; }

// Fits the default layout only: a 64-byte erase block written as two 32-byte rows and read back
// whole. For block 2048 that is an erase at 2048, writes at 2048 and 2080, and a read of 64 bytes
// at 2048.
std::vector<Frame> BlockFrames(std::int32_t block) {
    return {{'Y', block, 0}, {'P', block, 32}, {'P', block + 32, 32}, {'T', block, 64}};
}

// The final check after the last erase: a one-byte read-back of each block, at the
// first byte the image does not leave erased.
std::vector<Frame> CheckFrames(const THexImage& image, std::int32_t first, std::int32_t end, std::int32_t block = 64) {
    // A block whose cells are all 0xFF adds no frame, so the result can be shorter than the number
    // of blocks. The inner loop scans whole blocks, so `first` and `end` have to lie on block
    // boundaries.
    std::vector<Frame> frames;
    for (std::int32_t b = first; b < end; b += block)
        for (std::int32_t a = b; a < b + block; ++a)
            if (image.cells[a] != 0xFF) {
                frames.push_back({'T', a, 1});
                break;
            }
    return frames;
}

int Count(const std::vector<Frame>& frames, int letter) {
    int n = 0;
    for (const Frame& f : frames) n += f.letter == letter;
    return n;
}

// The result is dereferenced unchecked, so the place must be one that parses. Commands are counted
// from the first one after Enter(), which in a programming run is the speed switch.
sim::Fault FaultAt(sim::Fault::Kind kind, const char* place) { return *sim::ParseFaultPlace(kind, place); }

const std::string Ok = "Transfer OK";
const std::string Starting = "Transfer starting";
const std::string Nothing = "Transfer failed - nothing to program";

}  // namespace

TEST(ProgramImage, DownloadsVerifiesAndSwitchesBack) {
    BoardLine line(QuietBoard());
    const Bytes boot = line.board.ReadFlash(0, 2048);
    // The data starts three bytes into block 0x0800 and ends on the last byte of block 0x0FC0.
    // That gives 32 blocks, the first of which begins with three erased cells.
    const THexImage image = ImageWith(0x0803, Pattern(0x0FFF - 0x0803 + 1));
    ASSERT_TRUE(line.Enter());
    CountingObserver observer(line.report);

    // The warning handed in must appear after the starting line and before the result, as the memo
    // check below expects.
    EXPECT_EQ(ProgramImage(line.link, observer, image, TProcessorLayout{}, Fast,
                           {"Warning - line 7: checksum"}).outcome,
              FlashOutcome::Ok);

    EXPECT_EQ(line.report.Memo(), (std::vector<std::string>{Starting, "Warning - line 7: checksum", Ok}));
    ASSERT_GE(line.report.events.size(), 2u);
    EXPECT_EQ(line.report.events[0], (RecordingReport::Event{RecordingReport::Kind::Clear, ""}));
    EXPECT_EQ(line.report.events[1], (RecordingReport::Event{RecordingReport::Kind::Add, Starting}));

    std::vector<std::string> statuses;
    // The percentage divides by the distance between the first and last block start, plus one:
    // 4032 - 2048 + 1 = 1985. The last block therefore shows 1984 * 100 / 1985 = 99 and not 100,
    // and the extra one keeps a single-block run from dividing by zero.
    for (std::int32_t a = 2048; a <= 4032; a += 64)
        statuses.push_back("Address " + std::to_string(a) + "  " + std::to_string((a - 2048) * 100 / 1985) + "%");
    statuses.push_back("Memory used=4096 bytes ( bootloader included )");
    EXPECT_EQ(line.report.Statuses(), statuses);
    EXPECT_EQ(statuses[0], "Address 2048  0%");
    EXPECT_EQ(statuses[1], "Address 2112  3%");
    EXPECT_EQ(statuses[2], "Address 2176  6%");
    EXPECT_EQ(statuses[31], "Address 4032  99%");

    // The whole conversation in order: the switch to the divisor for 115200, four frames for each
    // of 32 blocks, one check read per block, and the switch back with the divisor for 1200.
    std::vector<Frame> frames{{'B', 68, 0}};
    for (std::int32_t a = 2048; a <= 4032; a += 64)
        for (const Frame& f : BlockFrames(a)) frames.push_back(f);
    for (const Frame& f : CheckFrames(image, 2048, 4096)) frames.push_back(f);
    // The closing 'B' is not in the list yet, so the 32nd entry from the end is the first check
    // read. It is at 0x0803 because the cells 0x0800 to 0x0802 are 0xFF and an erased cell would
    // prove nothing.
    EXPECT_EQ(frames[frames.size() - 32], (Frame{'T', 0x0803, 1}));
    frames.push_back({'B', 6665, 0});
    EXPECT_EQ(line.link.Frames(), frames);
    EXPECT_EQ(observer.loopStarts, 1);
    // The loop was announced before the first block was asked for. The 32 calls below also show
    // that the observer is asked once per block and not again during the final check.
    EXPECT_EQ(observer.loopStartedBefore, 0);
    EXPECT_EQ(observer.blocks, 32);

    // The comparison covers whole blocks, so the three bytes before the image must read 0xFF as
    // well. The boot area is compared with the copy taken before the run.
    const Bytes flash = line.board.ReadFlash(2048, 2048);
    EXPECT_EQ(flash, Bytes(image.cells.begin() + 2048, image.cells.begin() + 4096));
    EXPECT_EQ(line.board.ReadFlash(0, 2048), boot);
    // The speed is checked from several sides: the board's own rate, the speed the port reports,
    // and the one set on the pty. Agreement between the ends alone would also hold if both had
    // stayed at 115200.
    EXPECT_TRUE(line.SameSpeed());
    EXPECT_TRUE(AtRate(line.board.Rate(), 1200));
    EXPECT_EQ(line.port.GetBaudRate(), 1200);
    EXPECT_EQ(line.pty.SlaveBaudRate(), 1200);
}

TEST(ProgramImage, WhereTheRunStartsAndEnds) {
    struct Case {
        const char* name;
        THexImage image;
        ProgramSpeeds speeds;
        FlashOutcome outcome;
        std::vector<std::string> memo;
        std::vector<std::string> statuses;  // first and last, when there are any
        int erases;
    };
    const Case cases[] = {
        {"code in the boot area too", ImageWith(0, Pattern(0x0900, 2)), Fast, FlashOutcome::Ok,
         {Starting, "Warning - code in bootsector", Ok},
         {"Address 2048  0%", "Memory used=2304 bytes ( bootloader included )"},
         4},
        {"everything in the boot area", ImageWith(0x0100, Pattern(0x100, 3)), Fast, FlashOutcome::NothingToDo,
         {Starting, "Warning - code in bootsector", Nothing},
         {},
         0},
        {"no data at all", ImageWith(0, {}), Fast, FlashOutcome::NothingToDo, {Starting, Nothing}, {}, 0},
        {"a single block", ImageWith(0x1000, Pattern(17, 4)), Fast, FlashOutcome::Ok, {Starting, Ok},
         {"Address 4096  0%", "Memory used=4160 bytes ( bootloader included )"},
         1},
        {"programming speed equal to the default", ImageWith(0x1000, Pattern(100, 5)), ProgramSpeeds{1200, 1200},
         FlashOutcome::Ok, {Starting, Ok},
         {"Address 4096  0%", "Memory used=4224 bytes ( bootloader included )"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardLine line(QuietBoard());
        line.board.LoadFlash(2048, Bytes(4096, 0x00));  // an erase would show
        ASSERT_TRUE(line.Enter());
        CountingObserver observer(line.report);
        EXPECT_EQ(ProgramImage(line.link, observer, c.image, TProcessorLayout{}, c.speeds).outcome, c.outcome);
        EXPECT_EQ(line.report.Memo(), c.memo);
        const auto statuses = line.report.Statuses();
        if (c.statuses.empty()) {
            EXPECT_TRUE(statuses.empty());
        } else {
            ASSERT_GE(statuses.size(), 2u);
            EXPECT_EQ(statuses.front(), c.statuses.front());
            EXPECT_EQ(statuses.back(), c.statuses.back());
        }
        const auto frames = line.link.Frames();
        EXPECT_EQ(Count(frames, 'Y'), c.erases);
        // Nothing to program or not, both ends are back at the default speed.
        EXPECT_EQ(frames.front(), (Frame{'B', SpeedDivisor(c.speeds.programming), 0}));
        EXPECT_EQ(frames.back(), (Frame{'B', SpeedDivisor(c.speeds.normal), 0}));
        if (c.outcome != FlashOutcome::Ok) {
            EXPECT_EQ(frames.size(), 2u);
        }
        EXPECT_TRUE(line.SameSpeed());
        EXPECT_TRUE(AtRate(line.board.Rate(), c.speeds.normal));
        EXPECT_EQ(line.port.GetBaudRate(), c.speeds.normal);
        const std::int32_t end = c.image.HighestAddress + 1;
        for (std::int32_t a = 2048; a < 6144; a += 64) {
            const Bytes got = line.board.ReadFlash(static_cast<std::uint32_t>(a), 64);
            if (c.erases == 0 || a < c.image.LowestAddress / 64 * 64 || a >= end)
                EXPECT_EQ(got, Bytes(64, 0x00)) << a;
            else
                EXPECT_EQ(got, Bytes(c.image.cells.begin() + a, c.image.cells.begin() + a + 64)) << a;
        }
    }
}

TEST(ProgramImage, VerifyErrorFinishesEveryBlockAndSwitchesBack) {
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        std::int32_t badCell;  // set outside 0..255, or 0 for none
    };
    // Command 1 is the switch and each block takes four, so command 9 is the read-back of the
    // second block and offset 20 lies within its data. In the other case the cell is 0x1FF, of
    // which 0xFF goes out, and a byte read back cannot equal it.
    const Case cases[] = {
        {"a read-back byte arrives changed", {FaultAt(sim::Fault::Kind::Flip, "cmd:9+20")}, 0},
        {"a cell that no byte can match", {}, 0x0A10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = QuietBoard();
        options.faults = c.faults;
        BoardLine line(std::move(options));
        THexImage image = ImageWith(0x0800, Pattern(0x0400, 6));
        if (c.badCell) image.cells[c.badCell] = 0x1FF;
        ASSERT_TRUE(line.Enter());
        CountingObserver observer(line.report);
        EXPECT_EQ(ProgramImage(line.link, observer, image, TProcessorLayout{}, Fast).outcome, FlashOutcome::Differs);
        EXPECT_EQ(line.report.Memo(), (std::vector<std::string>{Starting, "Transfer failed - verify error"}));
        EXPECT_EQ(line.report.Statuses().back(), "Memory used=3072 bytes ( bootloader included )");
        const auto frames = line.link.Frames();
        // One read for each of the 16 blocks and no more: after a mismatch the remaining blocks
        // are still programmed, but the final check is left out. The last block starts at 0x0800 +
        // 15 * 64 = 0x0BC0.
        EXPECT_EQ(Count(frames, 'T'), 16);
        EXPECT_EQ(frames[frames.size() - 2], (Frame{'T', 0x0BC0, 64}));
        EXPECT_EQ(frames.back(), (Frame{'B', SpeedDivisor(1200), 0}));
        EXPECT_TRUE(line.SameSpeed());
        EXPECT_TRUE(AtRate(line.board.Rate(), 1200));
        EXPECT_EQ(line.port.GetBaudRate(), 1200);
        if (c.badCell) image.cells[c.badCell] = 0xFF;  // what went out: the cell's low 8 bits
        // The flash is right in both cases. The changed byte was altered on its way back, and the
        // large cell was written as 0xFF, so a verify error need not mean that the flash is wrong.
        EXPECT_EQ(line.board.ReadFlash(0x0800, 0x0400), Bytes(image.cells.begin() + 0x0800, image.cells.begin() + 0x0C00));
    }
}

TEST(ProgramImage, MissingReadBackByteIsAVerifyError) {
    // A far end that answers everything but sends one read-back byte short, and the
    // completion only well after the port's read time-out.
    Pty pty;
    CommPort port;
    port.SetPortName(pty.SlavePath());
    ASSERT_TRUE(port.Open());
    CommPortLink link(port);
    RecordingReport report;
    struct State {
        Bytes frame;
        int data = 0;  // 'P' data bytes still to come
    };
    // The handler is called once per byte, so its progress through a frame has to live outside it.
    // The shared pointer it captures keeps that state alive as long as the handler itself.
    auto state = std::make_shared<State>();
    ScriptedPeer peer(pty.Master(), [state](ScriptedPeer& p, unsigned char byte) {
        State& s = *state;
        // Data bytes are counted before anything else is looked at. Otherwise a data byte equal to
        // Esc would be taken for the start of a command, and the peer would lose step with the
        // run.
        if (s.data > 0) {
            if (--s.data == 0) p.Send({'p'});
            return;
        }
        if (s.frame.empty()) {
            if (byte == Wire::Esc) {
                p.Send({'z'});
                s.frame.push_back(byte);
            }
            return;
        }
        s.frame.push_back(byte);
        // A command is five bytes: Esc, the letter, two address bytes and the count, which is why
        // the letter is at index 1 and the count at index 4.
        if (s.frame.size() < 5) return;
        const unsigned char letter = s.frame[1];
        const int last = s.frame[4];
        s.frame.clear();
        if (letter == 'P') {
            p.Send({'P'});
            s.data = last;
        } else if (letter == 'T') {
            Bytes reply{'T'};
            // For a count of 64 this sends 'T' and 63 data bytes. They are all 0xFF like the
            // image, so the missing byte is the only thing that can make the verification fail.
            reply.resize(last, 0xFF);  // the acknowledgement and one byte fewer than asked
            p.Send(reply);
            std::this_thread::sleep_for(1000ms);
            p.Send({'t'});
        } else {
            // Setting bit 0x20 turns the letter into lower case, the form in which a completion is
            // sent: 'Y' (0x59) is answered with 'Y' and 'y' (0x79).
            p.Send({letter, static_cast<unsigned char>(letter | 0x20)});
        }
    });
    CountingObserver observer(report);
    // Bytes of 0xFF that the image states explicitly count as data: the block is programmed and
    // read back instead of ending as nothing to program.
    EXPECT_EQ(ProgramImage(link, observer, ImageWith(0x0800, Bytes(64, 0xFF)), TProcessorLayout{}, Fast).outcome,
              FlashOutcome::Differs);
    EXPECT_EQ(report.Memo(), (std::vector<std::string>{Starting, "Transfer failed - verify error"}));
}

TEST(ProgramImage, AbortAndQuitEndAtTheStartOfABlock) {
    struct Case {
        BlockCheck check;
        std::vector<std::string> memo;
    };
    for (const Case& c : {Case{BlockCheck::Abort, {Starting, "Programming aborted by user"}},
                          Case{BlockCheck::Quit, {Starting}}}) {
        SCOPED_TRACE(c.memo.back());
        BoardLine line(QuietBoard());
        line.board.LoadFlash(2048, Bytes(1024, 0x00));
        const THexImage image = ImageWith(0x0800, Pattern(0x0400, 7));
        ASSERT_TRUE(line.Enter());
        // Three blocks go through, and the check before the fourth returns the case's answer. Quit
        // leaves no line in the memo; Abort adds one.
        CountingObserver observer(line.report, 3, c.check);
        EXPECT_EQ(ProgramImage(line.link, observer, image, TProcessorLayout{}, Fast).outcome,
                  c.check == BlockCheck::Abort ? FlashOutcome::Aborted : FlashOutcome::Quit);
        EXPECT_EQ(line.report.Memo(), c.memo);
        // The fourth block, 2240, has no status line, so the observer is asked before the address
        // is shown. The percentages use 3008 - 2048 + 1 = 961: 6400 / 961 is 6 and 12800 / 961 is
        // 13.
        EXPECT_EQ(line.report.Statuses(),
                  (std::vector<std::string>{"Address 2048  0%", "Address 2112  6%", "Address 2176  13%"}));
        EXPECT_EQ(Count(line.link.Frames(), 'Y'), 3);
        // The three finished blocks, 192 bytes, hold the image, and the block after them still has
        // its zeros: it was not even erased.
        EXPECT_EQ(line.board.ReadFlash(2048, 192), Bytes(image.cells.begin() + 2048, image.cells.begin() + 2240));
        EXPECT_EQ(line.board.ReadFlash(2240, 64), Bytes(64, 0x00));
        // The board is put back at the default speed before the run ends.
        EXPECT_EQ(line.link.Frames().back(), (Frame{'B', SpeedDivisor(1200), 0}));
        EXPECT_TRUE(line.SameSpeed());
        EXPECT_TRUE(AtRate(line.board.Rate(), 1200));
    }
}

TEST(ProgramImage, WrongReplyEndsTheRunWithOneLineThatNamesIt) {
    struct Case {
        const char* place;  // command 1 is the switch, then 'Y', 'P', 'P', 'T' per block, a 'T' per block
        std::string failure;
        bool started;  // "Transfer starting" shown
    };
    const Case cases[] = {
        {"cmd:1+0", "Transfer failed - Pic not switched to the programming speed 115200 (no prompt for 'B')", false},
        {"cmd:1+2", "Transfer failed - Pic not switched to the programming speed 115200 (wrong reply to 'B')", false},
        {"cmd:2+0", "Transfer failed - no prompt for 'Y' at address 2048", true},
        {"cmd:2+2", "Transfer failed - wrong reply to 'Y' at address 2048", true},
        {"cmd:4+0", "Transfer failed - no prompt for 'P' at address 2080", true},
        {"cmd:9+0", "Transfer failed - no prompt for 'T' at address 2112", true},
        {"cmd:10+0", "Transfer failed - no prompt for 'T' at address 2048", true},
        {"cmd:11+0", "Transfer failed - no prompt for 'T' at address 2112", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        auto options = QuietBoard();
        options.faults = {FaultAt(sim::Fault::Kind::WrongLetter, c.place)};
        BoardLine line(std::move(options));
        ASSERT_TRUE(line.Enter());
        CountingObserver observer(line.report);
        EXPECT_EQ(ProgramImage(line.link, observer, ImageWith(0x0800, Pattern(128, 8)), TProcessorLayout{}, Fast).outcome,
                  FlashOutcome::Failed);
        EXPECT_EQ(line.report.Failures(), std::vector<std::string>{c.failure});
        EXPECT_EQ(line.report.Memo().back(), c.failure);
        EXPECT_EQ(line.report.Memo().front() == Starting, c.started);
    }
}

// The blocks are done and right: a switch back that fails does not make the run a
// failure. It is said in a line of its own, before "Transfer OK".
TEST(ProgramImage, ASwitchBackThatFailsIsALineOfItsOwnBeforeTheOutcome) {
    const std::pair<const char*, std::string> cases[] = {
        {"cmd:12+0", "(no prompt for 'B')"},
        {"cmd:12+2", "(wrong reply to 'B')"},
    };
    for (const auto& [place, why] : cases) {
        SCOPED_TRACE(place);
        auto options = QuietBoard();
        options.faults = {FaultAt(sim::Fault::Kind::WrongLetter, place)};
        BoardLine line(std::move(options));
        ASSERT_TRUE(line.Enter());
        CountingObserver observer(line.report);
        EXPECT_EQ(ProgramImage(line.link, observer, ImageWith(0x0800, Pattern(128, 8)), TProcessorLayout{}, Fast).outcome,
                  FlashOutcome::Ok);
        EXPECT_EQ(line.report.Memo(),
                  (std::vector<std::string>{Starting, "Warning - Pic not switched back to the default speed 1200 " + why +
                                                          ": reset the board",
                                            "Transfer OK"}));
        EXPECT_TRUE(line.report.Failures().empty());
        EXPECT_EQ(line.port.GetBaudRate(), 1200);
    }
}

TEST(ProgramImage, SilenceInMidRunLeavesOnlyTheNoResponseLine) {
    auto options = QuietBoard();
    // Command 3 is the first 'P' of the first block, and the board goes silent after its prompt.
    // The port's own line already says what happened, so the run must not add a wrong-reply line
    // on top of it.
    options.faults = {FaultAt(sim::Fault::Kind::Silence, "cmd:3+1")};
    BoardLine line(std::move(options));
    ASSERT_TRUE(line.Enter());
    CountingObserver observer(line.report);
    EXPECT_EQ(ProgramImage(line.link, observer, ImageWith(0x0800, Pattern(128, 9)), TProcessorLayout{}, Fast).outcome,
              FlashOutcome::Failed);
    EXPECT_EQ(line.report.Memo(), (std::vector<std::string>{Starting, "Transfer failed - Pic does not respond"}));
    EXPECT_EQ(line.report.Failures().size(), 1u);
}

TEST(ProgramImage, HangUpInMidRunEndsWithAFailureLine) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);  // the program's port is the one open slave, so the hang-up reaches it
    auto options = QuietBoard();
    options.faults = {FaultAt(sim::Fault::Kind::HangUp, "cmd:3+1")};
    // Closing the master is what the program's end sees as a hang-up. The descriptor is captured
    // by value, so the callback does not depend on the local variable.
    options.onHangUp = [master] { close(master); };
    sim::Board board(std::move(options));
    CommPort port;
    port.SetPortName(name);
    ASSERT_TRUE(port.Open());
    board.Start(master);
    CommPortLink link(port);
    RecordingReport report;
    // Brings the board to the point where it takes commands: its greeting is read first, so that
    // it cannot be mistaken for a reply, and then Esc is answered with 'q'.
    ASSERT_EQ(ReadText(port, 3), "Ok\n");
    port.WriteByte(Wire::Esc);
    ASSERT_EQ(ReadText(port, 1), "q");

    CountingObserver observer(report);
    EXPECT_EQ(ProgramImage(link, observer, ImageWith(0x0800, Pattern(128, 10)), TProcessorLayout{}, Fast).outcome,
              FlashOutcome::Failed);
    EXPECT_EQ(report.Memo(), (std::vector<std::string>{Starting, "Transfer failed - Pic does not respond"}));
    // The lost line also leaves the port closed, so it has to be opened again before further use.
    EXPECT_FALSE(port.IsOpen());
    board.Stop();
    EXPECT_TRUE(board.HungUp());
}

TEST(ProgramImage, BlocksAt65536AndAboveAreNeverSent) {
    const std::string big = "BIG128.3F0,64:64;128-2048";
    BoardLine line(QuietBoard(big));
    // The image runs from 0xFF80 to 0x1003F, three blocks of 64. The third starts at 0x10000,
    // which does not fit the two address bytes of a command; cut to 16 bits it would be address 0,
    // in the boot area.
    const THexImage image = ImageWith(0xFF80, Pattern(0x10040 - 0xFF80, 11));
    ASSERT_TRUE(line.Enter());
    CountingObserver observer(line.report);
    EXPECT_EQ(ProgramImage(line.link, observer, image, LayoutOf(*sim::ParseProcessorLine(big)), Fast).outcome,
              FlashOutcome::Ok);
    EXPECT_EQ(line.report.Memo(),
              (std::vector<std::string>{Starting, "Warning - data at 65536 and above is not programmed", Ok}));
    // Progress and memory used count only the blocks that are sent: the span is 64 + 1, so the
    // second shows 6400 / 65 = 98%, and the memory figure stops at 65536.
    EXPECT_EQ(line.report.Statuses(), (std::vector<std::string>{"Address 65408  0%", "Address 65472  98%",
                                                                "Memory used=65536 bytes ( bootloader included )"}));
    EXPECT_EQ(line.link.Frames(), (std::vector<Frame>{{'B', 68, 0},
                                                      {'Y', 0xFF80, 0},
                                                      {'P', 0xFF80, 64},
                                                      {'T', 0xFF80, 64},
                                                      {'Y', 0xFFC0, 0},
                                                      {'P', 0xFFC0, 64},
                                                      {'T', 0xFFC0, 64},
                                                      {'T', 0xFF80, 1},
                                                      {'T', 0xFFC0, 1},
                                                      {'B', 6665, 0}}));
    EXPECT_EQ(line.board.ReadFlash(0xFF80, 128), Bytes(image.cells.begin() + 0xFF80, image.cells.begin() + 0x10000));
    EXPECT_EQ(line.board.ReadFlash(0x10000, 64), Bytes(64, 0xFF));
}

// The block plan rounds addresses down with a mask and the rows must tile the
// block: any other layout would program other bytes than the image's.
TEST(ProgramImage, UnusableLayoutSendsNothing) {
    struct Case {
        std::int32_t erase;
        std::int32_t row;
    };
    // Each pair breaks a different rule: no row at all, 96 is not a power of two although its rows
    // fit, 64 is no multiple of 24, the row is larger than the block, no erase block.
    for (const Case c : {Case{64, 0}, Case{96, 32}, Case{64, 24}, Case{32, 64}, Case{0, 32}}) {
        SCOPED_TRACE(std::to_string(c.erase) + ":" + std::to_string(c.row));
        BoardLine line(QuietBoard());
        ASSERT_TRUE(line.Enter());
        TProcessorLayout layout;
        layout.EraseBlockSize = c.erase;
        layout.WriteRowSize = c.row;
        CountingObserver observer(line.report);
        EXPECT_EQ(ProgramImage(line.link, observer, ImageWith(0x0800, Pattern(64)), layout, Fast).outcome,
                  FlashOutcome::Failed);
        EXPECT_EQ(line.report.Failures(), std::vector<std::string>{"Transfer failed - unusable processor layout (erase "
                                                                   "block " + std::to_string(c.erase) + ", write row " +
                                                                   std::to_string(c.row) + ")"});
        // Not even the speed switch was written, so the layout is tested before the first command
        // and the board stays at the speed it had.
        EXPECT_TRUE(line.link.written.empty());
    }
}

// A read-back count is one byte: the 1024-byte blocks of the J50 parts are read
// back in pieces that fit it, and the run verifies them like any other.
TEST(ProgramImage, BlocksLargerThanAReadBackAreReadInPieces) {
    BoardLine line(QuietBoard("PIC18F25J50.4C2,1024:64;32-2048"));
    // The members are in the order row, erase block, boot area, memory, which differs from the
    // processor line's erase block, row, memory, boot area.
    const TProcessorLayout layout{64, 1024, 2048, 32768};
    const THexImage image = ImageWith(0x0800, Pattern(2048, 11));
    ASSERT_TRUE(line.Enter());
    CountingObserver observer(line.report);
    EXPECT_EQ(ProgramImage(line.link, observer, image, layout, Fast).outcome, FlashOutcome::Ok);
    EXPECT_EQ(line.report.Memo(), (std::vector<std::string>{Starting, Ok}));
    EXPECT_EQ(line.board.ReadFlash(0x0800, 2048), Bytes(image.cells.begin() + 0x800, image.cells.begin() + 0x1000));
    std::vector<Frame> reads;
    for (const Frame& f : line.link.Frames())
        if (f.letter == 'T') reads.push_back(f);
    // Two blocks of 1024 bytes read in pieces of 128 make 16 reads, the last at 0x0800 + 15 * 128
    // = 0x0F80. The other two are the one-byte check reads, one per block.
    ASSERT_EQ(reads.size(), 18u);
    EXPECT_EQ(reads[0], (Frame{'T', 0x0800, 128}));
    EXPECT_EQ(reads[15], (Frame{'T', 0x0F80, 128}));
    EXPECT_EQ(std::vector<Frame>(reads.begin() + 16, reads.end()), CheckFrames(image, 0x0800, 0x1000, 1024));
}

// A layout that is not the chip's (a line missing from the list, so that the
// default holds; a typo; sizes swapped) must never end in "Transfer OK" over a
// flash that differs from the image: the run either fails with a line that says
// so, or the flash holds the image.
TEST(ProgramImage, ALayoutThatIsNotTheChipsNeverEndsOkOverAWrongFlash) {
    struct Case {
        const char* name;
        const char* chip;        // the board's real line
        TProcessorLayout layout;  // what the run is told: row, erase block, boot, memory
        bool ok;
    };
    // With a smaller erase block than the chip's, each block verifies right after its write, but
    // the next erase wipes it again: told 32, the erase at 0x0820 also clears 0x0800. Only the
    // final check sees that. The swapped sizes and the 96 are refused before anything is sent. For
    // the 8-byte-row chip the default erase size is right and a 32-byte row covers four of its
    // rows, so that run may succeed.
    const Case cases[] = {
        {"the chip's own layout", "PIC18F4520.108,64:32;32-2048", {32, 64, 2048, 32768}, true},
        {"erase block typed as 32", "PIC18F4520.108,64:32;32-2048", {32, 32, 2048, 32768}, false},
        {"erase block and row swapped", "PIC18F4520.108,64:32;32-2048", {64, 32, 2048, 32768}, false},
        {"an erase block of 96", "PIC18F4520.108,64:32;32-2048", {32, 96, 2048, 32768}, false},
        {"a 1024-byte part missing from the list", "PIC18F25J50.4C2,1024:64;32-2048", TProcessorLayout{}, false},
        {"an 8-byte-row part missing from the list", "PIC18F452.042,64:8;32-2048", TProcessorLayout{}, true},
    };
    const THexImage image = ImageWith(0x0800, Pattern(3000, 12));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardLine line(QuietBoard(c.chip));
        ASSERT_TRUE(line.Enter());
        CountingObserver observer(line.report);
        const FlashOutcome outcome = ProgramImage(line.link, observer, image, c.layout, Fast).outcome;
        // Compares just the 3000 bytes of the image. The result is demanded only after an Ok
        // outcome, since a failed run may leave the flash in any state.
        const bool holdsImage =
            line.board.ReadFlash(0x0800, 3000) == Bytes(image.cells.begin() + 0x0800, image.cells.begin() + 0x0800 + 3000);
        EXPECT_EQ(outcome == FlashOutcome::Ok, c.ok);
        EXPECT_EQ(!line.report.Memo().empty() && line.report.Memo().back() == Ok, c.ok);
        if (outcome == FlashOutcome::Ok) {
            EXPECT_TRUE(holdsImage) << "\"Transfer OK\" over a flash that does not hold the image";
        } else {
            ASSERT_FALSE(line.report.Failures().empty());
            // The failure must be the last line shown, so that nothing after it suggests that the
            // run went well.
            EXPECT_EQ(line.report.Memo().back(), line.report.Failures().back());
        }
    }
}
