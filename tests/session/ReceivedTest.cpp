// The one place where the board's bytes are handed on besides the text area: a
// consumer that joins the session gets every byte the terminal takes, in order,
// the 0s among them, each with the time it was read, once per idle call; the
// greeting's bytes are not among them. On a real pty whose far end the test plays.
#include "SessionHarness.h"

#include "support/Pty.h"

namespace sessiontest {
namespace {

struct Recorder : ReceivedConsumer {
    std::vector<std::uint8_t> bytes;
    std::vector<ReceiveTime> times;
    int pieces = 0;
    void TakeReceived(const ReceivedPiece& piece) override {
        bytes.insert(bytes.end(), piece.bytes, piece.bytes + piece.count);
        times.insert(times.end(), piece.times, piece.times + piece.count);
        ++pieces;
    }
};

using SessionReceived = SessionTest;

TEST_F(SessionReceived, EveryConsumerGetsTheTerminalsBytesWithTheirReadTimes) {
    Pty pty;
    ASSERT_TRUE(StartWaiting(pty.SlavePath()));
    Recorder first, second;
    session->JoinReceived(&first);
    session->JoinReceived(&second);
    // While the greeting is awaited, nothing is handed on.
    pty.Write("Ok");
    ASSERT_TRUE(PollUntil([&] { return session->Unit1.HandshakeStep == hsWaitLineEnd; }, 10s));
    EXPECT_TRUE(first.bytes.empty());
    session->StopWaiting();

    const std::vector<std::uint8_t> sent = {'a', 0, 17, 0x80, 0x01, '\n', 'b'};
    const auto before = std::chrono::system_clock::now();
    pty.Write(std::vector<unsigned char>(sent.begin(), sent.end()));
    ASSERT_TRUE(PollUntil([&] { return first.bytes.size() == sent.size(); }, 10s));
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(first.bytes, sent);
    EXPECT_EQ(second.bytes, sent);
    EXPECT_EQ(view.Memo().back(), "b");
    for (std::size_t i = 0; i < first.times.size(); ++i) {
        EXPECT_GE(first.times[i], before - 1ms);
        EXPECT_LE(first.times[i], after);
        if (i > 0) {
            EXPECT_GE(first.times[i], first.times[i - 1]);
        }
    }
    // One that leaves gets no more.
    session->LeaveReceived(&second);
    pty.Write("c");
    ASSERT_TRUE(PollUntil([&] { return first.bytes.size() == sent.size() + 1; }, 10s));
    EXPECT_EQ(second.bytes.size(), sent.size());
}

}  // namespace
}  // namespace sessiontest
