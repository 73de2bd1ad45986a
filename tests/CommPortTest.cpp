// The POSIX port against a real pseudo-terminal; the test is the far end on the master.
#include "serial/CommPort.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

// Drives a CommPort on the slave side of a pseudo-terminal while the test plays the far end
// through Pty, then checks the bytes, waiting times, line settings and error texts. The fixture
// names the slave device but leaves the port closed, so a test can also look at what holds before
// Open. The hang-up test makes its own pair with openpty because it has to close the master
// itself. The PortDevices tests work on a name map that outlives a single port, so they empty it
// again before they end.
long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Whether the tty is in exclusive mode: others get EBUSY, and root, whom the mode
// lets in, can ask.
bool Exclusive(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Any other failure to open, such as a missing path, counts as not exclusive.
    if (fd < 0) return errno == EBUSY;
    int exclusive = 0;
    const bool asked = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    close(fd);
    return asked && exclusive != 0;
}

class CommPortTest : public ::testing::Test {
protected:
    void SetUp() override { port.SetPortName(pty.SlavePath()); }

    // Declared before the port and so destroyed after it: the device still exists while the port
    // shuts down.
    Pty pty;
    CommPort port;
};

TEST_F(CommPortTest, ReadsEveryByteValueUnchanged) {
    // All 256 values: in raw mode no byte is a line end, a signal or flow control.
    std::vector<unsigned char> all;
    // 255 goes first because, taken as a signed char, it would be -1, the value ReadByte gives for
    // silence.
    for (int i = 255; i >= 0; --i) all.push_back(static_cast<unsigned char>(i));
    ASSERT_TRUE(port.Open());
    // Sent after Open, since the tty handles input by the settings in force when it arrives.
    pty.Write(all);
    // Stops at the first wrong byte; going on after a lost one would end in a read timeout.
    for (int expected = 255; expected >= 0; --expected) ASSERT_EQ(port.ReadByte(), expected);
}

TEST_F(CommPortTest, SilentLineGivesMinusOneAfterAboutTheReadTimeout) {
    ASSERT_TRUE(port.Open());
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadByte(), -1);
    const long ms = MsSince(start);
    // The lower bound shows that the read really waited; the upper one leaves room for a busy
    // machine.
    EXPECT_GE(ms, 50);
    EXPECT_LE(ms, 1000);
    // Silence and a hang-up both read as -1; only IsOpen tells them apart.
    EXPECT_TRUE(port.IsOpen());
}

// What an event loop waits on between two reads: the descriptor, and whether a
// read would return at once, also for the bytes the port has read ahead.
TEST_F(CommPortTest, ReadReadyTellsWhetherAReadWouldWait) {
    EXPECT_EQ(port.Descriptor(), -1);
    EXPECT_TRUE(port.ReadReady());  // a closed port answers at once
    ASSERT_TRUE(port.Open());
    EXPECT_GE(port.Descriptor(), 0);
    EXPECT_FALSE(port.ReadReady());
    pty.Write("ab");
    // Waits up to two seconds for the bytes to cross to the slave, as ReadReady asked too early
    // could rightly say no.
    pollfd p{port.Descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_TRUE(port.ReadReady());
    EXPECT_EQ(port.ReadByte(), 'a');
    // The 'b' may now sit in the port's own buffer, where a poll of the descriptor would not see
    // it.
    EXPECT_TRUE(port.ReadReady());
    EXPECT_EQ(port.ReadByte(), 'b');
    EXPECT_FALSE(port.ReadReady());
}

TEST_F(CommPortTest, ClosedPortDoesNothing) {
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.ReadByte(), -1);
    EXPECT_FALSE(port.WriteByte('x'));
    EXPECT_FALSE(port.PurgeReceive());
    EXPECT_FALSE(port.RaiseDtr());
    EXPECT_FALSE(port.LowerRts());
    // Closing a port that was never opened is allowed. The empty read after it shows that the
    // refused 'x' went nowhere.
    port.Close();
    EXPECT_TRUE(pty.ReadAll(std::chrono::milliseconds(50)).empty());
}

TEST_F(CommPortTest, HeldDeviceOpensOnceReleased) {
    CommPort other;
    other.SetPortName(pty.SlavePath());
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(other.Open());
    EXPECT_FALSE(other.IsOpen());
    // The kernel lets root open a tty in exclusive mode, so under root this refusal needs a check
    // by Open itself.
    EXPECT_EQ(other.LastErrorText(), std::strerror(EBUSY));
    EXPECT_TRUE(Exclusive(pty.SlavePath()));
    port.Close();
    // The mode belongs to the tty, not to a descriptor, and the master keeps this tty alive, so
    // Close has to lift it.
    EXPECT_FALSE(Exclusive(pty.SlavePath()));
    EXPECT_TRUE(other.Open());
}

TEST_F(CommPortTest, OpenOnOpenPortKeepsTheDevice) {
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.Open());
    pty.Write("k");
    EXPECT_EQ(port.ReadByte(), 'k');
}

TEST_F(CommPortTest, MissingDeviceDoesNotOpenAndSaysWhy) {
    port.SetPortName("/dev/quorvel-no-such-port");
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastErrorText(), std::strerror(ENOENT));
}

// A rate set on a closed port is kept for Open; on an open port it reaches the line at once. The
// last rate also survives Close: after 57600 and then 9600, the second Open gives 9600.
TEST_F(CommPortTest, RateSetWhileClosedIsTheLineRateAfterOpen) {
    EXPECT_TRUE(port.SetBaudRate(57600));
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(pty.SlaveBaudRate(), 57600);
    EXPECT_TRUE(port.SetBaudRate(9600));
    EXPECT_EQ(pty.SlaveBaudRate(), 9600);
    port.Close();
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(pty.SlaveBaudRate(), 9600);
}

TEST_F(CommPortTest, OtherRatesAreRefusedAndTheOldOneStays) {
    ASSERT_TRUE(port.SetBaudRate(19200));
    // 300 and 230400 are rates termios knows, so their refusal comes from the port's own choice of
    // rates.
    for (int rate : {0, -9600, 300, 1201, 230400}) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(port.SetBaudRate(rate));
        EXPECT_EQ(port.GetBaudRate(), 19200);
    }
    ASSERT_TRUE(port.Open());
    // With the port open, a refusal must leave both the line and the remembered rate alone.
    EXPECT_FALSE(port.SetBaudRate(230400));
    EXPECT_EQ(pty.SlaveBaudRate(), 19200);
    EXPECT_EQ(port.GetBaudRate(), 19200);
}

TEST_F(CommPortTest, OpenSetsRawEightBitsNoParityNoFlowControl) {
    // Spoil the line first: the slave's settings are set through the master.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.Master(), &t), 0);
    // Asks for the opposite of what is checked after Open. CSIZE masks a field of several bits, so
    // it is cleared before CS7 goes in.
    t.c_cflag = (t.c_cflag & ~(CSIZE | CLOCAL)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    t.c_iflag |= IXON | IXOFF | ICRNL;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(pty.Master(), TCSANOW, &t), 0);

    ASSERT_TRUE(port.Open());
    ASSERT_EQ(tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // ONLCR is not checked, as it has no effect once OPOST is off.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(CommPortTest, WrittenBytesReachTheFarEndAsTheyAre) {
    ASSERT_TRUE(port.Open());
    // Only the low eight bits are sent, so 0x1FF arrives as 0xFF. Output processing could turn
    // '\n' into two bytes, and 0x11 is the XON character.
    for (int value : {int('\n'), int('\r'), 0x00, 0x11, 0x1FF}) EXPECT_TRUE(port.WriteByte(value));
    EXPECT_EQ(pty.ReadAll(), (std::vector<unsigned char>{'\n', '\r', 0x00, 0x11, 0xFF}));
}

TEST_F(CommPortTest, PurgeReceiveDropsWhatWasNotRead) {
    ASSERT_TRUE(port.Open());
    pty.Write("abc");
    ASSERT_EQ(port.ReadByte(), 'a');
    // Reading 'a' may have pulled "bc" into the port's buffer, so the purge has to empty that as
    // well as the tty's queue.
    EXPECT_TRUE(port.PurgeReceive());
    EXPECT_EQ(port.ReadByte(), -1);
    pty.Write("d");
    EXPECT_EQ(port.ReadByte(), 'd');
}

TEST_F(CommPortTest, ModemLinesOnAPtyDoNotDisturbThePort) {
    // The refusal of the pty keeps the text of the last real failure.
    port.SetPortName("/dev/quorvel-no-such-port");
    ASSERT_FALSE(port.Open());
    port.SetPortName(pty.SlavePath());
    // Refused, as the port is closed. Neither this nor the successful Open may clear the error
    // text left by the missing device.
    port.LowerRts();
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.RaiseDtr());
    EXPECT_FALSE(port.LowerRts());
    EXPECT_EQ(port.LastErrorText(), std::strerror(ENOENT));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.WriteByte('z'));
    EXPECT_EQ(pty.ReadAll(), std::vector<unsigned char>{'z'});
}

TEST_F(CommPortTest, FullLineGivesUpWritingAfterTheWriteTimeout) {
    // The far end reads nothing, so the line fills up and a write has to wait.
    ASSERT_TRUE(port.Open());
    long lastMs = 0;
    bool refused = false;
    // The count only keeps the loop finite should no write ever be refused.
    for (int i = 0; i < 1000000 && !refused; ++i) {
        const auto start = Clock::now();
        refused = !port.WriteByte('w');
        // Overwritten in each round, so it ends up as the duration of the refused write alone.
        lastMs = MsSince(start);
    }
    ASSERT_TRUE(refused);
    EXPECT_GE(lastMs, 150);
    EXPECT_LE(lastMs, 2000);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.LastErrorText(), std::strerror(ETIMEDOUT));
}

struct HangUpCase {
    const char* what;
    std::function<void(CommPort&)> use;
};

TEST(CommPortHangUp, VanishedDeviceClosesThePort) {
    for (const HangUpCase& c : {
             HangUpCase{"read", [](CommPort& p) { EXPECT_EQ(p.ReadByte(), -1); }},
             HangUpCase{"write", [](CommPort& p) { EXPECT_FALSE(p.WriteByte('x')); }},
         }) {
        SCOPED_TRACE(c.what);
        int master = -1, slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        CommPort port;
        port.SetPortName(name);
        ASSERT_TRUE(port.Open());
        close(slave);
        close(master);  // the slave side hangs up
        // Nobody calls Close: the port has to notice the hang-up in this one read or write and
        // close itself.
        c.use(port);
        EXPECT_FALSE(port.IsOpen());
    }
}

struct DeviceCase {
    const char* name;
    const char* device;
};

TEST(PortDevices, NamesMapToDevices) {
    // Names match in any case, so "com2" serves COM2. An empty device counts as no entry: COM4
    // falls back to its number less one, /dev/ttyS3. COM0 and COMX are not port names and come
    // back unchanged, as a path does.
    SetPortDevices({{"com2", "/dev/ttyUSB0"}, {"COM4", ""}});
    for (DeviceCase c : std::initializer_list<DeviceCase>{
             {"COM1", "/dev/ttyS0"},
             {"COM8", "/dev/ttyS7"},
             {"COM2", "/dev/ttyUSB0"},
             {"COM4", "/dev/ttyS3"},
             {"/dev/ttyACM0", "/dev/ttyACM0"},
             {"COM0", "COM0"},
             {"COMX", "COMX"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortDevice(c.name), c.device);
    }
    SetPortDevices({});
    EXPECT_EQ(PortDevice("COM2"), "/dev/ttyS1");
}

TEST(PortDevices, MappedNameOpensItsDevice) {
    Pty pty;
    SetPortDevices({{"COM5", pty.SlavePath()}});
    CommPort port;
    port.SetPortName("COM5");
    EXPECT_TRUE(port.Open());
    // The slave path dies with this test, so its entry must not stay for later ones.
    SetPortDevices({});
}

}  // namespace
