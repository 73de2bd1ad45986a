// "Reset" through the real main window, with the stand-in for a pty's modem lines
// linked in: the simulated board's reset is wired to DTR, as an auto-reset circuit
// is, so that the board greets again when the window pulses the line.
#include "../WindowTest.h"

#include "Board.h"
#include "app/shell/Unit1.h"
#include "platform/Testing.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

// The stand-in's count of line settings; the call also keeps the linker from
// leaving the stand-in out.
extern "C" long QuorvelModemLineCalls();

namespace {

class ResetPulseTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_EQ(pipe(events), 0);
        setenv("QUORVEL_MODEM_EVENTS", std::to_string(events[1]).c_str(), 1);
        std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
        std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
        sim::BoardOptions options;
        options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
        options.greetingWindow = std::chrono::milliseconds(200);
        options.textInterval = std::chrono::milliseconds(60000);
        options.log = [this](const std::string& line) {
            const std::lock_guard lock(logLock);
            log.push_back(line);
        };
        board = std::make_unique<sim::Board>(std::move(options));
        // DTR low holds the board in reset; it starts again as the line comes back.
        wire = std::thread([this] {
            std::string line;
            char c;
            while (read(events[0], &c, 1) == 1) {
                if (c != '\n') {
                    line += c;
                    continue;
                }
                if (line.rfind("DTR 0 ", 0) == 0) {
                    ++pulses;
                    board->PressReset();
                }
                line.clear();
            }
        });
    }
    void TearDown() override {
        WindowTest::TearDown();
        board->Stop();
        unsetenv("QUORVEL_MODEM_EVENTS");
        close(events[1]);
        wire.join();
        close(events[0]);
    }
    long Greetings() {
        const std::lock_guard lock(logLock);
        return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("greeting", 0) == 0; });
    }
    bool FirmwareRuns() {
        const std::lock_guard lock(logLock);
        return std::find(log.begin(), log.end(), "firmware runs") != log.end();
    }
    // The board powered up while the window is in terminal mode, its firmware running.
    void BoardRunsItsFirmware() {
        CreateWindows();
        WaitForWaiting();
        Form1->Button4->Click();
        board->Start(pty.Master());
        ASSERT_TRUE(RunUntil([this] { return FirmwareRuns(); }, 5000));
        ASSERT_EQ(Greetings(), 1);
    }

    int events[2] = {-1, -1};
    std::unique_ptr<sim::Board> board;
    std::thread wire;
    std::atomic<int> pulses{0};
    std::mutex logLock;
    std::vector<std::string> log;
};

TEST_F(ResetPulseTest, ResetPulsesTheWiredLineAndTheBoardGreets) {
    WriteSettings("[IO]\nIO_Comm_Reset=1\nIO_Comm_Reset_T=30\n", pty.SlavePath());
    BoardRunsItsFirmware();
    Form1->Button2->Click();
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.WaitMode == wmWaiting; }));
    // Waiting alone resets nothing: the automatic reset is off by default.
    RunFor(300);
    EXPECT_EQ(pulses, 0);
    EXPECT_FALSE(Form1->session.Unit1.TargetConnected);

    const long settingsBefore = QuorvelModemLineCalls();
    Form1->ResetButton->Click();
    EXPECT_EQ(QuorvelModemLineCalls() - settingsBefore, 2);  // away and back
    const auto lines = MemoLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Reset: a 30 ms pulse on DTR"), lines.end())
        << testing::PrintToString(lines);
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 5000));
    EXPECT_EQ(pulses, 1);
    EXPECT_EQ(Greetings(), 2);

    // F8 is the same command.
    PressKey(*Form1, VK_F8);
    EXPECT_EQ(pulses, 2);
}

// With the automatic reset on, "Wait for Pic" needs no hand on the board.
TEST_F(ResetPulseTest, TheAutomaticResetPulsesWhenWaitingStarts) {
    WriteSettings("[IO]\nIO_Comm_Reset=1\nIO_Comm_AutoReset=1\n", pty.SlavePath());
    BoardRunsItsFirmware();
    EXPECT_EQ(pulses, 0);  // not at start: the firmware may be what the user came to watch
    Form1->Button2->Click();
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 5000));
    EXPECT_EQ(pulses, 1);
    EXPECT_EQ(Greetings(), 2);
}

}  // namespace
