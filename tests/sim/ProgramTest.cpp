// The quorvel-sim program itself, run as a process beside the test: the test plays
// the serial program that opens the board's link.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "Peer.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t Esc = 27;

// quorvel-sim in a folder of its own, so that no proc.txt of the test's folder
// is picked up and the link lies where nothing else is.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> options) {
        char folder[] = "/tmp/quorvel-sim-test-XXXXXX";
        if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
        dir = folder;
        link = (dir / "board").string();
        options.insert(options.begin(), {QUORVEL_SIM, "--link", link});
        std::vector<char*> argv;
        for (auto& o : options) argv.push_back(o.data());
        argv.push_back(nullptr);
        const std::string log = (dir / "board.log").string();
        pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin) || !freopen(log.c_str(), "w", stdout) ||
                dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    ~SimProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // True once the link is there; false if it does not come within a generous bound.
    bool WaitForLink() const {
        for (int i = 0; i < 1000; ++i) {
            if (fs::is_symlink(link) && fs::exists(link)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void Signal(int signal) const { kill(pid, signal); }

    // SIGTERM, then the exit status; -1 when it did not exit normally.
    int Stop() {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Link() const { return link; }

private:
    fs::path dir;
    std::string link;
    pid_t pid = -1;
};

// Whether the master side has gone: the slave then polls as hung up.
bool WaitForHangUp(const Peer& peer) {
    pollfd p{peer.Fd(), POLLIN, 0};
    for (int i = 0; i < 100; ++i) {
        if (poll(&p, 1, 100) > 0 && (p.revents & POLLHUP)) return true;
        if (p.revents & POLLIN) {
            std::uint8_t ignored[64];
            [[maybe_unused]] auto n = read(peer.Fd(), ignored, sizeof ignored);
        }
    }
    return false;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// Long after the link appeared, the first bytes on the line are a fresh greeting
// whose window is still open: a board powered up before the open would by now be
// running its firmware, with its greeting and banner waiting in the line.
TEST(ProgramTest, PowerUpOnOpenSendsNothingBeforeTheOpen) {
    SimProcess sim({"--power-up-on-open", "--greeting-window", "1000", "--text-interval", "100"});
    ASSERT_TRUE(sim.WaitForLink());
    std::this_thread::sleep_for(1500ms);

    Peer peer(sim.Link(), B1200);
    EXPECT_EQ(Text(peer.Read(3)), "Ok\n");
    peer.Write({Esc});
    EXPECT_EQ(peer.Read(1), Bytes{'q'});
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(sim.Link())));
}

// Once on, the board stays on: the program closing and opening the line again
// finds it where it was, and SIGUSR1 still resets it.
TEST(ProgramTest, PowerUpOnOpenPowersUpOnce) {
    SimProcess sim({"--power-up-on-open", "--greeting-window", "60000"});
    ASSERT_TRUE(sim.WaitForLink());
    {
        Peer first(sim.Link(), B1200);
        ASSERT_EQ(Text(first.Read(3)), "Ok\n");
        first.Write({Esc});
        ASSERT_EQ(first.Read(1), Bytes{'q'});
    }
    Peer again(sim.Link(), B1200);
    again.Write({Esc});
    EXPECT_EQ(again.Read(1), Bytes{'z'});

    sim.Signal(SIGUSR1);
    EXPECT_EQ(Text(again.Read(3)), "Ok\n");
    EXPECT_EQ(sim.Stop(), 0);
}

// After a hang-up the new pty finds the board off again, until it is opened. The
// hang-up strikes before the greeting's second byte, so it proves that the open
// powered the board up; the first byte is not awaited, since the hang-up may
// flush it before a busy machine reads it.
TEST(ProgramTest, PowerUpOnOpenWaitsAgainAfterAHangUp) {
    SimProcess sim({"--power-up-on-open", "--greeting-window", "60000", "--hang-up", "byte:2"});
    ASSERT_TRUE(sim.WaitForLink());
    {
        Peer first(sim.Link(), B1200);
        ASSERT_TRUE(WaitForHangUp(first));
    }
    ASSERT_TRUE(sim.WaitForLink());
    std::this_thread::sleep_for(500ms);

    Peer second(sim.Link(), B1200);
    EXPECT_EQ(Text(second.Read(3)), "Ok\n");
    second.Write({Esc});
    EXPECT_EQ(second.Read(1), Bytes{'q'});
    EXPECT_EQ(sim.Stop(), 0);
}
