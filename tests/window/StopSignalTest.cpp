// The program ended by SIGTERM, SIGINT or SIGHUP gives the port back as a close of
// its window would: in the window's own loop, with whatever is open at the time,
// and the real program as a process of its own.
#include "WindowTest.h"

#include "Board.h"
#include "core/bootloader/HexWriter.h"
#include "platform/Testing.h"
#include "serial/CommPort.h"
#include "serial/PortHolders.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string LockFileOf(const std::string& folder, const std::string& device) {
    return folder + "/" + LockFileName(fs::canonical(device).string());
}

bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

class StopSignalTest : public WindowTest {
protected:
    void TearDown() override {
        if (signaller.joinable()) signaller.join();
        if (target.joinable()) target.join();
        if (board) board->Stop();
        WindowTest::TearDown();
    }

    std::string LockFile() const { return LockFileOf(LockFolder(), pty.SlavePath()); }

    // The program's own loop, with `signal` sent to this process from another thread
    // once `ready` holds. Should the loop still run long after, the thread asks the
    // window to close as its close box does, so that a failing test ends too.
    void RunAndSignalWhen(const std::function<bool()>& ready, int signal) {
        std::atomic<bool> ended{false};
        TForm& window = *Form1;
        signaller = std::thread([&ended, &window, ready, signal] {
            Eventually(ready);
            kill(getpid(), signal);
            if (!Eventually([&] { return ended.load(); })) PostCloseRequest(window);
        });
        Application->Run();
        ended = true;
        signaller.join();
    }

    // What a close of the window leaves: the settings written, the port closed and
    // given back, no question asked.
    void ExpectClosedAsAtTheCloseBox() {
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        EXPECT_FALSE(Form1->Visible());
        EXPECT_FALSE(TargetPort.IsOpen());
        EXPECT_FALSE(fs::exists(LockFile()));
        EXPECT_FALSE(TtyExclusive(pty.SlavePath()));
        const std::string saved = ReadSettingsFile();
        EXPECT_NE(saved.find("[Form]"), std::string::npos) << saved;
        EXPECT_NE(saved.find("Quitconfimation=1"), std::string::npos) << saved;
        EXPECT_NE(saved.find("COM2=" + pty.SlavePath()), std::string::npos) << saved;
    }

    std::thread signaller;
    std::thread target;
    std::unique_ptr<sim::Board> board;
};

TEST_F(StopSignalTest, EachStopSignalClosesTheWindowWithoutTheQuestion) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        WriteSettings("[General]\nQuitconfimation=1\n", pty.SlavePath());
        boxes.clear();
        CreateWindows();
        const std::string lock = LockFile();
        RunAndSignalWhen([lock] { return fs::exists(lock); }, signal);
        ExpectClosedAsAtTheCloseBox();
        DestroyWindows();
    }
    // Once the loop has ended, a close asks as it always did.
    CreateWindows();
    Form1->Close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Quiting?");
}

// The main window cannot close under the settings dialog: the dialog is cancelled
// first, its Cancel reopens the port as ever, and the close gives it back again.
TEST_F(StopSignalTest, ASignalWhileTheSettingsDialogIsOpenCancelsItThenCloses) {
    WriteSettings("[General]\nQuitconfimation=1\n", pty.SlavePath());
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return TargetPort.IsOpen(); }));
    std::atomic<bool> dialogShown{false};
    Form2->OnShow = [&dialogShown](TObject*) { dialogShown = true; };
    PostLeftClick(*Form1->ToolButton5);
    RunAndSignalWhen([&dialogShown] { return dialogShown.load(); }, SIGTERM);
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(Form2->Visible());
    ExpectClosedAsAtTheCloseBox();
}

// A board fallen silent for good, and a stop signal while the window waits for it:
// the wait ends at its next empty read, says how, and the window closes as at any
// stop. A wait that did not ask for the stop would end otherwise or never: the run
// with "Pic does not respond" ten seconds on, the capture's data as 255s.
TEST_F(StopSignalTest, ASignalEndsAWaitForASilentBoardAndTheWindowCloses) {
    using Bytes = std::vector<unsigned char>;
    struct Case {
        const char* wait;
        Bytes frame;           // a capture's first bytes, after which the line stays silent
        const char* silentAt;  // for a capture: the status once those bytes are in
    };
    const Case cases[] = {
        {"the run's reply wait", {}, nullptr},
        {"the capture's header", {'r', 1}, "transfer"},
        {"the capture's data", {'r', 1, 1, 0x04, 0x00, 7, 7, 7}, "transfer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        WriteSettings("[General]\nQuitconfimation=1\n", pty.SlavePath());
        boxes.clear();
        std::atomic<bool> silent{false};
        CreateWindows();
        ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
        if (!c.silentAt) {
            // A run armed before contact; the board goes silent at the prompt of its
            // first erase, once the window has switched it to the programming speed.
            std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
            std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
            const std::string hex = folder + "/one-block.hex";
            std::string error;
            ASSERT_TRUE(WriteHexFile(hex, 0x0800, std::vector<std::uint8_t>(64, 0x5A), error)) << error;
            ArmRunOn(hex);
            sim::BoardOptions options;
            options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
            options.greetingWindow = std::chrono::milliseconds(5000);
            options.textInterval = std::chrono::milliseconds(60000);
            options.faults = {*sim::ParseFaultPlace(sim::Fault::Kind::Silence, "cmd:5")};
            options.log = [&silent](const std::string& event) {
                if (event == "fault: silent until reset") silent = true;
            };
            board = std::make_unique<sim::Board>(std::move(options));
            board->Start(pty.Master());
        } else {
            // "--> PC" in the waveform window, opened as its tool button opens it. The
            // "Clear" button stands in for the target: clicked in the receive's first
            // round of pending messages, after the receive dropped what the line held,
            // it sends the frame's first bytes.
            const Bytes frame = c.frame;
            const std::string silentAt = c.silentAt;
            Form4->Button6->OnClick = [this, frame](TObject*) {
                if (target.joinable()) target.join();
                target = std::thread([this, frame] { pty.Write(frame); });
            };
            Form4->Edit1->OnChange = [&silent, silentAt](TObject*) {
                if (Form4->Edit1->Text() == silentAt) silent = true;
            };
            Form4->OnShow = [](TObject*) {
                PostLeftClick(*Form4->Button4);
                PostLeftClick(*Form4->Button6);
            };
            PostLeftClick(*Form1->ToolButton4);
        }
        RunAndSignalWhen([&silent] { return silent.load(); }, SIGTERM);
        EXPECT_TRUE(silent);
        if (!c.silentAt) {
            const std::vector<std::string> memo = MemoLines();
            const auto shows = [&memo](const std::string& line) {
                return std::find(memo.begin(), memo.end(), line) != memo.end();
            };
            std::string shown;
            for (const std::string& line : memo) shown += line + " / ";
            EXPECT_TRUE(shows("Transfer failed - stopped")) << shown;
            EXPECT_FALSE(shows("Transfer failed - Pic does not respond")) << shown;
            board->Stop();
        } else {
            EXPECT_EQ(Form4->Edit1->Text(), "transfer aborted");
            EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, -1);
            EXPECT_FALSE(Form4->Visible());
        }
        ExpectClosedAsAtTheCloseBox();
        if (target.joinable()) target.join();
        DestroyWindows();
    }
}

// A stop, or the session's end, while a box waits for OK closes the box and the
// window and saves as the close box would: the program waits for no one. The box
// here is the start's "COM ERROR" for a port that does not open.
TEST_F(StopSignalTest, AStopOrTheSessionsEndWhileABoxIsOpenClosesItAndSaves) {
    const struct {
        const char* name;
        std::function<void()> stop;
    } cases[] = {
        {"SIGTERM", [] { kill(getpid(), SIGTERM); }},
        {"the session's end", [] { Application->EndSession(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(SettingsPath());
        WriteSettings("[General]\nQuitconfimation=1\n", folder + "/no-such-device");
        MessageBoxHook = nullptr;
        CreateWindows();
        std::string shown;
        bool lingered = false;
        WhenMessageBoxOpens(
            [&](const AnsiString& text) {
                shown = text;
                c.stop();
            },
            20000, &lingered);
        Application->Run();
        EXPECT_EQ(shown.rfind("Can't open COM2", 0), 0u) << shown;
        EXPECT_FALSE(lingered) << "the box waited for a person";
        EXPECT_FALSE(Form1->Visible());
        const std::string saved = ReadSettingsFile();
        EXPECT_NE(saved.find("[Form]"), std::string::npos) << saved;
        EXPECT_NE(saved.find("Quitconfimation=1"), std::string::npos) << saved;
        DestroyWindows();
    }
}

// A save that fails at a stop shows no box: it is said on standard error and in the
// status line of the next start, which then forgets it. The close box's own save
// still shows its error in the box.
TEST_F(StopSignalTest, ASaveThatFailsAtAStopIsSaidOnStandardErrorAndAtTheNextStart) {
    // A folder where the file should be: no write of it can succeed.
    const std::string settings = SettingsPath();
    std::filesystem::remove(settings);
    std::filesystem::create_directory(settings);
    CreateWindows();
    // Without its [Ports] map the port is COM2's own device, which may not open.
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    boxes.clear();
    // The signal once the window's own loop runs, which takes the queued click.
    std::atomic<bool> running{false};
    Form1->Button3->OnClick = [&running](TObject*) { running = true; };
    PostLeftClick(*Form1->Button3);
    testing::internal::CaptureStderr();
    RunAndSignalWhen([&running] { return running.load(); }, SIGTERM);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(TargetPort.IsOpen());
    const std::string reason = "Unable to write to " + settings;
    EXPECT_NE(said.find("the settings were not saved: " + reason), std::string::npos) << said;
    DestroyWindows();

    std::filesystem::remove(settings);
    WriteSettings("", pty.SlavePath());
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return TargetPort.IsOpen(); }));
    EXPECT_NE(Form1->StatusLine->Caption().find("settings not saved at the last stop: " + reason),
              std::string::npos)
        << Form1->StatusLine->Caption();
    EXPECT_FALSE(std::filesystem::exists(settings + ".unsaved"));
    DestroyWindows();
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return TargetPort.IsOpen(); }));
    EXPECT_EQ(Form1->StatusLine->Caption().find("settings not saved"), std::string::npos)
        << Form1->StatusLine->Caption();

    // Closed by its close box, the same failure is the box it always was.
    Form1->session.Settings.Quitconfimation = false;
    std::filesystem::remove(settings);
    std::filesystem::create_directory(settings);
    boxes.clear();
    Form1->Close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, reason);
}

// The real program, with its settings file beside a portable copy of it, on Qt's offscreen
// platform, ended by SIGTERM while it holds the port.
TEST(StopSignalProgram, SigtermGivesThePortBackAndWritesTheSettings) {
    Pty pty;
    const ProgramCopy copy(pty);
    const fs::path& folder = copy.folder;
    const fs::path& locks = copy.locks;
    fs::copy_file(QUORVEL_SOURCE_DIR "/data/proc.txt", folder / "proc.txt");
    const pid_t child = copy.Start();
    ASSERT_GT(child, 0);
    const std::string lock = LockFileOf(locks.string(), pty.SlavePath());
    // The lock file comes before the open: the port is held once exclusive mode is on too.
    const bool held = Eventually([&] { return fs::exists(lock) && TtyExclusive(pty.SlavePath()); });
    kill(child, SIGTERM);
    int status = -1;
    const bool ended = Eventually([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::stringstream saved;
    saved << std::ifstream(folder / "quorvel.LOG").rdbuf();

    EXPECT_TRUE(held);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_FALSE(TtyExclusive(pty.SlavePath()));
    EXPECT_NE(saved.str().find("[Form]"), std::string::npos) << saved.str();
    EXPECT_NE(saved.str().find("IO_Comm_Port=1"), std::string::npos) << saved.str();
    CommPort port;
    port.SetPortName(pty.SlavePath());
    EXPECT_TRUE(port.Open()) << port.LastErrorText();
    port.Close();
    fs::remove_all(folder);
}

}  // namespace
