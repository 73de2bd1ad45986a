// The programming run from the session: armed before contact and started by the
// board's greeting, or started at once in contact; its end in one line, and the
// speed both ends of the line are left at after every kind of end.
#include "SessionHarness.h"

#include "support/FlashFaultTable.h"
#include "support/Pty.h"

#include <ostream>

namespace sessiontest {
namespace {

constexpr int Memory = 32768;   // PIC18F4520, the board's processor
constexpr int BootArea = 2048;  // the bootloader's own, which no run touches

class SessionRun : public SessionTest {
protected:
    // The board's flash: the bootloader's code in its area, and the application
    // area cleared, so that a block left unprogrammed shows.
    void PrepareBoard(sim::Board& board) {
        board.LoadFlash(0, std::vector<std::uint8_t>(64, 0xA5));
        board.LoadFlash(BootArea, std::vector<std::uint8_t>(Memory - BootArea, 0x00));
    }
    // Chooses `path`, arms the run, and lets the board power up and greet; true when
    // the session has made contact and the run has ended (the run returns within
    // the idle call that made contact, which leaves the link in the terminal).
    bool ArmAndGreet(sim::Board& board, Pty& pty, const std::string& path) {
        session->ChooseHexFile(path);
        session->TransferOrArm();
        if (!session->Unit1.ProgramOnContact) return false;
        if (!PollUntil([&] { return Waiting(); })) return false;
        board.Start(pty.Master());
        return PollUntil([&] { return InTerminal(); });
    }
    // What the flash must hold after a run of `data` at `address`: the blocks the
    // data touches erased and written with it, everything else as it was.
    static std::vector<std::uint8_t> Programmed(std::vector<std::uint8_t> before, std::int32_t address,
                                                const std::vector<std::uint8_t>& data, int block) {
        const std::int32_t first = address & ~(block - 1);
        const std::int32_t end = (address + static_cast<std::int32_t>(data.size()) + block - 1) & ~(block - 1);
        std::fill(before.begin() + first, before.begin() + end, 0xFF);
        std::copy(data.begin(), data.end(), before.begin() + address);
        return before;
    }
};

TEST_F(SessionRun, AnArmedRunProgramsTheFileAtTheGreetingAndLeavesBothEndsAtTheDefaultSpeed) {
    Pty pty;
    sim::Board board(BoardFor());
    PrepareBoard(board);
    ASSERT_TRUE(StartWaiting(pty.SlavePath(), "[IO]\nIO_Comm_Prog_Baud=7\n"));
    ASSERT_EQ(session->ProgrammingSpeed(), 115200);

    // Four blocks, the data beginning and ending inside one.
    const std::int32_t at = 0x0810;
    const std::vector<std::uint8_t> data = faulttable::ImageBytes(3);
    std::vector<std::uint8_t> image;
    for (int i = 0; i < 3; ++i) image.insert(image.end(), data.begin(), data.end());
    image.resize(200);
    const auto before = board.ReadFlash(0, Memory);
    ASSERT_TRUE(ArmAndGreet(board, pty, HexFile("run.hex", at, image)));

    EXPECT_EQ(view.Memo(), (Lines{"Transfer starting", "Transfer OK", "", ""}));
    EXPECT_TRUE(view.Failures().empty());
    EXPECT_EQ(view.statuses.back(), MemoryUsedText(0x0900));
    EXPECT_EQ(board.ReadFlash(0, Memory), Programmed(before, at, image, 64));
    EXPECT_FALSE(session->Unit1.ProgramOnContact);
    EXPECT_EQ(view.runEnds, 1);
    // The identification and the run each held the port, and the status line said
    // "programming" while the run went on, then its outcome.
    EXPECT_EQ(view.heldChanges, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(std::count_if(view.statusLines.begin(), view.statusLines.end(),
                            [](const std::string& l) { return l.find(" 115200 baud | programming") != std::string::npos; }),
              1);
    EXPECT_NE(view.statusLines.back().find(" 1200 baud | in contact | Transfer OK, 256 bytes in "), std::string::npos)
        << view.statusLines.back();
    EXPECT_EQ(port.GetBaudRate(), 1200);
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    EXPECT_TRUE(BoardAnswers());
    EXPECT_EQ(BoardSpeed(board), 1200);

    // In contact a transfer runs at once: the file as it now stands, no greeting.
    const std::vector<std::uint8_t> next = faulttable::ImageBytes(4);
    const auto second = board.ReadFlash(0, Memory);
    HexFile("run.hex", 0x1000, next);
    view.shown.clear();
    session->TransferOrArm();
    EXPECT_FALSE(session->Unit1.ProgramOnContact);
    EXPECT_FALSE(session->Unit1.TargetConnected);
    EXPECT_EQ(view.Memo(), (Lines{"Transfer starting", "Transfer OK", ""}));
    EXPECT_EQ(board.ReadFlash(0, Memory), Programmed(second, 0x1000, next, 64));
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    EXPECT_TRUE(BoardAnswers());
}

// A firmware that writes every 10 ms greets falsely time and again: each greeting
// whose identification fails sends the session back to waiting, never into
// contact, with the run still armed; the board's reset 5 s later is the real
// greeting, and the run programs the file.
TEST_F(SessionRun, AFalseGreetingIsNoContactAndTheArmedRunWaitsForTheRealOne) {
    Pty pty;
    sim::BoardOptions options = BoardFor();
    options.greetingWindow = 100ms;
    options.textInterval = 10ms;
    options.resetEvery = 5000ms;
    std::atomic<bool> firmware{false};
    options.log = [&](const std::string& event) { firmware = firmware || event == "firmware runs"; };
    sim::Board board(options);
    PrepareBoard(board);
    board.Start(pty.Master());
    for (int i = 0; i < 1000 && !firmware; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(firmware);
    ASSERT_TRUE(StartWaiting(pty.SlavePath()));
    const std::vector<std::uint8_t> data = faulttable::ImageBytes(5);
    session->ChooseHexFile(HexFile("run.hex", 0x0800, data));
    session->TransferOrArm();

    const std::string falseLine = "Not the bootloader's greeting: no prompt for the identification (0x";
    const auto falseShown = [&] {
        return std::any_of(view.shown.begin(), view.shown.end(),
                           [&](const std::string& l) { return l.rfind(falseLine, 0) == 0; });
    };
    ASSERT_TRUE(PollUntil(falseShown));
    EXPECT_TRUE(Waiting());
    EXPECT_FALSE(session->Unit1.TargetConnected);
    EXPECT_TRUE(session->Unit1.ProgramOnContact);
    EXPECT_NE(session->StatusLineText().find(" | waiting for the greeting"), std::string::npos)
        << session->StatusLineText();
    EXPECT_FALSE(view.MemoHas("Transfer starting"));

    ASSERT_TRUE(PollUntil([&] { return view.MemoHas("Transfer OK"); }));
    EXPECT_EQ(board.ReadFlash(0x0800, data.size()), data);
    EXPECT_FALSE(session->Unit1.ProgramOnContact);
}

// A run that cannot begin: one line, and nothing sent to the board beyond the
// identification.
struct Refused {
    const char* name;
    const char* settings;
    bool fileThere;
    std::string (*line)(const std::string& path);
};

const Refused RefusedRuns[] = {
    {"MissingFile", "[IO]\nIO_Comm_Prog_Baud=7\n", false,
     [](const std::string&) { return std::string("Hexfile can NOT be opened"); }},
    {"NoProgrammingSpeed", "[IO]\nIO_Comm_Prog_Baud=9\n", true,
     [](const std::string&) { return std::string("Transfer failed - the settings name no line speed"); }},
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.name; }

class SessionRefusedRun : public SessionRun, public ::testing::WithParamInterface<Refused> {};

TEST_P(SessionRefusedRun, ShowsOneLineAndLeavesTheBoardAlone) {
    const Refused& r = GetParam();
    Pty pty;
    sim::Board board(BoardFor());
    PrepareBoard(board);
    ASSERT_TRUE(StartWaiting(pty.SlavePath(), r.settings));
    const std::string path = r.fileThere ? HexFile("run.hex", 0x0800, faulttable::ImageBytes(5))
                                         : folder + "/no-such-file.hex";
    const auto before = board.ReadFlash(0, Memory);
    ASSERT_TRUE(ArmAndGreet(board, pty, path));

    EXPECT_EQ(view.Memo(), (Lines{"Contact !", "", r.line(path), "", ""}));
    EXPECT_EQ(view.statuses.back(), "PIC18F4520      mem=32768      boot=2048      p/e=32/64");
    EXPECT_EQ(board.ReadFlash(0, Memory), before);
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    EXPECT_TRUE(BoardAnswers());
    EXPECT_EQ(BoardSpeed(board), 1200);
}

INSTANTIATE_TEST_SUITE_P(Settings, SessionRefusedRun, ::testing::ValuesIn(RefusedRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// A fault of the board at one point of a run of one block at 0x0800, armed before
// contact (support/FlashFaultTable.h numbers the board's commands and gives the
// line each fault ends with): the one failure line, and the speeds afterwards. The
// PC side is back at the default speed after every run; so is the board whenever
// it still answers, as the run ends with a switch back whatever its outcome. It
// stays at the programming speed only when it fell silent there, or when its
// completion of the switch up came wrong (the PC side never followed it). A switch
// back that fails leaves the run's "Transfer OK" and a line of its own before it.
struct Fault {
    const char* name;
    faulttable::Column column;
    unsigned command;
    unsigned offset;
    int boardSpeed;
};

using faulttable::Silence;
using faulttable::WrongLetter;
const Fault Faults[] = {
    {"NoPromptAtTheSpeedSwitch", Silence, 4, 0, 1200},
    {"WrongCompletionOfTheSpeedSwitch", WrongLetter, 4, 2, 115200},
    {"NoPromptAtTheErase", Silence, 5, 0, 115200},
    {"WrongCompletionOfTheErase", WrongLetter, 5, 2, 1200},
    {"SilentReadBack", Silence, 8, 2, 115200},
    {"WrongPromptAtTheReadBack", WrongLetter, 8, 0, 1200},
    {"FlippedReadBackByte", faulttable::Flip, 8, 33, 1200},
    {"WrongPromptAtTheFinalCheck", WrongLetter, 9, 0, 1200},
    {"NoPromptAtTheSwitchBack", Silence, 10, 0, 115200},
    {"WrongCompletionOfTheSwitchBack", WrongLetter, 10, 2, 1200},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class SessionFaultedRun : public SessionRun, public ::testing::WithParamInterface<Fault> {};

TEST_P(SessionFaultedRun, EndsWithItsLineAndThePcSideAtTheDefaultSpeed) {
    const Fault& f = GetParam();
    const faulttable::Cell* cell = faulttable::CellAt(f.command, f.offset);
    ASSERT_NE(cell, nullptr);
    const faulttable::Expect& expect = cell->expect[f.column];
    const std::string& line = expect.line;
    SCOPED_TRACE(std::string(faulttable::KindNames[f.column]) + " at " + cell->point + ", " + cell->byte);

    Pty pty;
    sim::BoardOptions options = BoardFor();
    options.faults = {cell->FaultOf(f.column)};
    sim::Board board(options);
    PrepareBoard(board);
    ASSERT_TRUE(StartWaiting(pty.SlavePath(), "[IO]\nIO_Comm_Prog_Baud=7\n"));
    const auto data = faulttable::ImageBytes(cell->command * 100 + cell->offset);
    ASSERT_TRUE(ArmAndGreet(board, pty, HexFile("run.hex", faulttable::Block, data)));

    Lines memo = view.Memo();
    memo.erase(std::remove(memo.begin(), memo.end(), ""), memo.end());
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.back(), line);
    if (expect.outcome == FlashOutcome::Ok) {
        EXPECT_TRUE(view.Failures().empty());
        ASSERT_GE(memo.size(), 2u);
        EXPECT_EQ(memo[memo.size() - 2], expect.note);
    } else {
        EXPECT_EQ(view.Failures(), Lines{line});
        EXPECT_FALSE(view.MemoHas("Transfer OK"));
    }
    EXPECT_EQ(port.GetBaudRate(), 1200);
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    // The board switches after its completion has gone out, which the run may
    // have read before then.
    const auto settled = std::chrono::steady_clock::now() + 10s;
    while (BoardSpeed(board) != f.boardSpeed && std::chrono::steady_clock::now() < settled) usleep(1000);
    EXPECT_EQ(BoardSpeed(board), f.boardSpeed);
    if (f.boardSpeed == 1200 && f.column != Silence) {
        EXPECT_TRUE(BoardAnswers());
    }
}

INSTANTIATE_TEST_SUITE_P(Board, SessionFaultedRun, ::testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sessiontest
