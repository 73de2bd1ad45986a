// Runs one Windows test program under Wine and plays the far end of its serial line.
//
// The line is a pty. Its slave is linked into the suite's Wine prefix as
// dosdevices/comN, so the program opens it as COMn; this process holds the master
// and keeps a slave descriptor open, so that the line never hangs up between the
// program's opens. Before the program starts, the pty's termios gets XON/XOFF on,
// as a device whose last user left it so: the program's Open must switch it off.
//
// The program asks for what the far end does through a channel of its own: a
// request is one line "@peer VERB ARGS" on its standard error, the answer one line
// on its standard input, "ok ..." or "error ...". Every other line on its standard
// error (Wine's own messages) passes through to ours; its standard output, the test
// report, is ours too. Bytes travel as hexadecimal text, two digits each.
//
//   send HEX            the far end sends the bytes
//   later MS HEX        ... after MS milliseconds; the answer comes at once
//   receive COUNT MS    what arrives until COUNT bytes are there or the line has been
//                       quiet for MS milliseconds
//   drain               drops what has arrived
//   line                the slave's settings as the master sees them:
//                       rate=R ixon=0|1 ixoff=0|1 crtscts=0|1
//   flow on             XON/XOFF and CTS/RTS flow control on, as a last user leaves it
//   hold, release       the line stops taking bytes from the program, and goes on
//   vanish              the line goes away, as a pulled adapter: the pty closes and
//                       the COM port's link goes
//   return              a new line under the same COM port
//   board start [MS]    the simulated board powers up on the line (PIC18F4520),
//                       waiting MS milliseconds for ESC (5000 unless given)
//   board flash A N     N bytes of the board's flash from address A (decimal)
//   board log           the board's events so far, separated by "|"
//   board capture S     the waves of the board's capture number S, one after another
//   board stop
//
// Usage: wine_peer --wine WINE --prefix DIR --server-pid FILE --port COMn
//                  --missing COMm [--display-file FILE] [--board-after MS]
//                  [--board-after-open MS] -- PROGRAM [ARGUMENTS]
// With --display-file the program gets the X display named there (wine.start's
// Xvfb), for a program with windows; without, no display. With --board-after the
// simulated board powers up on the line MS milliseconds after the program starts,
// for a program that does not speak this channel (quorvel-flash); with
// --board-after-open, MS milliseconds after the program first opens the line, as a
// user resets the board once the program is up, however long its start took.
// The server named by the pid file must be running (wine.start starts it): a Wine
// program that finds none starts its own, and that one would hold the test's pipes
// and take the pty as its controlling terminal. COMm is made sure to be missing.
// The exit status is the program's.
#include "Board.h"
#include "Waves.h"
#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string wine, prefix, serverPid, port, missing, displayFile;
    int boardAfterMs = -1;
    int boardAfterOpenMs = -1;
    std::vector<std::string> program;
};

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr,
                 "wine_peer: %s\nusage: wine_peer --wine WINE --prefix DIR --server-pid FILE "
                 "--port COMn --missing COMm -- PROGRAM [ARGUMENTS]\n",
                 why.c_str());
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        if (i + 1 >= argc) Usage(std::string("no value for ") + argv[i]);
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--wine") o.wine = value;
        else if (name == "--prefix") o.prefix = value;
        else if (name == "--server-pid") o.serverPid = value;
        else if (name == "--port") o.port = value;
        else if (name == "--missing") o.missing = value;
        else if (name == "--display-file") o.displayFile = value;
        else if (name == "--board-after") o.boardAfterMs = std::stoi(value);
        else if (name == "--board-after-open") o.boardAfterOpenMs = std::stoi(value);
        else Usage("unknown option " + name);
    }
    for (++i; i < argc; ++i) o.program.push_back(argv[i]);
    if (o.wine.empty() || o.prefix.empty() || o.serverPid.empty() || o.port.empty() ||
        o.missing.empty() || o.program.empty())
        Usage("missing arguments");
    return o;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Bytes FromHex(const std::string& text) {
    if (text.size() % 2) throw std::runtime_error("odd number of hex digits");
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Whether the process of the pid file runs; one that has ended but is not reaped
// yet is a zombie, state Z after its name in /proc.
bool ServerRunning(const std::string& pidFile) {
    std::ifstream in(pidFile);
    pid_t pid = 0;
    if (!(in >> pid) || pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] != 'Z';
}

class Peer {
public:
    explicit Peer(const Options& o)
        : devices(fs::path(o.prefix) / "dosdevices"), link(devices / Lower(o.port)) {
        Connect();
        fs::remove(devices / Lower(o.missing));
    }
    ~Peer() {
        if (board) board->Stop();
        for (std::thread& t : later) t.join();
        Disconnect();
        if (opens >= 0) close(opens);
    }

    // From now on, the opens of the line by others are noted, for WaitForOpen.
    void WatchOpens() {
        opens = inotify_init1(IN_CLOEXEC);
        if (opens >= 0 && inotify_add_watch(opens, pty->SlavePath().c_str(), IN_OPEN) < 0) {
            close(opens);
            opens = -1;
        }
    }
    // Whether the line was opened since WatchOpens, waiting up to `ms` for it.
    bool WaitForOpen(int ms) {
        pollfd p{opens, POLLIN, 0};
        return opens >= 0 && poll(&p, 1, ms) == 1;
    }

    std::string Answer(const std::string& request) {
        std::istringstream in(request);
        std::string verb;
        in >> verb;
        if (verb == "send") {
            std::string hex;
            in >> hex;
            pty->Write(FromHex(hex));
            return "ok";
        }
        if (verb == "later") {
            int ms = 0;
            std::string hex;
            in >> ms >> hex;
            later.emplace_back([this, ms, bytes = FromHex(hex)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                pty->Write(bytes);
            });
            return "ok";
        }
        if (verb == "receive") {
            std::size_t count = 0;
            int quietMs = 0;
            in >> count >> quietMs;
            return "ok " + Hex(Receive(count, quietMs));
        }
        if (verb == "drain") {
            Receive(SIZE_MAX, 0);
            return "ok";
        }
        if (verb == "line") return "ok " + Line();
        if (request == "flow on") {
            FlowControlOn(CRTSCTS);
            return "ok";
        }
        if (verb == "hold" || verb == "release")
            return tcflow(slave, verb == "hold" ? TCOOFF : TCOON) == 0 ? "ok" : Failed("tcflow");
        if (verb == "vanish" || verb == "return") {
            if (board) return "error the board runs on the line";
            for (std::thread& t : later) t.join();
            later.clear();
            Disconnect();
            if (verb == "return") Connect();
            return "ok";
        }
        if (verb == "board") return Board(in);
        return "error unknown request: " + request;
    }

private:
    // A new pty as the COM port, with XON/XOFF on as a last user may leave it.
    void Connect() {
        pty = std::make_unique<Pty>();
        FlowControlOn(0);
        slave = open(pty->SlavePath().c_str(), O_RDWR | O_NOCTTY);
        fs::remove(link);
        fs::create_symlink(pty->SlavePath(), link);
    }
    // The line goes: its master closes, so the program's side hangs up.
    void Disconnect() {
        std::error_code ignored;
        fs::remove(link, ignored);
        if (slave >= 0) close(slave);
        slave = -1;
        pty.reset();
    }

    // XON/XOFF both ways, and `cflags` besides, on the pty's termios: through the
    // master, which shares them with the slave.
    void FlowControlOn(tcflag_t cflags) {
        termios t{};
        tcgetattr(pty->Master(), &t);
        t.c_iflag |= IXON | IXOFF;
        t.c_cflag |= cflags;
        tcsetattr(pty->Master(), TCSANOW, &t);
    }

    static std::string Failed(const char* what) { return std::string("error ") + what + ": " + std::strerror(errno); }

    // What arrives until `count` bytes are there or nothing came for `quietMs`.
    Bytes Receive(std::size_t count, int quietMs) {
        Bytes got;
        while (got.size() < count) {
            pollfd p{pty->Master(), POLLIN, 0};
            if (poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN)) break;
            unsigned char buffer[4096];
            const ssize_t n = read(pty->Master(), buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    std::string Line() const {
        termios t{};
        tcgetattr(pty->Master(), &t);
        std::ostringstream out;
        out << "rate=" << pty->SlaveBaudRate() << " ixon=" << !!(t.c_iflag & IXON)
            << " ixoff=" << !!(t.c_iflag & IXOFF) << " crtscts=" << !!(t.c_cflag & CRTSCTS);
        return out.str();
    }

    std::string Board(std::istringstream& in) {
        std::string what;
        in >> what;
        if (what == "start") {
            if (board) return "error the board runs already";
            sim::BoardOptions options;
            options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
            std::string windowMs;
            in >> windowMs;
            options.greetingWindow = std::chrono::milliseconds(windowMs.empty() ? 5000 : std::stoi(windowMs));
            options.textInterval = std::chrono::milliseconds(60000);  // a quiet firmware, should it run
            events->clear();
            options.log = [events = events](const std::string& event) { events->add(event); };
            board = std::make_unique<sim::Board>(options);
            board->Start(pty->Master());
            return "ok";
        }
        if (what == "capture") {
            unsigned sequence = 0;
            in >> sequence;
            Bytes waves;
            for (const sim::Wave& wave : sim::MakeCapture(sequence)) waves.insert(waves.end(), wave.begin(), wave.end());
            return "ok " + Hex(waves);
        }
        if (what == "log") return "ok " + events->text();
        if (!board) return "error no board";
        if (what == "flash") {
            std::uint32_t address = 0;
            std::size_t count = 0;
            in >> address >> count;
            return "ok " + Hex(board->ReadFlash(address, count));
        }
        if (what == "stop") {
            board->Stop();
            board.reset();
            return "ok";
        }
        return "error unknown board request: " + what;
    }

    // What the board reports from its thread.
    struct Events {
        std::mutex lock;
        std::string joined;
        void add(const std::string& event) {
            std::lock_guard<std::mutex> guard(lock);
            joined += (joined.empty() ? "" : "|") + event;
        }
        void clear() {
            std::lock_guard<std::mutex> guard(lock);
            joined.clear();
        }
        std::string text() {
            std::lock_guard<std::mutex> guard(lock);
            return joined;
        }
    };
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::unique_ptr<Pty> pty;
    int slave = -1;
    int opens = -1;  // inotify: the line's opens by others
    fs::path devices, link;
    std::unique_ptr<sim::Board> board;
    std::vector<std::thread> later;
};

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

int ExitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "wine_peer: the program ended by signal %d\n", WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return 1;
}

// How long --board-after-open waits for the program's first open of the line.
constexpr int OpenWaitMs = 60000;

// Sets up the line, runs the program and serves its requests until it ends.
int Run(const Options& o) {
    if (access(o.program[0].c_str(), R_OK) != 0) {
        // The Windows build leaves the reason in its folder when Qt was missing; the
        // program may be in the run folder inside it.
        std::string why;
        const fs::path folder = fs::path(o.program[0]).parent_path();
        for (const fs::path& place : {folder, folder.parent_path()}) {
            std::ifstream reason(place / "qt-missing.txt");
            if (why.empty()) std::getline(reason, why);
        }
        std::fprintf(stderr, "wine_peer: %s is missing: %s\n", o.program[0].c_str(),
                     why.empty() ? "the Windows build did not make it (see scripts/build-win32 in the build's output)"
                                 : why.c_str());
        return 1;
    }
    if (!ServerRunning(o.serverPid)) {
        std::fprintf(stderr, "wine_peer: the suite's Wine server (%s) is not running; ctest starts it "
                             "in the test wine.start\n", o.serverPid.c_str());
        return 1;
    }
    std::string display;
    if (!o.displayFile.empty()) {
        std::ifstream in(o.displayFile);
        std::string number;
        if (!(in >> number)) {
            std::fprintf(stderr, "wine_peer: no X display in %s: the suite's Xvfb (wine.start) is not running\n",
                         o.displayFile.c_str());
            return 1;
        }
        display = ":" + number;
    }
    Peer peer(o);
    if (o.boardAfterOpenMs >= 0) peer.WatchOpens();

    int toProgram[2], fromProgram[2];
    if (pipe(toProgram) != 0 || pipe(fromProgram) != 0) {
        std::perror("wine_peer: pipe");
        return 1;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("wine_peer: fork");
        return 1;
    }
    if (child == 0) {
        dup2(toProgram[0], STDIN_FILENO);
        dup2(fromProgram[1], STDERR_FILENO);
        // Nothing else of ours, the pty least of all: the line is the COM port's.
        close_range(3, ~0U, 0);
        setenv("WINEPREFIX", o.prefix.c_str(), 1);
        setenv("WINEDEBUG", "-all", 0);
        setenv("QUORVEL_PORT", o.port.c_str(), 1);
        setenv("QUORVEL_MISSING_PORT", o.missing.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args{const_cast<char*>(o.wine.c_str())};
        for (const std::string& a : o.program) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(o.wine.c_str(), args.data());
        std::perror("wine_peer: exec");
        _exit(127);
    }
    close(toProgram[0]);
    close(fromProgram[1]);

    if (o.boardAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(o.boardAfterMs));
        peer.Answer("board start");
    }
    if (o.boardAfterOpenMs >= 0) {
        if (peer.WaitForOpen(OpenWaitMs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(o.boardAfterOpenMs));
            peer.Answer("board start");
        } else {
            std::fprintf(stderr, "wine_peer: the program did not open %s within %d s\n", o.port.c_str(),
                         OpenWaitMs / 1000);
        }
    }
    // Serve requests until the program has ended. Its system processes may keep the
    // pipe open longer, so the end is the program's exit, not the pipe's.
    std::string pending;
    int status = 0;
    bool ended = false;
    for (;;) {
        if (!ended) ended = waitpid(child, &status, WNOHANG) == child;
        pollfd p{fromProgram[0], POLLIN, 0};
        if (poll(&p, 1, ended ? 0 : 50) <= 0) {
            if (ended) break;
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(fromProgram[0], buffer, sizeof buffer);
        if (n <= 0) {
            if (!ended) waitpid(child, &status, 0);
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            static const std::string tag = "@peer ";
            if (line.compare(0, tag.size(), tag) != 0) {
                std::fprintf(stderr, "%s\n", line.c_str());
                continue;
            }
            std::string answer;
            try {
                answer = peer.Answer(line.substr(tag.size()));
            } catch (const std::exception& e) {
                answer = std::string("error ") + e.what();
            }
            WriteAll(toProgram[1], answer + "\n");
        }
    }
    if (!pending.empty()) std::fprintf(stderr, "%s\n", pending.c_str());
    close(toProgram[1]);
    close(fromProgram[0]);
    return ExitStatus(status);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wine_peer: %s\n", e.what());
        return 1;
    }
}
