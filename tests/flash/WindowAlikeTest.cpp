// The command and the window program a board alike: for the same file and the same
// settings, every byte either sends to the simulated board is the same, from the
// answer to the greeting to the switch back to the default speed.
#include "FlashTestSupport.h"
#include "TapLine.h"
#include "WindowTest.h"

#include "Board.h"
#include "platform/Forms.h"
#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

using namespace flashtest;

namespace {

// The program's settings for both: programming at 115200, the line at 1200.
const std::string Speeds = "[IO]\nIO_Comm_Prog_Baud=7\n[General]\nQuitconfimation=0\n";

sim::BoardOptions BoardOptions() {
    sim::BoardOptions options;
    options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
    options.textInterval = std::chrono::milliseconds(60000);
    return options;
}

// Lines of "ESC letter value last" and the data bytes, for a readable difference.
std::vector<std::string> Frames(const Bytes& sent) {
    std::vector<std::string> frames;
    char text[64];
    for (std::size_t i = 0; i < sent.size();) {
        if (sent[i] == 27 && i + 4 < sent.size() && sent[i + 1] >= 'A' && sent[i + 1] <= 'Z') {
            std::snprintf(text, sizeof text, "%c %d %d", sent[i + 1], sent[i + 2] << 8 | sent[i + 3], sent[i + 4]);
            frames.push_back(text);
            std::size_t data = sent[i + 1] == 'P' ? sent[i + 4] : 0;
            std::string bytes;
            for (i += 5; data > 0 && i < sent.size(); --data, ++i) {
                std::snprintf(text, sizeof text, "%02X", sent[i]);
                bytes += text;
            }
            if (!bytes.empty()) frames.push_back("  " + bytes);
        } else {
            std::snprintf(text, sizeof text, "byte %d", sent[i++]);
            frames.push_back(text);
        }
    }
    return frames;
}

class WindowAlikeTest : public WindowTest {
protected:
    bool MemoHas(const std::string& line) const {
        const auto lines = MemoLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

}  // namespace

TEST_F(WindowAlikeTest, TheCommandSendsWhatTheWindowSends) {
    std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
    std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
    std::mt19937 random(17);
    Bytes data(0x0A00);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    const std::string file = folder + "/firmware.hex";
    // From the boot area on, so that the warning and its rule are part of it.
    WriteFile(file, HexRecords(0x0700, data));

    Bytes byWindow;
    Bytes windowFlash;
    {
        TapLine tap;
        sim::Board board(BoardOptions());
        WriteSettings(Speeds, tap.ProgramPath());
        CreateWindows();
        ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
        OpenDialogHook = [&](TOpenDialog& dialog) {
            dialog.FileName = file;
            return true;
        };
        Form1->ToolButton1->Click();
        OpenDialogHook = nullptr;
        Form1->ToolButton2->Click();
        WaitForWaiting();
        tap.FollowSpeed();
        board.Start(tap.BoardFd());
        ASSERT_TRUE(RunUntil([this] { return MemoHas("Transfer OK"); }, 20000));
        EXPECT_TRUE(MemoHas("Warning - code in bootsector"));
        // The board's switch back follows the completion it sent.
        RunUntil([&] { return board.Rate() == 8000000.0 / 6666; }, 2000);
        byWindow = tap.Sent();
        windowFlash = board.ReadFlash(0, 32768);
        board.Stop();
        DestroyWindows();
        TargetPort.Close();
    }

    TapLine tap;
    sim::Board board(BoardOptions());
    const std::string settings = folder + "/flash.LOG";
    std::ofstream(settings, std::ios::binary) << "[Ports]\nCOM2=" << tap.ProgramPath() << "\n" << Speeds;
    FlashProcess flash({"--settings", settings, "--proc", folder + "/proc.txt", file});
    // The command has set its speed by now; the greeting must meet it on the board's side.
    ASSERT_TRUE(flash.WaitForOutput("Wait for pic..."));
    tap.FollowSpeed();
    board.Start(tap.BoardFd());
    ASSERT_EQ(flash.Wait(), 0) << flash.Err();
    EXPECT_TRUE(flash.Err().find("Warning - code in bootsector") != std::string::npos);
    for (int i = 0; i < 400 && board.Rate() != 8000000.0 / 6666; ++i) std::this_thread::sleep_for(5ms);
    const Bytes byCommand = tap.Sent();

    EXPECT_EQ(board.ReadFlash(0, 32768), windowFlash);
    EXPECT_EQ(Frames(byCommand), Frames(byWindow));
    EXPECT_EQ(byCommand, byWindow);
    // What the run sends first and last: the greeting's answer, the identification,
    // the switches.
    const auto frames = Frames(byCommand);
    ASSERT_GE(frames.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 5),
              (std::vector<std::string>{"byte 27", "S 0 63", "T 65534 2", "S 0 0", "B 68 0"}));
    EXPECT_EQ(frames[5], "Y 2048 0");
    EXPECT_EQ(frames.back(), "B 6665 0");
    board.Stop();
}
