#include "serial/PortWatch.h"
#include "support/LinePty.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The link moves in one step, as a device node that udev replaces: a reader never
// finds it missing between two names.
class PortWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-watch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        link = folder + "/board";
        PointLink(link, first.path);
        SetPortDevices({{"COM2", link}});
        port.SetPortName("COM2");
        ASSERT_TRUE(port.SetBaudRate(57600));
        ASSERT_TRUE(port.Open());
    }
    void TearDown() override {
        port.Close();
        SetPortDevices({});
        fs::remove_all(folder);
    }

    // The device goes away: the link leads nowhere first, so that no other pty that
    // takes the freed number is ever reached through it, then the line hangs up and
    // the port notices at its next read.
    void PullOut() {
        PointLink(link, folder + "/gone");
        first.HangUp();
        port.ReadByte();
    }

    std::string folder;
    std::string link;
    LinePty first;
    CommPort port;
    PortWatch watch;
};

TEST_F(PortWatchTest, ALostPortIsReportedOnceAndOpensAgainWhenItsDeviceIsBack) {
    // Near the end of the millisecond clock, so that the tries go on across its wrap.
    std::uint32_t now = 0xFFFFFF00u;
    EXPECT_EQ(watch.Check(port, now), PortWatch::Event::None);
    PullOut();
    ASSERT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Lost());

    EXPECT_EQ(watch.Check(port, now), PortWatch::Event::Lost);
    EXPECT_TRUE(watch.Looking());
    // Still gone: no second report, however often it is asked, and tries that fail.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(watch.Check(port, now + i * PortWatch::RetryMs / 2), PortWatch::Event::None);
    now += 3 * PortWatch::RetryMs;
    EXPECT_FALSE(port.IsOpen());

    LinePty second;
    PointLink(link, second.path);
    // The last try was at `now`; the next one is not due before RetryMs have passed.
    EXPECT_EQ(watch.Check(port, now + PortWatch::RetryMs - 1), PortWatch::Event::None);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(watch.Check(port, now + PortWatch::RetryMs), PortWatch::Event::Back);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_FALSE(port.Lost());
    EXPECT_FALSE(watch.Looking());
    EXPECT_EQ(second.Speed(), B57600);
    EXPECT_EQ(watch.Check(port, now + 2 * PortWatch::RetryMs), PortWatch::Event::None);

    // The reopened line carries bytes.
    ASSERT_EQ(write(second.master, "A", 1), 1);
    EXPECT_EQ(port.ReadByte(), 'A');
}

TEST_F(PortWatchTest, APortItsOwnerClosedIsNotLookedFor) {
    port.Close();
    EXPECT_FALSE(port.Lost());
    EXPECT_EQ(watch.Check(port, 0), PortWatch::Event::None);
    EXPECT_EQ(watch.Check(port, 10 * PortWatch::RetryMs), PortWatch::Event::None);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(PortWatchTest, LookingEndsWhenTheNameIsGivenAnotherDevice) {
    PullOut();
    ASSERT_EQ(watch.Check(port, 0), PortWatch::Event::Lost);
    SetPortDevices({{"COM2", folder + "/elsewhere"}});
    EXPECT_EQ(watch.Check(port, PortWatch::RetryMs), PortWatch::Event::None);
    EXPECT_FALSE(watch.Looking());
    // Even with the old device back, nothing opens it.
    LinePty second;
    PointLink(link, second.path);
    SetPortDevices({{"COM2", link}});
    EXPECT_EQ(watch.Check(port, 5 * PortWatch::RetryMs), PortWatch::Event::None);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(PortWatchTest, LookingEndsWhenSomethingElseOpenedThePort) {
    PullOut();
    ASSERT_EQ(watch.Check(port, 0), PortWatch::Event::Lost);
    LinePty second;
    PointLink(link, second.path);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(watch.Check(port, 1), PortWatch::Event::None);
    EXPECT_FALSE(watch.Looking());
}

// What the port says of itself: lost only after its device failed, and only until
// it is closed or opened.
TEST_F(PortWatchTest, ThePortIsLostFromTheFailureToTheNextCloseOrOpen) {
    PullOut();
    EXPECT_TRUE(port.Lost());
    EXPECT_FALSE(port.Open());
    EXPECT_TRUE(port.Lost()) << "a failed open leaves it lost";
    port.Close();
    EXPECT_FALSE(port.Lost());

    LinePty second;
    PointLink(link, second.path);
    ASSERT_TRUE(port.Open());
    second.HangUp();
    port.ReadByte();
    EXPECT_TRUE(port.Lost());
    LinePty third;
    PointLink(link, third.path);
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.Lost());
}

}  // namespace
