// The transfers over a real pty: the program's serial port on the slave side, the
// simulated board or a scripted target on the master side.
#include "core/waveform/Transfer.h"

#include "Board.h"
#include "Waves.h"
#include "serial/CommPort.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

struct Status {
    std::string text;
    bool now;
    bool operator==(const Status&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Status& s) { return out << '"' << s.text << '"' << (s.now ? "!" : ""); }

// The line with its reads counted, and a way to make it vanish.
class CountingLink : public ByteLink {
public:
    explicit CountingLink(CommPort& port) : port(port) {}
    int ReadByte() override {
        ++reads;
        return port.ReadByte();
    }
    bool WriteByte(int value) override { return port.WriteByte(value); }
    bool SetBaudRate(int rate) override { return port.SetBaudRate(rate); }
    bool PurgeReceive() override { return port.PurgeReceive(); }
    bool IsOpen() const override { return !gone && port.IsOpen(); }
    CommPort& port;
    int reads = 0;
    bool gone = false;
};

// The window as a transfer sees it: the statuses it was shown, and what the user
// does at each wait (by the number of the wait, from 1). A wait past the deadline
// aborts, so that a test that goes wrong ends instead of waiting for ever.
class RecordingView : public TransferView {
public:
    void ShowStatus(const std::string& text, bool now) override { statuses.push_back({text, now}); }
    bool KeepWaiting() override {
        ++waits;
        if (onWait && !onWait(waits)) return false;
        return Clock::now() < deadline;
    }
    bool KeepReceiving() override {
        ++dataReads;
        return !onData || onData(dataReads);
    }
    void CaptureReceived() override { ++received; }

    std::vector<Status> statuses;
    std::function<bool(int wait)> onWait;
    // Asked before each data byte, by its number from 1; false ends the capture.
    std::function<bool(int byte)> onData;
    int dataReads = 0;
    int waits = 0;
    int received = 0;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
};

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        port.SetPortName(pty.SlavePath());
        ASSERT_TRUE(port.Open());
    }
    void TearDown() override {
        if (board) board->Stop();
        port.Close();
    }

    // The target sends `bytes` from the first wait on, when the receive has dropped
    // what came before; from a thread of its own, since the line holds only so much.
    ReceiveOutcome ReceiveScripted(const Bytes& bytes) {
        std::thread target;
        view.waits = 0;
        view.onWait = [&](int wait) {
            if (wait == 1) target = std::thread([&] { pty.Write(bytes); });
            return true;
        };
        const ReceiveOutcome outcome = ReceiveCapture(link, capture, view);
        if (target.joinable()) target.join();
        return outcome;
    }

    Pty pty;
    CommPort port;
    CountingLink link{port};
    RecordingView view;
    TWaveCapture capture;
    std::unique_ptr<sim::Board> board;
};

Bytes Frame(std::initializer_list<int> header, std::size_t data, unsigned char first = 0) {
    Bytes bytes;
    for (int b : header) bytes.push_back(static_cast<unsigned char>(b));
    for (std::size_t i = 0; i < data; ++i) bytes.push_back(static_cast<unsigned char>(first + i * 3));
    return bytes;
}

TEST_F(TransferTest, FourWavesOfAKilobyte) {
    capture.WaveData.fill(0xEE);
    EXPECT_EQ(ReceiveScripted(Frame({'r', 1, 4, 4, 0}, 4096, 5)), ReceiveOutcome::Received);
    EXPECT_EQ(capture.Marker, 1);
    EXPECT_EQ(capture.WaveCount, 4);
    EXPECT_EQ(capture.WaveLength, 1024);
    for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(capture.WaveData[i], static_cast<unsigned char>(5 + i * 3)) << i;
    EXPECT_EQ(capture.WaveData[4096], 0xEE);
    EXPECT_EQ(view.statuses, (std::vector<Status>{{"transfer", true},
                                                  {"transfer.", true},
                                                  {"transfer..", true},
                                                  {"transfer...", true},
                                                  {"transfer....", true},
                                                  {"Ready", false}}));
    EXPECT_EQ(view.received, 1);
}

TEST_F(TransferTest, EndsOfAReceive) {
    const struct {
        const char* what;
        Bytes sent;
        ReceiveOutcome outcome;
        std::vector<Status> statuses;
        std::int32_t marker, count, length;
    } cases[] = {
        {"no waves", {'r', 1, 0, 4, 0}, ReceiveOutcome::Received, {{"transfer", true}, {"Ready", false}}, 1, 0, 1024},
        {"refused", {'r', 2, 4, 4, 0}, ReceiveOutcome::Refused,
         {{"transfer", true}, {"transfer aborted", false}}, -1, 9, 9},
        {"status 0", {'r', 0}, ReceiveOutcome::Refused, {{"transfer", true}, {"transfer aborted", false}}, -1, 9, 9},
        {"not a transfer", {'x', 'r', 1, 0, 0, 0}, ReceiveOutcome::NotATransfer,
         {{"no capture (first byte 0x78)", false}}, -1, 9, 9},
        {"a capture under way", {0x5A, 'r', 1, 0, 0, 0}, ReceiveOutcome::NotATransfer,
         {{"no capture (first byte 0x5A)", false}}, -1, 9, 9},
        {"three waves of two", Frame({'r', 1, 3, 0, 2}, 6), ReceiveOutcome::Received,
         {{"transfer", true}, {"transfer.", true}, {"transfer..", true}, {"transfer...", true}, {"Ready", false}}, 1,
         3, 2},
    };
    for (const auto& c : cases) {
        capture.Marker = -1;
        capture.WaveCount = capture.WaveLength = 9;
        view.statuses.clear();
        EXPECT_EQ(ReceiveScripted(c.sent), c.outcome) << c.what;
        EXPECT_EQ(view.statuses, c.statuses) << c.what;
        EXPECT_EQ(capture.Marker, c.marker) << c.what;
        EXPECT_EQ(capture.WaveCount, c.count) << c.what;
        EXPECT_EQ(capture.WaveLength, c.length) << c.what;
        pty.ReadAll(std::chrono::milliseconds(0));
    }
}

// Each byte that does not come costs one read and is stored as 255; the receive
// ends after count × length reads all the same.
TEST_F(TransferTest, ATargetThatStopsInTheDataLeaves255) {
    capture.WaveData.fill(7);
    Bytes sent = Frame({'r', 1, 2, 0, 4}, 5, 10);
    EXPECT_EQ(ReceiveScripted(sent), ReceiveOutcome::Received);
    const int header = 5;
    EXPECT_EQ(link.reads, header + 8);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(capture.WaveData[static_cast<std::size_t>(i)], 10 + i * 3);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(capture.WaveData[static_cast<std::size_t>(i)], 255) << i;
    EXPECT_EQ(capture.WaveData[8], 7);
    EXPECT_EQ(view.statuses.back(), (Status{"Ready", false}));
}

// A board that stops in the data costs a few empty reads, not one per byte still
// missing; the old capture stays, marked absent.
TEST_F(TransferTest, ABoardThatFallsSilentInTheDataEndsTheCapture) {
    capture.Marker = 1;
    capture.WaveCount = capture.WaveLength = 9;
    capture.WaveData.fill(7);
    EXPECT_EQ(ReceiveScripted(Frame({'r', 1, 250, 1, 4}, 300, 10)), ReceiveOutcome::Silent);
    EXPECT_EQ(link.reads, 5 + 300 + SilentReadsEndData);
    EXPECT_EQ(view.statuses.back(), (Status{"no capture (the board fell silent after 300 of 65000 bytes)", false}));
    EXPECT_EQ(capture.Marker, -1);
    EXPECT_EQ(capture.WaveCount, 9);
    EXPECT_EQ(capture.WaveData[0], 7);
    EXPECT_EQ(view.received, 0);
}

// The user's abort and a line that goes, in the data: the capture is absent and
// the old one stays as it was.
TEST_F(TransferTest, AnAbortOrALostLineInTheDataLeavesNoCapture) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost line" : "abort");
        capture.Marker = 1;
        capture.WaveData.fill(7);
        view.statuses.clear();
        view.dataReads = 0;
        view.onData = [this, lost](int byte) {
            if (byte < 100) return true;
            if (lost) link.gone = true;
            return lost;
        };
        const int readsBefore = link.reads;
        EXPECT_EQ(ReceiveScripted(Frame({'r', 1, 4, 0, 200}, 800, 10)), ReceiveOutcome::Aborted);
        EXPECT_EQ(link.reads - readsBefore, 5 + 99);
        EXPECT_EQ(view.statuses.back(), (Status{"transfer aborted", true}));
        EXPECT_EQ(capture.Marker, -1);
        EXPECT_EQ(capture.WaveData[0], 7);
        EXPECT_EQ(view.received, 0);
        link.gone = false;
        pty.ReadAll(std::chrono::milliseconds(100));
    }
}

TEST_F(TransferTest, WhatCameBeforeTheReceiveIsDropped) {
    pty.Write("r\x01\x01\x00\x01Z");
    while (!port.ReadReady()) std::this_thread::yield();
    EXPECT_EQ(ReceiveScripted({'r', 1, 1, 0, 1, 42}), ReceiveOutcome::Received);
    EXPECT_EQ(capture.WaveData[0], 42);
}

// 255 waves of 65535 bytes are announced; the area takes 65000 of them, and what
// the target sends beyond is left on the line.
TEST_F(TransferTest, ReadingStopsWhenTheDataAreaIsFull) {
    Bytes sent = Frame({'r', 1, 255, 255, 255}, 65010, 1);
    EXPECT_EQ(ReceiveScripted(sent), ReceiveOutcome::Received);
    EXPECT_EQ(capture.WaveCount, 255);
    EXPECT_EQ(capture.WaveLength, 65535);
    EXPECT_EQ(capture.WaveData[64999], static_cast<unsigned char>(1 + 64999 * 3));
    EXPECT_EQ(view.statuses[1], (Status{"transfer.", true}));
    EXPECT_EQ(view.statuses.size(), 3u);  // one wave began inside the area
    int left = 0;
    while (port.ReadByte() >= 0) ++left;
    EXPECT_EQ(left, 10);
}

TEST_F(TransferTest, AbortWhileWaitingForTheFirstByte) {
    view.onWait = [](int wait) { return wait < 3; };
    EXPECT_EQ(ReceiveCapture(link, capture, view), ReceiveOutcome::Aborted);
    EXPECT_EQ(view.waits, 3);
    EXPECT_EQ(link.reads, 2);
    EXPECT_EQ(view.statuses, (std::vector<Status>{{"transfer aborted", true}}));
}

// The status and the header are awaited with the same abort check, so a target
// that falls silent after 'r' does not hold the window for ever; a capture whose
// header did not come whole is no capture.
TEST_F(TransferTest, AbortWhileWaitingForTheStatusOrTheHeader) {
    for (const Bytes& sent : {Bytes{'r'}, Bytes{'r', 1}, Bytes{'r', 1, 4, 4}}) {
        capture.Marker = 1;
        capture.WaveCount = capture.WaveLength = 9;
        view.statuses.clear();
        view.waits = 0;
        view.onWait = [this, sent, readsAtWrite = 0](int wait) mutable {
            if (wait == 1) {
                pty.Write(sent);
                readsAtWrite = link.reads;
            }
            // Give up once every byte sent has been read and the line was silent once.
            return link.reads < readsAtWrite + static_cast<int>(sent.size()) + 1 + 1;
        };
        EXPECT_EQ(ReceiveCapture(link, capture, view), ReceiveOutcome::Aborted) << sent.size();
        EXPECT_EQ(view.statuses.back(), (Status{"transfer aborted", true}));
        EXPECT_EQ(capture.Marker, sent.size() > 1 ? -1 : 1);
        EXPECT_EQ(capture.WaveCount, 9);
        EXPECT_EQ(capture.WaveLength, 9);
    }
}

TEST_F(TransferTest, ALineThatGoesEndsTheWait) {
    view.onWait = [this](int wait) {
        if (wait == 2) link.gone = true;
        return true;
    };
    EXPECT_EQ(ReceiveCapture(link, capture, view), ReceiveOutcome::Aborted);
    EXPECT_EQ(view.waits, 2);
}

TEST_F(TransferTest, SendToASilentTarget) {
    EXPECT_EQ(SendTransferCommand(link, view), SendOutcome::Quiet);
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(50)), (Bytes{27, 'T'}));
    EXPECT_EQ(view.waits, 1);
    EXPECT_EQ(link.reads, 1);
    EXPECT_TRUE(view.statuses.empty());
}

// The target talks for a while after the command; the send reads until it is quiet.
TEST_F(TransferTest, SendWaitsUntilAChattyTargetIsQuiet) {
    std::atomic<bool> talked{false};
    std::thread target([&] {
        for (int i = 0; i < 8; ++i) {
            pty.Write("chatter");
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        talked = true;
    });
    EXPECT_EQ(SendTransferCommand(link, view), SendOutcome::Quiet);
    EXPECT_TRUE(talked);
    target.join();
    EXPECT_EQ(port.ReadByte(), -1);  // everything it said was read
    EXPECT_EQ(link.reads, 8 * 7 + 1);
}

TEST_F(TransferTest, AbortWhileTheSendWaits) {
    view.onWait = [](int) { return false; };
    EXPECT_EQ(SendTransferCommand(link, view), SendOutcome::Aborted);
    EXPECT_EQ(view.statuses, (std::vector<Status>{{"", false}}));
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(50)), (Bytes{27, 'T'}));
    EXPECT_EQ(link.reads, 0);
}

// The user's way with the simulated board: "PC --> " asks for a capture and waits
// for a quiet line, then "--> PC" drops what the line holds and waits. The board
// waits 1.5 s after ESC 'T' before it sends, far longer than the send's quiet read,
// so the receive is waiting when the capture begins, and gets it whole.
TEST_F(TransferTest, ACaptureFromTheSimulatedBoard) {
    // The board goes on reporting until TearDown stops it, after this body's
    // locals are gone: what it reports into is shared with it.
    struct Events {
        std::mutex lock;
        std::condition_variable changed;
        bool firmware = false;
    };
    const auto events = std::make_shared<Events>();
    sim::BoardOptions options;
    options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
    options.greetingWindow = std::chrono::milliseconds(0);
    options.textInterval = std::chrono::milliseconds(200);
    options.log = [events](const std::string& event) {
        std::lock_guard<std::mutex> guard(events->lock);
        if (event == "firmware runs") events->firmware = true;
        events->changed.notify_all();
    };
    board = std::make_unique<sim::Board>(options);
    board->Start(pty.Master());
    {
        std::unique_lock<std::mutex> guard(events->lock);
        ASSERT_TRUE(events->changed.wait_for(guard, std::chrono::seconds(10), [&] { return events->firmware; }));
    }
    // Text lines are on their way while the command goes out.
    while (!port.ReadReady()) std::this_thread::yield();

    EXPECT_EQ(SendTransferCommand(link, view), SendOutcome::Quiet);
    EXPECT_EQ(ReceiveCapture(link, capture, view), ReceiveOutcome::Received);
    EXPECT_EQ(capture.Marker, 1);
    EXPECT_EQ(capture.WaveCount, 4);
    EXPECT_EQ(capture.WaveLength, sim::WaveStride);
    const std::vector<sim::Wave> waves = sim::MakeCapture(0);
    for (std::size_t w = 0; w < waves.size(); ++w)
        EXPECT_TRUE(std::equal(waves[w].begin(), waves[w].end(), capture.WaveData.begin() + w * 1024)) << w;
    EXPECT_EQ(view.statuses.back(), (Status{"Ready", false}));
    EXPECT_EQ(view.statuses[view.statuses.size() - 2], (Status{"transfer....", true}));
}

}  // namespace
