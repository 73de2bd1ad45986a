// The link from the first idle call to contact: the port opened at the default
// speed, the wait for the greeting, the ESC that answers it, contact and the
// identification against the simulated board; and the wait given up by the user.
#include "SessionHarness.h"

#include "base/Places.h"
#include "support/Pty.h"

#include <filesystem>

#include <ostream>

namespace sessiontest {
namespace {

struct Identified {
    const char* line;  // the board's processor, as the shipped list names it
    const char* status;
    int memory, boot, row, block;
};

const Identified Processors[] = {
    {"PIC18F4520.108,64:32;32-2048", "PIC18F4520      mem=32768      boot=2048      p/e=32/64", 32768, 2048, 32, 64},
    {"PIC18F452.042,64:8;32-2048", "PIC18F452      mem=32768      boot=2048      p/e=8/64", 32768, 2048, 8, 64},
    {"PIC18F1220.07E,64:8;4-2048", "PIC18F1220      mem=4096      boot=2048      p/e=8/64", 4096, 2048, 8, 64},
};

void PrintTo(const Identified& p, std::ostream* os) { *os << p.line; }

class SessionContact : public SessionTest, public ::testing::WithParamInterface<Identified> {};

TEST_P(SessionContact, GreetingIsAnsweredAndTheBoardIdentifiedFromTheList) {
    const Identified& p = GetParam();
    Pty pty;
    sim::Board board(BoardFor(p.line));
    StartSession(pty.SlavePath());

    // The first idle call: the list read, the port open at the default speed, and
    // the wait for the greeting begun; with no byte there, the view is asked to
    // wait on the port, with no time limit: only a byte or a window event ends it.
    PollOnce();
    EXPECT_FALSE(session->FirstIdle());
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetPortName(), "COM2");
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(view.Memo(), (Lines{"Wait for pic...", ""}));
    EXPECT_EQ(session->Unit1.WaitMode, wmWaiting);
    EXPECT_EQ(session->Unit1.HandshakeStep, hsWaitO);
    ASSERT_FALSE(view.waits.empty());
    EXPECT_EQ(view.waits.back(), (RecordingView::Wait{port.ReadWaitHandle(), -1}));
    const auto& list = session->ProcessorList;
    EXPECT_EQ(list.front(), "PIC18F242.048,64:8;16-2048");  // the two headings dropped
    EXPECT_NE(std::find(list.begin(), list.end(), p.line), list.end());

    // The board powers up and greets; the session answers and identifies it.
    board.Start(pty.Master());
    ASSERT_TRUE(PollUntil([&] { return session->Unit1.TargetConnected; }));
    EXPECT_EQ(session->Unit1.WaitMode, wmTerminal);
    EXPECT_EQ(view.Memo(), (Lines{"Contact !", "", ""}));
    ASSERT_FALSE(view.statuses.empty());
    EXPECT_EQ(view.statuses.back(), p.status);
    EXPECT_EQ(session->Unit1.ProcessorText, p.status);
    EXPECT_EQ(session->ProcessorLayout.MemorySize, p.memory);
    EXPECT_EQ(session->ProcessorLayout.BootAreaSize, p.boot);
    EXPECT_EQ(session->ProcessorLayout.WriteRowSize, p.row);
    EXPECT_EQ(session->ProcessorLayout.EraseBlockSize, p.block);
    EXPECT_TRUE(view.boxes.empty());

    // The bootloader still waits for commands, at the default speed.
    EXPECT_TRUE(BoardAnswers());
    EXPECT_EQ(BoardSpeed(board), 1200);
}

std::string ProcessorName(const ::testing::TestParamInfo<Identified>& info) {
    const std::string line = info.param.line;
    return line.substr(0, line.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Board, SessionContact, ::testing::ValuesIn(Processors), ProcessorName);

using SessionWithoutList = SessionTest;

// No proc.txt in the current folder, beside the test program or in its
// ../share/quorvel: the contact says where it was looked for, and the default layout
// holds, with no name in the status line.
TEST_F(SessionWithoutList, TheContactSaysWhereTheListWasLookedFor) {
    std::filesystem::remove("proc.txt");
    Pty pty;
    sim::Board board(BoardFor());
    StartSession(pty.SlavePath());
    PollOnce();
    EXPECT_TRUE(session->ProcessorList.empty());
    board.Start(pty.Master());
    ASSERT_TRUE(PollUntil([&] { return session->Unit1.TargetConnected; }));

    const std::filesystem::path program = ProgramFolder();
    const std::string said = "Warning - no processor list: proc.txt is in none of the current folder (" + folder +
                             "), " + program.string() + " and " +
                             (program.parent_path() / "share" / "quorvel").string() + ": the default layout holds";
    EXPECT_TRUE(view.MemoHas(said)) << view.Memo().size();
    EXPECT_EQ(view.Count(said), 1);
    EXPECT_EQ(session->Unit1.ProcessorText, "      mem=32768      boot=2048      p/e=32/64");
    EXPECT_TRUE(view.boxes.empty());
}

// A proc.txt that is a loop of symbolic links is no missing list: its box names
// the loop, and no line says the list is in none of the places.
TEST_F(SessionWithoutList, AListThatIsALoopOfLinksIsNamedWithItsReason) {
    std::filesystem::remove("proc.txt");
    std::filesystem::create_symlink("loop", "proc.txt");
    std::filesystem::create_symlink("proc.txt", "loop");
    Pty pty;
    sim::Board board(BoardFor());
    StartSession(pty.SlavePath());
    PollOnce();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Processor list can NOT be read: proc.txt (Too many levels of symbolic links)");
    EXPECT_EQ(view.boxes[0].caption, "Processor list");
    board.Start(pty.Master());
    ASSERT_TRUE(PollUntil([&] { return session->Unit1.TargetConnected; }));
    for (const std::string& line : view.Memo()) EXPECT_EQ(line.find("is in none of"), std::string::npos) << line;
}

using SessionStopWaiting = SessionTest;

// An armed run is dropped with the wait, and a greeting that comes afterwards is
// only text: it is shown in the terminal and not answered.
TEST_F(SessionStopWaiting, AbortsTheWaitAndTheArmedRun) {
    Pty pty;
    ASSERT_TRUE(StartWaiting(pty.SlavePath()));
    session->ChooseHexFile(HexFile("some.hex", 0x0800, {1, 2, 3}));
    session->TransferOrArm();
    ASSERT_TRUE(session->Unit1.ProgramOnContact);
    ASSERT_TRUE(PollUntil([&] { return Waiting(); }));

    session->StopWaiting();
    EXPECT_EQ(view.Memo(), (Lines{"Wait for pic...", "", "\"Wait for Pic\" is aborted !", ""}));
    EXPECT_EQ(session->Unit1.WaitMode, wmTerminal);
    EXPECT_FALSE(session->Unit1.ProgramOnContact);
    EXPECT_FALSE(session->Unit1.TargetConnected);
    // Not waiting any more: nothing to abort.
    session->StopWaiting();
    EXPECT_EQ(view.Count("\"Wait for Pic\" is aborted !"), 1);

    pty.Write("Ok\nx");
    ASSERT_TRUE(PollUntil([&] { return view.Memo().back() == "x"; }));
    EXPECT_TRUE(view.MemoHas("Ok"));
    EXPECT_TRUE(pty.ReadAvailable().empty());
    EXPECT_FALSE(session->Unit1.TargetConnected);
}

}  // namespace
}  // namespace sessiontest
