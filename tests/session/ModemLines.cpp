// How often the session sets the modem lines. The idle poll keeps DTR on and RTS
// off, but on a USB adapter every setting is a control transfer that costs more
// than a byte's time at 115200 baud: the lines are set after the open and after a
// speed change, and not again while they stay so. The stand-in for a pty's modem
// lines is linked in and counts every setting.
#include "SessionHarness.h"

#include "support/Pty.h"

extern "C" long QuorvelModemLineCalls();

namespace sessiontest {
namespace {

using SessionModemLines = SessionTest;

TEST_F(SessionModemLines, AreSetOnceAfterTheOpenAndAfterASpeedChange) {
    Pty pty;
    StartSession(pty.SlavePath());
    long calls = QuorvelModemLineCalls();
    const auto added = [&] {
        const long now = QuorvelModemLineCalls();
        return now - std::exchange(calls, now);
    };
    PollOnce();
    ASSERT_TRUE(port.IsOpen());
    // The open sets both lines as the port last had them (RTS on for a port never
    // opened), and the poll then lowers RTS.
    EXPECT_EQ(added(), 3);

    // A burst of bytes, taken by many idle calls.
    const std::string text(400, 'x');
    ASSERT_EQ(write(pty.Master(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_TRUE(PollUntil([&] { return port.IsOpen() && !port.ReadReady(); }, 20s));
    EXPECT_EQ(added(), 0);

    // A new speed may drop an adapter's lines: the next idle call sets them again.
    ASSERT_TRUE(port.SetBaudRate(2400));
    PollOnce();
    PollOnce();
    EXPECT_EQ(added(), 2);

    // A port opened again sets them as they were, and the poll leaves them so.
    port.Close();
    ASSERT_TRUE(port.Open());
    PollOnce();
    EXPECT_EQ(added(), 2);
}

}  // namespace
}  // namespace sessiontest
