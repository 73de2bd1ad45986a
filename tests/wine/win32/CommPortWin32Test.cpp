// The Windows port under Wine, on a pty that wine_peer links as the program's COM
// port and whose far end it plays: the behaviour the POSIX port's tests check, where
// a pty behind Wine can show it.
#include "FarEnd.h"
#include "serial/CommPort.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The system's own text for an error, as LastErrorText gives it.
std::string SystemText(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result(text, n);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    return result;
}

// 0x00 to 0xFF: XON (0x11) comes before XOFF (0x13), so a line that still honoured
// them would swallow both and stay held after the XOFF.
Bytes EveryValue() {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(i));
    return all;
}

// What a program that used the port before may leave in the device: every kind of
// flow control, DSR sensitivity, error and null replacement, parity checking and
// abort on error.
void LeaveTheDeviceAsALastUserMight(const std::string& name) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fDsrSensitivity = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fErrorChar = 1;
    dcb.ErrorChar = '?';
    dcb.fNull = 1;
    dcb.fParity = 1;
    dcb.fAbortOnError = 1;
    EXPECT_TRUE(SetCommState(h, &dcb));
    CloseHandle(h);
}

class WinCommPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer.Release();
        peer.Drain();
        port.SetPortName(FarEnd::Port());
    }
    void TearDown() override { port.Close(); }

    FarEnd peer;
    CommPort port;
};

TEST_F(WinCommPortTest, OpenSwitchesOffTheFlowControlALastUserLeftOn) {
    peer.FlowOn();
    LeaveTheDeviceAsALastUserMight(FarEnd::Port());
    const LineSettings before = peer.Line();
    ASSERT_TRUE(before.ixon && before.ixoff && before.crtscts);

    ASSERT_TRUE(port.Open());
    const LineSettings after = peer.Line();
    EXPECT_FALSE(after.ixon);
    EXPECT_FALSE(after.ixoff);
    EXPECT_FALSE(after.crtscts);
}

TEST_F(WinCommPortTest, EveryByteValueCrossesBothWaysWithTheDevicesFlowControlLeftOn) {
    peer.FlowOn();
    ASSERT_TRUE(peer.Line().ixon);
    ASSERT_TRUE(port.Open());

    peer.Send(EveryValue());
    Bytes got;
    for (int i = 0; i < 256; ++i) {
        const int b = port.ReadByte();
        if (b < 0) break;
        got.push_back(static_cast<unsigned char>(b));
    }
    EXPECT_EQ(HexText(got), HexText(EveryValue()));

    // A held line would refuse every byte after 300 ms: the first refusal ends it.
    int sent = 0;
    while (sent < 255 && port.WriteByte(sent)) ++sent;
    if (sent == 255 && port.WriteByte(0x1FF)) ++sent;  // only the low 8 bits go out
    EXPECT_EQ(sent, 256);
    EXPECT_EQ(HexText(peer.Receive(256)), HexText(EveryValue()));
}

TEST_F(WinCommPortTest, SilentLineGivesMinusOneAfterAboutTheReadTimeout) {
    ASSERT_TRUE(port.Open());
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadByte(), -1);
    const long ms = MsSince(start);
    EXPECT_GE(ms, 50);
    EXPECT_LE(ms, 1000);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(WinCommPortTest, ByteThatArrivesDuringAReadIsRead) {
    ASSERT_TRUE(port.Open());
    peer.SendLater(40, {0xA5});
    int got = -1;
    for (int reads = 0; reads < 30 && got < 0; ++reads) got = port.ReadByte();
    EXPECT_EQ(got, 0xA5);
    EXPECT_EQ(port.ReadByte(), -1);
}

TEST_F(WinCommPortTest, ClosedPortDoesNothing) {
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.ReadByte(), -1);
    EXPECT_FALSE(port.WriteByte('x'));
    EXPECT_FALSE(port.PurgeReceive());
    EXPECT_FALSE(port.RaiseDtr());
    EXPECT_FALSE(port.LowerRts());
    port.Close();
    EXPECT_TRUE(peer.Receive(1, 100).empty());
}

TEST_F(WinCommPortTest, OpenOnOpenPortKeepsTheDevice) {
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.Open());
    peer.Send({'k'});
    EXPECT_EQ(port.ReadByte(), 'k');
}

TEST_F(WinCommPortTest, MissingDeviceDoesNotOpenAndGivesTheSystemsText) {
    port.SetPortName(FarEnd::MissingPort());
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastErrorText(), SystemText(ERROR_FILE_NOT_FOUND));
    port.SetPortName(FarEnd::Port());
    EXPECT_TRUE(port.Open());
}

TEST_F(WinCommPortTest, RateSetWhileClosedIsTheLineRateAfterOpen) {
    EXPECT_TRUE(port.SetBaudRate(57600));
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(peer.Line().rate, 57600);
    EXPECT_TRUE(port.SetBaudRate(9600));
    EXPECT_EQ(peer.Line().rate, 9600);
    port.Close();
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(peer.Line().rate, 9600);
}

TEST_F(WinCommPortTest, EveryRateOfTheSettingsReachesTheLine) {
    ASSERT_TRUE(port.Open());
    for (int rate : PortRates) {
        SCOPED_TRACE(rate);
        EXPECT_TRUE(port.SetBaudRate(rate));
        EXPECT_EQ(peer.Line().rate, rate);
    }
}

TEST_F(WinCommPortTest, OtherRatesAreRefusedAndTheOldOneStays) {
    ASSERT_TRUE(port.SetBaudRate(19200));
    for (int rate : {0, -9600, 300, 1201, 230400}) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(port.SetBaudRate(rate));
        EXPECT_EQ(port.GetBaudRate(), 19200);
    }
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.SetBaudRate(230400));
    EXPECT_EQ(peer.Line().rate, 19200);
    EXPECT_EQ(port.GetBaudRate(), 19200);
}

TEST_F(WinCommPortTest, PurgeReceiveDropsWhatWasNotRead) {
    ASSERT_TRUE(port.Open());
    peer.Send({'a', 'b', 'c'});
    ASSERT_EQ(port.ReadByte(), 'a');
    EXPECT_TRUE(port.PurgeReceive());
    EXPECT_EQ(port.ReadByte(), -1);
    peer.Send({'d'});
    EXPECT_EQ(port.ReadByte(), 'd');
}

TEST_F(WinCommPortTest, ModemLinesOnAPtyDoNotDisturbThePort) {
    // A pty has no modem lines; the port goes on, with RTS kept off for the next open.
    port.LowerRts();
    ASSERT_TRUE(port.Open());
    port.RaiseDtr();
    port.LowerRts();
    port.Close();
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.WriteByte('z'));
    EXPECT_EQ(peer.Receive(1), Bytes{'z'});
}

TEST_F(WinCommPortTest, HeldLineGivesUpWritingAfterTheWriteTimeout) {
    ASSERT_TRUE(port.Open());
    peer.Hold();
    const auto start = Clock::now();
    EXPECT_FALSE(port.WriteByte('w'));
    const long ms = MsSince(start);
    EXPECT_GE(ms, 150);
    EXPECT_LE(ms, 2000);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.LastErrorText(), SystemText(ERROR_TIMEOUT));

    // The byte that was reported unsent never goes out; the next one does.
    peer.Release();
    EXPECT_TRUE(port.WriteByte('v'));
    EXPECT_EQ(peer.Receive(2, 300), Bytes{'v'});
}

// What an event loop waits on between two reads: the event is set by the next
// byte, also after a purge and a new speed, which end the port's pending wait.
TEST_F(WinCommPortTest, SilentLineIsNotReadyUntilTheNextByteSetsItsEvent) {
    EXPECT_EQ(port.ReadWaitHandle(), -1);
    ASSERT_TRUE(port.Open());
    for (const char* step : {"open", "purge", "speed"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "purge") {
            EXPECT_TRUE(port.PurgeReceive());
        }
        if (std::string(step) == "speed") {
            EXPECT_TRUE(port.SetBaudRate(9600));
        }
        EXPECT_FALSE(port.ReadReady());
        HANDLE event = reinterpret_cast<HANDLE>(port.ReadWaitHandle());
        EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
        // The event is also set by the pending read's time-out, after which
        // ReadReady starts the next read.
        peer.SendLater(150, {'x'});
        const auto start = Clock::now();
        while (!port.ReadReady() && MsSince(start) < 3000) EXPECT_EQ(WaitForSingleObject(event, 3000), WAIT_OBJECT_0);
        EXPECT_EQ(port.ReadByte(), 'x');
        EXPECT_TRUE(port.IsOpen());
    }
}

// A read that ends the pending one-byte read before a byte came gives no byte: not
// the byte of the pending read before it, which the wait's bookkeeping still knows
// of. A byte handed out twice would show as a line end repeated in the terminal.
TEST_F(WinCommPortTest, AReadThatEndsThePendingWaitGivesNoEarlierByteAgain) {
    ASSERT_TRUE(port.Open());
    for (const unsigned char byte : Bytes{'\n', 'q', 0xFF}) {
        SCOPED_TRACE(static_cast<int>(byte));
        EXPECT_FALSE(port.ReadReady());
        peer.Send({byte});
        HANDLE event = reinterpret_cast<HANDLE>(port.ReadWaitHandle());
        const auto start = Clock::now();
        while (!port.ReadReady() && MsSince(start) < 3000) WaitForSingleObject(event, 3000);
        EXPECT_EQ(port.ReadByte(), byte);
        // The next wait is pending; a read ends it with nothing there.
        EXPECT_FALSE(port.ReadReady());
        EXPECT_EQ(port.ReadByte(), -1);
        EXPECT_EQ(port.ReadByte(), -1);
        EXPECT_TRUE(port.IsOpen());
    }
}

// On a silent line the event comes with the pending read's time-out, about every
// 100 ms: a loop that waits on it rests rather than spins.
TEST_F(WinCommPortTest, SilentLineSetsItsEventOnlyAtTheReadTimeOut) {
    ASSERT_TRUE(port.Open());
    int wakes = 0;
    const auto start = Clock::now();
    while (MsSince(start) < 500) {
        EXPECT_FALSE(port.ReadReady());
        WaitForSingleObject(reinterpret_cast<HANDLE>(port.ReadWaitHandle()), 1000);
        ++wakes;
    }
    EXPECT_LE(wakes, 12);
    EXPECT_TRUE(port.IsOpen());
}

// Bytes that wait are taken in reads of many at once and come out in order.
TEST_F(WinCommPortTest, ManyWaitingBytesComeOutInOrder) {
    ASSERT_TRUE(port.Open());
    Bytes sent;
    for (int i = 0; i < 10000; ++i) sent.push_back(static_cast<unsigned char>(i % 251));
    peer.SendLater(0, sent);
    Bytes got;
    const auto start = Clock::now();
    while (got.size() < sent.size() && MsSince(start) < 10000) {
        if (!port.ReadReady()) {
            WaitForSingleObject(reinterpret_cast<HANDLE>(port.ReadWaitHandle()), 100);
            continue;
        }
        const int b = port.ReadByte();
        if (b >= 0) got.push_back(static_cast<unsigned char>(b));
    }
    EXPECT_EQ(HexText(got), HexText(sent));
}

// A line that goes away is noticed by the readiness check, which a silent but
// hung-up line would otherwise pass with reads of nothing at once; the port closes
// itself, and opens again once the line is back.
TEST_F(WinCommPortTest, AVanishedLineClosesThePortAndItOpensWhenTheLineIsBack) {
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.ReadReady());
    peer.Vanish();
    const auto start = Clock::now();
    while (!port.ReadReady() && MsSince(start) < 2000)
        WaitForSingleObject(reinterpret_cast<HANDLE>(port.ReadWaitHandle()), 100);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Lost());
    EXPECT_EQ(port.ReadByte(), -1);
    EXPECT_FALSE(port.Open());
    peer.Return();
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.Lost());
    EXPECT_TRUE(port.WriteByte('b'));
    EXPECT_EQ(peer.Receive(1), Bytes{'b'});
}

}  // namespace
