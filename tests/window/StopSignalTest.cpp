// The program ended by SIGTERM, SIGINT or SIGHUP gives the port back as a close of
// its window would: in the window's own loop, with whatever is open at the time,
// and the real program as a process of its own.
#include "WindowTest.h"

#include "platform/Testing.h"
#include "serial/CommPort.h"
#include "serial/PortHolders.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The real program, with its settings file beside a copy of it, on Qt's offscreen
// platform, ended by SIGTERM while it holds the port.
TEST(StopSignalProgram, SigtermGivesThePortBackAndWritesTheSettings) {
    char pattern[] = "/tmp/quorvel-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path program = folder / "quorvel";
    std::error_code linked;
    fs::create_hard_link(QUORVEL_PROGRAM, program, linked);
    if (linked) fs::copy_file(QUORVEL_PROGRAM, program);
    fs::copy_file(QUORVEL_SOURCE_DIR "/data/proc.txt", folder / "proc.txt");
    const fs::path locks = folder / "locks";
    fs::create_directory(locks);
    Pty pty;
    std::ofstream(folder / "quorvel.LOG") << "[General]\nQuitconfimation=1\n[Ports]\nCOM2=" << pty.SlavePath() << "\n";

    const std::string lockDir = "QUORVEL_LOCK_DIR=" + locks.string();
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(devNull, 2) < 0) _exit(127);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (chdir(folder.c_str()) != 0) _exit(127);
        char platform[] = "QT_QPA_PLATFORM=offscreen";
        putenv(platform);
        putenv(const_cast<char*>(lockDir.c_str()));
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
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
