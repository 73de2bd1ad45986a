// A port that another program holds, on real ptys: held by a plain open in another
// process, by a lock file, or by nobody but the line's own far end, and the lock
// file that the port keeps while it is open. Each test has a lock folder of its own.
#include "serial/CommPort.h"
#include "serial/PortDevices.h"
#include "serial/PortHolders.h"

#include "support/Pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lock file's text for a pid: ten characters, right-aligned, and a line feed.
std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// Another process, named `name`, that runs `hold` and then waits to be ended. It
// says on a pipe whether `hold` worked, so the test goes on once it holds.
class OtherProgram {
public:
    OtherProgram(const char* name, const std::function<bool()>& hold) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            prctl(PR_SET_NAME, name);
            const char worked = hold() ? 1 : 0;
            if (write(ready[1], &worked, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char worked = 0;
        holds = pid > 0 && read(ready[0], &worked, 1) == 1 && worked == 1;
        close(ready[0]);
    }
    ~OtherProgram() { End(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    void End() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
    bool holds = false;
};

// The older binary form of a lock: the pid as a native 4-byte int.
std::string BinaryLockText(pid_t pid) {
    const std::int32_t value = pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A pid that ran and has ended.
pid_t EndedPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A child that has ended and that nobody reaps while this lives: a zombie.
class Zombie {
public:
    Zombie() : pid(fork()) {
        if (pid == 0) _exit(0);
        siginfo_t info{};
        ended = pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
    }
    ~Zombie() {
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
    Zombie(const Zombie&) = delete;
    Zombie& operator=(const Zombie&) = delete;

    const pid_t pid;
    bool ended = false;
};

class PortHoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-locks-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        if (const char* before = std::getenv("QUORVEL_LOCK_DIR")) previousLocks = before;
        setenv("QUORVEL_LOCK_DIR", folder.c_str(), 1);
        port.SetPortName(pty.SlavePath());
        lockFile = folder + "/LCK..pts_" + pty.SlavePath().substr(std::strlen("/dev/pts/"));
    }
    void TearDown() override {
        port.Close();
        TargetPort.Close();
        if (previousLocks) setenv("QUORVEL_LOCK_DIR", previousLocks->c_str(), 1);
        else unsetenv("QUORVEL_LOCK_DIR");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    Pty pty;
    CommPort port;
    std::string folder;  // the lock folder
    std::string lockFile;  // the one of the pty
    std::optional<std::string> previousLocks;
};

TEST(LockFileName, IsThePathBelowDevWithItsFoldersJoined) {
    const struct {
        const char* device;
        const char* name;
    } cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/ttyS0", "LCK..ttyS0"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/dev/cu.usbserial-A600", "LCK..cu.usbserial-A600"},
        {"/srv/line/tty0", "LCK..srv_line_tty0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(LockFileName(c.device), c.name);
    }
}

// `cat` or a terminal that takes no lock: only the process table shows it. Holding
// a pty master of its own does not make it this line's far end. A holder in
// exclusive mode, which lets root in, keeps its mode.
TEST_F(PortHoldersTest, AnOpenInAnotherProgramHoldsThePort) {
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "plain");
        OtherProgram cat("plain-holder", [&] {
            close(pty.Master());
            int master = -1, slave = -1;
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
            const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
            return fd >= 0 && (!exclusive || ioctl(fd, TIOCEXCL) == 0);
        });
        ASSERT_TRUE(cat.holds);

        TargetPort.SetPortName(pty.SlavePath());
        EXPECT_FALSE(TargetPort.Open());
        EXPECT_FALSE(TargetPort.IsOpen());
        EXPECT_EQ(TargetPort.LastErrorCode(), EBUSY);
        EXPECT_EQ(CantOpenText(pty.SlavePath()), "Can't open " + pty.SlavePath() + "\n" + pty.SlavePath() +
                                                     " is held by another program: plain-holder (process " +
                                                     std::to_string(cat.pid) + ").");
        // The refusal leaves the tty as it found it: no lock file, the same mode.
        EXPECT_FALSE(fs::exists(lockFile));
        EXPECT_EQ(TtyExclusive(pty.SlavePath()), exclusive);

        cat.End();
        // Exclusive mode outlives its holder while the test holds the pty.
        if (!exclusive) {
            EXPECT_TRUE(TargetPort.Open());
        }
        TargetPort.Close();
    }
}

// Exclusive mode that a killed program left on a line that only its far end holds
// now: root, whom the mode lets in, takes the port over and gives it back clean.
TEST_F(PortHoldersTest, ExclusiveModeLeftBehindIsTakenOverByRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "exclusive mode keeps every user but root out";
    const int left = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(left, 0);
    ASSERT_EQ(ioctl(left, TIOCEXCL), 0);
    close(left);
    ASSERT_TRUE(TtyExclusive(pty.SlavePath()));
    EXPECT_TRUE(port.Open());
    port.Close();
    EXPECT_FALSE(TtyExclusive(pty.SlavePath()));
}

// Openers in this process are no other program: the window's tests and the
// simulated board in a thread hold the pty beside the port.
TEST_F(PortHoldersTest, OpenersInThisProcessDoNotHoldThePort) {
    const int second = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(port.Open());
    close(second);
}

// A lock that names a running program holds the port, whichever form its pid has,
// and so does one that cannot be looked into: a link, which is never followed. The
// refusal names the lock file, and its program where there is one, and leaves the
// file as it was.
TEST_F(PortHoldersTest, ALockFileThatHoldsThePortIsNamed) {
    OtherProgram locker("lock-holder", [] { return true; });
    ASSERT_TRUE(locker.holds);
    const std::string byProgram = pty.SlavePath() + " is locked by lock-holder (process " +
                                  std::to_string(locker.pid) + ") in " + lockFile + ".";
    const struct {
        const char* what;
        std::string text;
        bool link;  // the lock file is a link to a file with the text
        std::string reason;
    } cases[] = {
        {"the pid as text", LockText(locker.pid), false, byProgram},
        {"the pid as a binary int", BinaryLockText(locker.pid), false, byProgram},
        {"a link to a stale lock", LockText(EndedPid()), true,
         pty.SlavePath() + " is locked by " + lockFile +
             ", a lock file that cannot be read: remove it if no other program uses the port."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = c.link ? folder + "/elsewhere" : lockFile;
        std::ofstream(target, std::ios::binary | std::ios::trunc) << c.text;
        if (c.link) fs::create_symlink(target, lockFile);

        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.LastErrorCode(), EBUSY);
        EXPECT_EQ(OpenFailureReason(pty.SlavePath(), EBUSY), c.reason);
        EXPECT_EQ(fs::is_symlink(lockFile), c.link);
        EXPECT_EQ(ReadFile(target), c.text);
        fs::remove(lockFile);
    }
}

// What each content of a lock file that someone left means for the port: one that
// names no running process is stale, and the port takes it.
TEST_F(PortHoldersTest, WhatALockFileFoundThereMeans) {
    const pid_t ended = EndedPid();
    const Zombie zombie;
    ASSERT_TRUE(zombie.ended);
    const struct {
        const char* what;
        std::string text;
        bool staysAfterClose;
    } cases[] = {
        {"a program that has ended", LockText(ended), false},
        {"the pid without padding", std::to_string(ended) + "\n", false},
        {"the binary pid of a program that has ended", BinaryLockText(ended), false},
        {"a program that has ended and is not reaped", LockText(zombie.pid), false},
        {"the binary pid of one not reaped", BinaryLockText(zombie.pid), false},
        {"an empty file", "", false},
        {"no pid at all", "garbage\n", false},
        {"a pid of 0", LockText(0), false},
        // Another port of this process holds the device; its own hold decides.
        {"this process", LockText(getpid()), true},
        {"this process in binary", BinaryLockText(getpid()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(LockHold(pty.SlavePath()), std::nullopt);
        EXPECT_TRUE(port.Open()) << port.LastErrorText();
        EXPECT_EQ(ReadFile(lockFile), c.staysAfterClose ? c.text : LockText(getpid()));
        port.Close();
        EXPECT_EQ(fs::exists(lockFile), c.staysAfterClose);
        fs::remove(lockFile);
    }
    // Only the lock is left in the folder: nothing of how it was made.
    EXPECT_TRUE(fs::is_empty(folder));
}

// The lock names the device that a link leads to, so a program that opens the
// device by another name finds it; it goes at the close.
TEST_F(PortHoldersTest, TheOpenPortKeepsALockFileThatGoesAtTheClose) {
    const std::string link = folder + "/board";
    fs::create_symlink(pty.SlavePath(), link);
    port.SetPortName(link);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(ReadFile(lockFile), LockText(getpid()));
    struct stat st {};
    ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(LockHold(pty.SlavePath()), std::nullopt);  // ours is no other holder

    // Another port of this process is refused by the first one's hold, and the
    // refusal leaves the first one's lock.
    CommPort other;
    other.SetPortName(pty.SlavePath());
    EXPECT_FALSE(other.Open());
    EXPECT_EQ(other.LastErrorCode(), EBUSY);
    EXPECT_EQ(ReadFile(lockFile), LockText(getpid()));

    port.Close();
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_TRUE(other.Open());
    EXPECT_TRUE(fs::exists(lockFile));
}

// The pty's number is free again once the line is gone, so the lock must not stay.
TEST_F(PortHoldersTest, ALostPortGivesItsLockFileBack) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const std::string file = folder + "/LCK..pts_" + std::string(name).substr(std::strlen("/dev/pts/"));
    CommPort lost;
    lost.SetPortName(name);
    ASSERT_TRUE(lost.Open());
    EXPECT_TRUE(fs::exists(file));
    close(slave);
    close(master);
    EXPECT_EQ(lost.ReadByte(), -1);
    EXPECT_TRUE(lost.Lost());
    EXPECT_FALSE(fs::exists(file));
}

// Where no lock file can be made the port opens all the same.
TEST_F(PortHoldersTest, WithoutAUsableLockFolderThePortStillOpens) {
    const std::string plainFile = folder + "/a-file";
    std::ofstream(plainFile) << "";
    for (const std::string& locks : {folder + "/missing", plainFile}) {
        SCOPED_TRACE(locks);
        setenv("QUORVEL_LOCK_DIR", locks.c_str(), 1);
        EXPECT_TRUE(port.Open());
        port.Close();
        EXPECT_TRUE(port.Open());
        port.Close();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// quorvel-sim holds the slave of its pty beside the master, so that the line does
// not hang up between two opens: it is the device itself, not another program.
TEST_F(PortHoldersTest, TheSimulatedBoardsLinkOpens) {
    const std::string link = folder + "/board";
    const pid_t sim = fork();
    if (sim == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(devNull, 2) < 0) _exit(127);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execl(QUORVEL_SIM, QUORVEL_SIM, "--link", link.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(sim, 0);
    bool linked = false;
    for (int i = 0; i < 2000 && !linked; ++i) {
        std::error_code ec;
        linked = fs::exists(link, ec);
        if (!linked) std::this_thread::sleep_for(5ms);
    }
    port.SetPortName(link);
    const bool opened = linked && port.Open();
    port.Close();
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    ASSERT_TRUE(linked);
    EXPECT_TRUE(opened) << port.LastErrorText();
}

}  // namespace
