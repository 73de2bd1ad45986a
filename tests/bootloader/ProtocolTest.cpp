// The command protocol on a real pty: the program's port on the slave side, a
// scripted far end on the master that answers and records the exact bytes.
#include "BootTestSupport.h"

#include <gtest/gtest.h>

using namespace boottest;

namespace {

// Gives a test a bootloader wired to a fresh pty. The member order matters: link holds port,
// events holds report and boot holds link and events, so what is referred to must be declared
// first. The constructor body runs after the members are built, so the port is opened only then.
struct PortLine {
    PortLine() {
        port.SetPortName(pty.SlavePath());
        port.Open();
    }
    Pty pty;
    CommPort port;
    bool stop = false;  // the front end's answer to whether the program is asked to end
    // The lambda reads stop through this when it is called, so a test may set the flag after
    // construction and it still takes effect.
    CommPortLink link{port, [this] { return stop; }};
    RecordingReport report;
    ViewEvents events{report};
    Bootloader boot{link, events};
};

// Answers every ESC with `prompt`, and a frame's last byte with `after`.
ScriptedPeer::Respond AnswerEsc(Bytes prompt, Bytes after = {}) {
    // -1 means no frame is under way; from an ESC on it counts the frame's bytes. For 27, 'B',
    // 0x00, 0x44, 0x00 it goes 0, 1, 2, 3, 4, and at 4 the peer sends `after`. It sits behind a
    // shared pointer so that the non-mutable lambda can change it and copies share one count.
    auto count = std::make_shared<int>(-1);
    return [prompt, after, count](ScriptedPeer& peer, unsigned char byte) {
        if (*count >= 0 && ++*count == 4) {
            // The fourth byte is tested first, so a frame may end in 27 without being prompted
            // again. A 27 earlier in a frame would restart the count, so test frames must not hold
            // one there.
            peer.Send(after);
            *count = -1;
        } else if (byte == Wire::Esc) {
            peer.Send(prompt);
            *count = 0;
        }
    };
}

// Compared with the whole memo, so a second message would fail the test as much as a missing one.
const std::vector<std::string> DoesNotRespond{"Transfer failed - Pic does not respond"};

}  // namespace

TEST(SpeedDivisor, EverySpeedOfTheSettings) {
    struct Case {
        int speed, divisor, high, low;
    };
    // The divisors fit 8,000,000 / speed, cut to a whole number, less 1: 115200 gives 69 - 1 = 68.
    // Rounding up instead would turn 6665 into 6666 for 1200.
    for (const Case c : {Case{1200, 6665, 0x1A, 0x09}, Case{2400, 3332, 0x0D, 0x04}, Case{4800, 1665, 0x06, 0x81},
                         Case{9600, 832, 0x03, 0x40}, Case{19200, 415, 0x01, 0x9F}, Case{38400, 207, 0x00, 0xCF},
                         Case{57600, 137, 0x00, 0x89}, Case{115200, 68, 0x00, 0x44}}) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(SpeedDivisor(c.speed), c.divisor);
        // The two halves are what a 'B' frame carries, high byte first: 0x1A and 0x09 make 26 *
        // 256 + 9 = 6665.
        EXPECT_EQ(SpeedDivisor(c.speed) >> 8, c.high);
        EXPECT_EQ(SpeedDivisor(c.speed) & 255, c.low);
    }
}

TEST(SendCommand, FrameGoesOutAfterThePrompt) {
    struct Case {
        int letter, value, last;
        Bytes wire;
    };
    for (const Case& c : {Case{'B', SpeedDivisor(115200), 0, {27, 'B', 0x00, 0x44, 0x00}},
                          Case{'B', SpeedDivisor(1200), 0, {27, 'B', 0x1A, 0x09, 0x00}},
                          Case{'Y', 0x1234, 0, {27, 'Y', 0x12, 0x34, 0x00}},
                          Case{'T', 0xFFFE, 0x102, {27, 'T', 0xFF, 0xFE, 0x02}}}) {
        SCOPED_TRACE(c.letter);
        PortLine line;
        ScriptedPeer peer(line.pty.Master(), AnswerEsc({'z'}));
        EXPECT_TRUE(line.boot.SendCommand(c.letter, c.value, c.last));
        EXPECT_EQ(peer.Received(c.wire.size()), c.wire);
        EXPECT_EQ(line.boot.LastFailure(), BootFailure::None);
        EXPECT_TRUE(line.report.events.empty());
    }
}

TEST(SendCommand, WrongPromptEndsWithoutAWordAndSendsNothingMore) {
    PortLine line;
    ScriptedPeer peer(line.pty.Master(), AnswerEsc({'x'}));
    EXPECT_FALSE(line.boot.SendCommand('Y', 0x0800, 0));
    EXPECT_EQ(line.boot.LastFailure(), BootFailure::WrongPrompt);
    // The refused byte stays readable, and with no message reported it is the caller's way to
    // learn what came instead of 'z'.
    EXPECT_EQ(line.boot.LastByte(), 'x');
    EXPECT_EQ(peer.Received(1), Bytes{27});
    EXPECT_TRUE(line.report.events.empty());
}

TEST(SendCommand, SilenceIsReportedOnceAndTheFrameNeverSent) {
    PortLine line;
    // This peer takes bytes in but never answers, so the wait for the prompt has to run out by
    // itself.
    ScriptedPeer peer(line.pty.Master(), [](ScriptedPeer&, unsigned char) {});
    EXPECT_FALSE(line.boot.SendCommand('Y', 0x0800, 0));
    EXPECT_EQ(line.boot.LastFailure(), BootFailure::Silence);
    EXPECT_EQ(line.report.Memo(), DoesNotRespond);
    EXPECT_EQ(peer.Received(), Bytes{27});
}

// A stop request ends the wait for a silent far end at its first empty read, as
// Stopped, which is told once: a clean-up's wait after it ends the same way unsaid.
TEST(StopRequest, EndsEachWaitForASilentLineAndIsToldOnce) {
    struct Case {
        const char* wait;
        std::function<bool(Bootloader&)> exchange;
    };
    const Case cases[] = {
        {"a command's prompt", [](Bootloader& boot) { return boot.SendCommand('Y', 0x0800, 0); }},
        {"a diagnostic's prompt", [](Bootloader& boot) { return SendDiagnostic(boot, Wire::ReadBack); }},
        {"a reply", [](Bootloader& boot) { return boot.WaitReply() >= 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        PortLine line;
        ScriptedPeer peer(line.pty.Master(), [](ScriptedPeer&, unsigned char) {});
        line.stop = true;
        EXPECT_FALSE(c.exchange(line.boot));
        EXPECT_EQ(line.boot.LastFailure(), BootFailure::Stopped);
        // Stands for the clean-up after a stopped transfer. It fails as Stopped too, yet the memo
        // below still holds one line.
        EXPECT_FALSE(line.boot.Command(Wire::SetSpeed, SpeedDivisor(1200), 0));
        EXPECT_EQ(line.boot.LastFailure(), BootFailure::Stopped);
        EXPECT_EQ(line.report.Memo(), std::vector<std::string>{"Transfer failed - stopped"});
    }
}

TEST(SendCommand, ClosedPortFailsAtOnceWithTheSameMessage) {
    PortLine line;
    line.port.Close();
    EXPECT_FALSE(line.boot.SendCommand('Y', 0x0800, 0));
    EXPECT_EQ(line.boot.LastFailure(), BootFailure::Silence);
    EXPECT_EQ(line.report.Memo(), DoesNotRespond);
    // No scripted peer reads the master here, so the test itself looks there for stray bytes.
    EXPECT_TRUE(line.pty.ReadAvailable().empty());
}

TEST(Command, CompletionMustBeTheLetterInLowerCase) {
    struct Case {
        const char* name;
        Bytes after;  // acknowledgement and completion
        bool ok;
        BootFailure failure;
        int lastByte;
    };
    // The first byte of `after` is taken whatever it is, even 0x00; only the second is checked.
    // Hence 'B', 'B' fails on its second byte, and LastByte is -1 when nothing was refused.
    for (const Case& c : {Case{"right letter", {'B', 'b'}, true, BootFailure::None, -1},
                          Case{"any acknowledgement", {0x00, 'b'}, true, BootFailure::None, -1},
                          Case{"upper case", {'B', 'B'}, false, BootFailure::WrongCompletion, 'B'},
                          Case{"other letter", {'B', 'y'}, false, BootFailure::WrongCompletion, 'y'}}) {
        SCOPED_TRACE(c.name);
        PortLine line;
        ScriptedPeer peer(line.pty.Master(), AnswerEsc({'z'}, c.after));
        EXPECT_EQ(line.boot.Command('B', SpeedDivisor(19200), 0), c.ok);
        EXPECT_EQ(line.boot.LastFailure(), c.failure);
        EXPECT_EQ(line.boot.LastByte(), c.lastByte);
        EXPECT_TRUE(line.report.events.empty());
    }
}

TEST(DelayMs, WaitsPastTheRequestedMillisecond) {
    using namespace std::chrono;
    const auto ms = [] { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(); };
    const auto before = ms();
    DelayMs(100);
    // Both readings are cut to whole milliseconds, so a difference of 101 proves that more than
    // 100 ms passed: from 5.9 to 106.0 counts as 106 - 5. A wait of exactly 100 ms would show only
    // 100.
    EXPECT_GE(ms() - before, 101);
}

TEST(SendRunCommand, AnyPromptIsTakenAndTheFrameFollows) {
    PortLine line;
    // SendCommand refuses this same 'x' as WrongPrompt; the run command goes ahead regardless.
    ScriptedPeer peer(line.pty.Master(), AnswerEsc({'x'}, {'C'}));
    EXPECT_TRUE(SendRunCommand(line.boot));
    EXPECT_EQ(peer.Received(5), (Bytes{27, 'C', 0, 0, 0}));
    EXPECT_TRUE(line.report.events.empty());
}

TEST(SendRunCommand, ClosedPortSendsNothing) {
    PortLine line;
    line.port.Close();
    EXPECT_FALSE(SendRunCommand(line.boot));
    EXPECT_EQ(line.report.Memo(), DoesNotRespond);
    EXPECT_TRUE(line.pty.ReadAvailable().empty());
}

TEST(SendDiagnostic, OtherBytesAreDroppedUpToABound) {
    struct Case {
        const char* name;
        std::size_t junk;  // bytes before the prompt
        bool sent;
    };
    // The bound lies somewhere between 4000 and 4500 dropped bytes; the cases don't pin the exact
    // figure. In the flood the 'z' does come, but after the search has been given up.
    for (const Case& c : {Case{"prompt at once", 0, true}, Case{"a little text first", 5, true},
                          Case{"many bytes first", 4000, true}, Case{"a flood", 4500, false}}) {
        SCOPED_TRACE(c.name);
        PortLine line;
        Bytes answer(c.junk, 'x');
        answer.push_back('z');
        ScriptedPeer peer(line.pty.Master(), AnswerEsc(answer));
        EXPECT_EQ(SendDiagnostic(line.boot, 'T'), c.sent);
        // The caller passes only the letter; the address 0x1000 and the count 2 come from
        // SendDiagnostic. After a flood only the ESC has gone out.
        const Bytes wire = c.sent ? Bytes{27, 'T', 0x10, 0x00, 2} : Bytes{27};
        EXPECT_EQ(peer.Received(wire.size()), wire);
        EXPECT_TRUE(line.report.events.empty());
    }
}

TEST(SendDiagnostic, ClosedPortGivesUpSilently) {
    PortLine line;
    line.port.Close();
    EXPECT_FALSE(SendDiagnostic(line.boot, 'Y'));
    // Unlike SendRunCommand on a closed port, which reports that the Pic does not respond, a
    // diagnostic fails by its return value alone.
    EXPECT_TRUE(line.report.events.empty());
}
