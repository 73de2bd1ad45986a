// A port whose device goes away and comes back, as a USB adapter pulled out and
// plugged in again: the window's port is a link that first leads to one pty, then,
// after that pty hangs up, to a new one.
#include "WindowTest.h"
#include "support/LinePty.h"

#include "platform/Testing.h"
#include "serial/CommPort.h"
#include "serial/PortWatch.h"
#include "app/shell/Unit1.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using PortRecoveryTest = WindowTest;

TEST_F(PortRecoveryTest, ALostPortIsReportedOnceAndReopenedWhenItsDeviceIsBack) {
    const std::string link = folder + "/board";
    auto first = std::make_unique<LinePty>();
    PointLink(link, first->path);
    WriteSettings("[IO]\nIO_Comm_Baud=6\n", link);
    CreateWindows();
    WaitForWaiting();
    ASSERT_EQ(TargetPort.GetBaudRate(), 57600);

    const std::string lost = "Port COM2 (" + link + ") lost. Looking for it...";
    const std::string back = "Port COM2 (" + link + ") is back.";
    auto count = [this](const std::string& line) {
        const auto lines = MemoLines();
        return std::count(lines.begin(), lines.end(), line);
    };

    // Pulled out: the link leads nowhere before the line hangs up, so that a pty of
    // another test that takes the freed number is never reached through it.
    PointLink(link, folder + "/gone");
    first->HangUp();
    ASSERT_TRUE(RunUntil([&] { return count(lost) == 1; }));
    EXPECT_FALSE(TargetPort.IsOpen());

    // The window answers meanwhile, and the loss is not reported again, nor in a box.
    PostLeftClick(*Form1->Button4);
    ASSERT_TRUE(RunUntil([&] { return count("\"Wait for Pic\" is aborted !") == 1; }));
    RunFor(1100);  // two tries at least
    EXPECT_EQ(count(lost), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->StatusLine->Caption(), "COM2 57600 baud | lost | device " + link);
    // Send is off and says why; a line entered meanwhile goes nowhere, and what is
    // typed once the port is back takes its place rather than joining it.
    EXPECT_FALSE(Form1->SendButton->Enabled());
    EXPECT_EQ(Form1->SendButton->Hint(), "Nothing can be sent: Port COM2 (" + link + ") is lost: Quorvel looks for it");
    Form1->SetFocus();
    ASSERT_TRUE(RunUntil([] { return Form1->Active(); }));
    Form1->InputLine->SetFocus();
    for (const char c : std::string("lost2")) TypeChar(*Form1, static_cast<unsigned char>(c));
    PressKey(*Form1, VK_RETURN);
    EXPECT_EQ(Form1->InputLine->Text(), "lost2");

    // Plugged in again.
    LinePty second;
    PointLink(link, second.path);
    ASSERT_TRUE(RunUntil([&] { return count(back) == 1; }));
    EXPECT_TRUE(TargetPort.IsOpen());
    EXPECT_TRUE(Form1->SendButton->Enabled());
    EXPECT_EQ(Form1->SendButton->Hint(), "Send the line and its line end to the board (Enter)");
    for (const char c : std::string("back3")) TypeChar(*Form1, static_cast<unsigned char>(c));
    PressKey(*Form1, VK_RETURN);
    std::string sent;
    ASSERT_TRUE(RunUntil([&] {
        char buffer[64];
        for (pollfd p{second.master, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
            const ssize_t n = read(second.master, buffer, sizeof buffer);
            if (n <= 0) break;
            sent.append(buffer, static_cast<std::size_t>(n));
        }
        return sent.size() >= 5;
    }));
    EXPECT_EQ(sent, "back3");
    termios t{};
    tcgetattr(second.master, &t);
    EXPECT_EQ(cfgetospeed(&t), B57600);

    // The line carries the firmware's text again, into the terminal.
    ASSERT_EQ(write(second.master, "hi", 2), 2);
    ASSERT_TRUE(RunUntil([this] { return MemoLines().back() == "hi"; }));
    EXPECT_EQ(Form1->StatusLine->Caption(), "COM2 57600 baud | terminal | device " + link);
    EXPECT_EQ(count(lost), 1);
    EXPECT_EQ(count(back), 1);
    EXPECT_TRUE(boxes.empty());
}

// A silent line wakes the program for nothing: the idle poll sleeps until a byte
// comes. What depends on time still runs on its own, with no window event to wake
// it: the greeting is answered as its bytes come, and a lost port is tried again on
// the watch's clock until its device is back.
TEST_F(PortRecoveryTest, ASilentLineSleepsAndTheGreetingAndTheRetryStillRun) {
    const std::string link = folder + "/board";
    auto first = std::make_unique<LinePty>();
    PointLink(link, first->path);
    WriteSettings("", link);
    CreateWindows();
    WaitForWaiting();
    int calls = 0;
    const TIdleEvent poll = Application->OnIdle;
    Application->OnIdle = [&](TObject* sender, bool& done) {
        ++calls;
        poll(sender, done);
    };
    auto count = [this](const std::string& line) {
        const auto lines = MemoLines();
        return std::count(lines.begin(), lines.end(), line);
    };

    // A read bound taken as the loop's pace would call the poll about ten times here.
    // What may call it: the start of the wait, a late repaint, and the text caret's
    // blinks, twice a second on a coarse timer (each of the two timers may run 5 %
    // late or early), so two or three of them.
    RunFor(1000);
    EXPECT_LE(calls, 5);

    ASSERT_EQ(write(first->master, "Ok\n", 3), 3);
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.HandshakeStep == hsWaitAnswer; }));
    unsigned char esc = 0;
    ASSERT_EQ(read(first->master, &esc, 1), 1);
    EXPECT_EQ(esc, 27);
    const std::string answer = "q" + IdentificationReplies;
    ASSERT_EQ(write(first->master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }));

    const std::string lost = "Port COM2 (" + link + ") lost. Looking for it...";
    const std::string back = "Port COM2 (" + link + ") is back.";
    PointLink(link, folder + "/gone");
    first->HangUp();
    ASSERT_TRUE(RunUntil([&] { return count(lost) == 1; }));
    // While the port is lost the poll runs for the watch's tries, not more often.
    calls = 0;
    RunFor(1100);
    EXPECT_LE(calls, 1100 / static_cast<int>(PortWatch::RetryMs) + 2);
    LinePty second;
    PointLink(link, second.path);
    ASSERT_TRUE(RunUntil([&] { return count(back) == 1; }));
    EXPECT_TRUE(TargetPort.IsOpen());
    ASSERT_EQ(write(second.master, "hi", 2), 2);
    ASSERT_TRUE(RunUntil([this] { return MemoLines().back() == "hi"; }));
}

TEST_F(PortRecoveryTest, APortThatClosesByTheProgramsOwnHandIsNotReported) {
    CreateWindows();
    WaitForWaiting();
    Form1->Button4->Click();
    const auto before = MemoLines();
    TargetPort.Close();
    RunFor(2 * 500);
    EXPECT_FALSE(TargetPort.IsOpen());
    EXPECT_EQ(MemoLines(), before);
}

}  // namespace
