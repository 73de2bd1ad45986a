// A port whose device goes away and comes back, as a USB adapter pulled out and
// plugged in again: the settings name a link in the test's folder that first leads
// to one pty and, after that one hangs up, to a new one with the board behind it.
#include "SessionHarness.h"

#include "serial/PortWatch.h"
#include "support/LinePty.h"

#include <termios.h>

namespace sessiontest {
namespace {

using SessionPortLost = SessionTest;

TEST_F(SessionPortLost, IsReportedOnceAndTheSessionGoesOnWhenTheDeviceIsBack) {
    const std::string link = folder + "/board";
    auto first = std::make_unique<LinePty>();
    PointLink(link, first->path);
    ASSERT_TRUE(StartWaiting(link, "[IO]\nIO_Comm_Baud=6\n"));
    ASSERT_EQ(first->Speed(), static_cast<speed_t>(B57600));

    const std::string lost = "Port COM2 (" + link + ") lost. Looking for it...";
    const std::string back = "Port COM2 (" + link + ") is back.";

    // Pulled out: the link leads nowhere before the line hangs up, so that a pty of
    // another test that takes the freed number is never reached through it.
    PointLink(link, folder + "/gone");
    first->HangUp();
    ASSERT_TRUE(PollUntil([&] { return view.Count(lost) == 1; }));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(view.Memo(), (Lines{"Wait for pic...", "", lost, ""}));
    // With no port the idle calls rest without a descriptor to wait on, each until
    // the watch's next try is due.
    PollOnce();
    EXPECT_EQ(view.waits.back().descriptor, -1);
    EXPECT_GE(view.waits.back().ms, 0);
    EXPECT_LE(view.waits.back().ms, static_cast<int>(PortWatch::RetryMs));
    EXPECT_TRUE(view.boxes.empty());

    // Plugged in again, the board behind it.
    LinePty second;
    PointLink(link, second.path);
    ASSERT_TRUE(PollUntil([&] { return view.Count(back) == 1; }));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(second.Speed(), static_cast<speed_t>(B57600));
    EXPECT_EQ(view.Memo(), (Lines{"Wait for pic...", "", lost, "", back, ""}));
    EXPECT_TRUE(view.boxes.empty());

    // The wait for the greeting went on through the loss: the board, powered up at
    // the port's speed, is greeted and identified.
    sim::BoardOptions options = BoardFor();
    options.resetRate = 57600;
    sim::Board fresh(options);
    fresh.Start(second.master);
    ASSERT_TRUE(PollUntil([&] { return session->Unit1.TargetConnected; }));
    EXPECT_EQ(view.Memo(), (Lines{"Contact !", "", ""}));
    EXPECT_EQ(view.statuses.back(), "PIC18F4520      mem=32768      boot=2048      p/e=32/64");
    EXPECT_EQ(view.Count(lost), 0);
    EXPECT_EQ(std::count(view.shown.begin(), view.shown.end(), lost), 1);
    fresh.Stop();
}

}  // namespace
}  // namespace sessiontest
