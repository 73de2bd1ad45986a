#include "WindowTest.h"

#include "Board.h"
#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

using IdlePollTest = WindowTest;

// The greeting end to end, with text of a target placed between its steps: one
// ESC, sent when the line feed arrives, nothing shown while waiting, then contact.
TEST_F(IdlePollTest, AnswersTheGreetingOnceAndShowsNothingWhileWaiting) {
    std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
    std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
    CreateWindows();
    WaitForWaiting();
    const std::vector<std::string> waiting{"Wait for pic...", ""};
    EXPECT_EQ(MemoLines(), waiting);

    pty.Write("boot v1.2 Ok?\r");
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.HandshakeStep == hsWaitLineEnd; }));
    EXPECT_TRUE(pty.ReadAvailable().empty());
    pty.Write("\nzz");
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.HandshakeStep == hsWaitAnswer; }));
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(50)), std::vector<unsigned char>{27});
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(MemoLines(), waiting);

    // The identification at contact, answered as the bootloader answers it.
    pty.Write("q" + IdentificationReplies);
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }));
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(50)), IdentificationFrames);
    EXPECT_EQ(Form1->session.Unit1.WaitMode, wmTerminal);
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{"Contact !", "", ""}));
}

// The real program against the simulated board: greeting, contact, identification.
TEST_F(IdlePollTest, MakesContactWithTheSimulatedBoardAndIdentifiesIt) {
    std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
    std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
    sim::BoardOptions options;
    options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
    sim::Board board(options);
    CreateWindows();
    WaitForWaiting();
    board.Start(pty.Master());
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 5000));
    EXPECT_EQ(Form1->Label2->Caption(), "PIC18F4520      mem=32768      boot=2048      p/e=32/64");
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{"Contact !", "", ""}));
    board.Stop();
}

TEST_F(IdlePollTest, FirstByteAfterContactShowsOnTheEmptiedArea) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    Form1->Label2->SetCaption("PIC18F4520");
    pty.Write("x");
    ASSERT_TRUE(RunUntil([] { return !Form1->session.Unit1.TargetConnected; }));
    RunUntil([this] { return MemoLines() == std::vector<std::string>{"x"}; }, 1000);
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(Form1->Label2->Caption(), "");
}

TEST_F(IdlePollTest, ZeroBytesNeverReachTheRecogniserOrTheTerminal) {
    CreateWindows();
    WaitForWaiting();
    pty.Write(std::string("O\0k\0\n", 5));
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.HandshakeStep == hsWaitAnswer; }));
    // After 'q' the identification's exchange reads every byte as it comes.
    pty.Write(std::string("\0q", 2) + IdentificationReplies);
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }));
    pty.Write(std::string("a\0b", 3));
    EXPECT_TRUE(RunUntil([this] { return MemoLines() == std::vector<std::string>{"ab"}; }, 2000));
}

TEST_F(IdlePollTest, OpensTheDefaultPortAtTheDefaultSpeedAndLoadsTheProcessorList) {
    // The list is read from the current folder; its two heading lines are dropped.
    std::ofstream("proc.txt") << "Processor list\r\nname.key,erase:row;size-boot\r\n"
                              << "PIC18F4520.108,64:32;32-2048\r\nPIC18F2520.10C,64:32;32-2048\r\n";
    CreateWindows();
    WaitForWaiting();
    EXPECT_EQ(Form1->session.ProcessorList.size(), 2u);
    EXPECT_EQ(Form1->session.ProcessorList[0], "PIC18F4520.108,64:32;32-2048");
    EXPECT_TRUE(TargetPort.IsOpen());
    EXPECT_EQ(TargetPort.GetPortName(), "COM2");
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->Label1->Caption(), "");
}

TEST_F(IdlePollTest, MissingDeviceIsReportedOnceAndNothingIsRead) {
    WriteSettings("", "/dev/quorvel-no-such-device");
    std::ofstream("proc.txt") << "heading\nonly\n";  // no processor line
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    RunFor(250);  // later idle calls: no second box
    EXPECT_EQ(Form1->session.ProcessorList.size(), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't open COM2\n/dev/quorvel-no-such-device is not there: is the adapter plugged in?");
    EXPECT_EQ(boxes[0].caption, "COM ERROR");
    EXPECT_EQ(boxes[0].flags, MB_OK);
    EXPECT_FALSE(TargetPort.IsOpen());
    EXPECT_EQ(Form1->session.Unit1.WaitMode, wmStartWaiting);
    EXPECT_EQ(MemoLines(), std::vector<std::string>{""});
}

// The port stays closed without a box; one line says which key holds what, and
// the status line names no port that was not chosen.
TEST_F(IdlePollTest, IndexesOutsideTheListsLeaveThePortClosedAndSaySo) {
    struct Case {
        const char* io;
        std::vector<std::string> lines;
        const char* status;
    };
    const Case cases[] = {
        {"[IO]\nIO_Comm_Port=9\n",
         {"IO_Comm_Port=9 in the settings file names no port (0 to 7): the port stays closed", ""},
         "no port | closed"},
        {"[IO]\nIO_Comm_Port=-1\n",
         {"IO_Comm_Port=-1 in the settings file names no port (0 to 7): the port stays closed", ""},
         "no port | closed"},
        {"[IO]\nIO_Comm_Baud=8\n",
         {"IO_Comm_Baud=8 in the settings file names no speed (0 to 7): the port stays closed", ""},
         "COM2 no speed | closed"},
        {"[IO]\nIO_Comm_Port=8\nIO_Comm_Baud=-1\n",
         {"IO_Comm_Port=8 in the settings file names no port (0 to 7): the port stays closed", "",
          "IO_Comm_Baud=-1 in the settings file names no speed (0 to 7): the port stays closed", ""},
         "no port | closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.io);
        boxes.clear();
        WriteSettings(c.io, pty.SlavePath());
        CreateWindows();
        ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
        RunFor(50);
        EXPECT_FALSE(TargetPort.IsOpen());
        EXPECT_TRUE(boxes.empty());
        const std::vector<std::string> shown = MemoLines();
        EXPECT_EQ(std::vector<std::string>(shown.end() - std::min(shown.size(), c.lines.size()), shown.end()), c.lines);
        EXPECT_EQ(Form1->StatusLine->Caption().rfind(c.status, 0), 0u) << Form1->StatusLine->Caption();
        EXPECT_EQ(Form1->StatusLine->Caption().find("COM1"), std::string::npos) << Form1->StatusLine->Caption();
        DestroyWindows();
    }
}

}  // namespace
