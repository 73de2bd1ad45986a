#include "WindowTest.h"

#include "serial/CommPort.h"
#include "shell/Unit1.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

struct GreetingCase {
    const char* name;
    std::string bytes;
    bool contact;
};

void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

class GreetingTest : public WindowTest, public ::testing::WithParamInterface<GreetingCase> {};

// Each byte on its own, so that the recogniser sees them as a slow target sends them.
TEST_P(GreetingTest, AnswersWithOneEscAndReportsContact) {
    const GreetingCase& c = GetParam();
    CreateWindows();
    WaitForWaiting();
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{"Wait for pic...", ""}));

    std::vector<unsigned char> answered;
    for (char byte : c.bytes) {
        pty.Write(std::string(1, byte));
        const auto got = Collect(120);
        answered.insert(answered.end(), got.begin(), got.end());
        if (byte == '\n' && c.contact) {
            EXPECT_EQ(std::count(answered.begin(), answered.end(), 27), 1);
        }
    }
    RunUntil([] { return Unit1.WaitMode == 0; }, c.contact ? 2000 : 300);

    EXPECT_EQ(std::count(answered.begin(), answered.end(), 27), c.contact ? 1 : 0);
    EXPECT_EQ(answered.size(), static_cast<size_t>(std::count(answered.begin(), answered.end(), 27)));
    if (c.contact) {
        EXPECT_EQ(Unit1.WaitMode, 0);
        EXPECT_TRUE(Unit1.TargetConnected);
        EXPECT_EQ(MemoLines(), (std::vector<std::string>{"Contact !", "", ""}));
    } else {
        EXPECT_EQ(Unit1.WaitMode, 1);
        EXPECT_EQ(MemoLines(), (std::vector<std::string>{"Wait for pic...", ""}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, GreetingTest,
    ::testing::Values(GreetingCase{"Plain", "Ok\nq", true},
                      GreetingCase{"CarriageReturnIgnored", "Ok\r\nq", true},
                      GreetingCase{"StrayBytesSkipped", "Oxky\nzq", true},
                      GreetingCase{"NothingBeforeO", "k\nq", false},
                      GreetingCase{"StopsHalfway", "Ok", false},
                      GreetingCase{"NoBytesShownWhileWaiting", "hello\r\nq", false}),
    [](const auto& info) { return std::string(info.param.name); });

using IdlePollTest = WindowTest;

TEST_F(IdlePollTest, FirstByteAfterContactShowsOnTheEmptiedArea) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    Form1->Label2->SetCaption("PIC18F4520");
    pty.Write("x");
    ASSERT_TRUE(RunUntil([] { return !Unit1.TargetConnected; }));
    RunUntil([this] { return MemoLines() == std::vector<std::string>{"x"}; }, 1000);
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(Form1->Label2->Caption(), "");
}

TEST_F(IdlePollTest, ZeroBytesNeverReachTheRecogniserOrTheTerminal) {
    CreateWindows();
    WaitForWaiting();
    pty.Write(std::string("O\0k\0\n", 5));
    EXPECT_EQ(Collect(400), std::vector<unsigned char>{27});
    pty.Write(std::string("\0q\0", 3));
    ASSERT_TRUE(RunUntil([] { return Unit1.TargetConnected; }));
    pty.Write(std::string("a\0b", 3));
    EXPECT_TRUE(RunUntil([this] { return MemoLines() == std::vector<std::string>{"ab"}; }, 2000));
}

TEST_F(IdlePollTest, OpensTheDefaultPortAtTheDefaultSpeedAndLoadsTheProcessorList) {
    // The list is read from the current folder; its two heading lines are dropped.
    std::ofstream("proc.txt") << "Processor list\r\nname.key,erase:row;size-boot\r\n"
                              << "PIC18F4520.108,64:32;32-2048\r\nPIC18F2520.10C,64:32;32-2048\r\n";
    CreateWindows();
    WaitForWaiting();
    std::remove("proc.txt");
    EXPECT_EQ(Form1->ProcList->Items->Count(), 2);
    EXPECT_EQ(Form1->ProcList->Items->Strings(0), "PIC18F4520.108,64:32;32-2048");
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
    RunFor(600);
    std::remove("proc.txt");
    EXPECT_EQ(Form1->ProcList->Items->Count(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can't open COM2");
    EXPECT_EQ(boxes[0].caption, "COM ERROR");
    EXPECT_EQ(boxes[0].flags, MB_OK);
    EXPECT_FALSE(TargetPort.IsOpen());
    EXPECT_EQ(Unit1.WaitMode, 2);
    EXPECT_EQ(MemoLines(), std::vector<std::string>{""});
}

TEST_F(IdlePollTest, IndexesOutsideTheListsLeaveThePortClosedWithoutABox) {
    for (const char* io : {"[IO]\nIO_Comm_Port=9\n", "[IO]\nIO_Comm_Baud=-1\n"}) {
        SCOPED_TRACE(io);
        boxes.clear();
        WriteSettings(io, pty.SlavePath());
        CreateWindows();
        RunFor(400);
        EXPECT_FALSE(TargetPort.IsOpen());
        EXPECT_TRUE(boxes.empty());
        DestroyWindows();
    }
}

}  // namespace
