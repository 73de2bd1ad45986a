// quorvel-sim: the simulated board on a pseudo-terminal, for trying the program
// without hardware. The board runs on the pty master; the program (or any serial
// terminal) opens the slave, directly or through --link.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "Board.h"
#include "BuildInfo.h"
#include "Processor.h"
#include "serial/LineSpeeds_posix.h"

namespace {

int signalPipe[2] = {-1, -1};
bool rawTerminal = false;

// How often a board that waits for its line looks whether someone has opened it.
constexpr int OpenCheckMs = 10;
// From noticing the open to the greeting: the start-up of a board that the line
// powers, and time for the opener to set the port up and flush what it holds
// before the first byte arrives.
constexpr auto PowerUpTime = std::chrono::milliseconds(200);

// SIGUSR1 presses the reset button, as a script that starts the board beside a program can.
void OnSignal(int signal) {
    const char what = signal == SIGUSR1 ? 'r' : 'q';
    [[maybe_unused]] auto n = write(signalPipe[1], &what, 1);
}

// Each line carries the time of day, so that a log shows when the board greeted.
// In raw mode the terminal does not turn line feeds into new lines by itself.
void Say(const std::string& text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    const std::string line = "quorvel-sim " + std::string(stamp) + ": " + text + (rawTerminal ? "\r\n" : "\n");
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

const char* const Usage = R"(Usage: quorvel-sim [options]
A simulated board (PIC18 with its serial bootloader and a demo firmware) on a
pseudo-terminal.

  --link PATH             make a symbolic link PATH to the pty (removed on exit)
  --processor NAME        the chip, by its name in the processor list (PIC18F4520)
  --proc FILE             the processor list (./proc.txt; a built-in line for
                          PIC18F4520 when there is no list)
  --baud RATE             line speed after every reset (1200)
  --reset-every SECONDS   reset the board, and so greet again, every SECONDS
  --pace                  send at the line rate, 10 bit times a byte
  --power-up-on-open      stay off, sending nothing, until someone opens the
                          pty; then power up and greet
  --greeting-window MS    how long the bootloader waits for ESC after "Ok" (1000)
  --erase-ms MS           time of one block erase (0)
  --write-ms MS           time of one row write (0)
  --latency-ms MS         delay before each prompt and acknowledgement (0)
  --text-interval MS      one firmware text line every MS (1000)
  --text FORM             what the text lines hold: demo (every kind of typed
                          value), typed (two channels of typed values to plot)
                          or named ("t=12 v=3.310V")
  --capture-delay MS      from ESC 'T' to the capture (1500)
  --fast-blocks N         erase blocks per fast write 'X' (16); 0: the fast
                          commands 'V', 'X' and 'H' are unknown, answered '?'
Faults, each striking once at AT, which is byte:N (the N-th byte the board
sends, from 1), cmd:N (the prompt of bootloader command N, from 1) or cmd:N+K
(reply byte K of command N: 0 the prompt, 1 the acknowledgement, then data and
completion):
  --drop AT               the byte is not sent
  --flip AT               bit 0 of the byte is inverted
  --wrong-letter AT       a letter in the wrong case is sent (other bytes: '?')
  --silence AT            the board falls silent until it is reset
  --hang-up AT            the line hangs up; a new pty appears a second later
  --wrong-speed AT        the next speed switch from AT on takes half the speed
  --flip-in cmd:N+K       bit 0 of the K-th byte the board receives in command N
                          (the letter is byte 0) is inverted
  --help                  this text
  --version               the version

Keys: r reset, w send a capture, t burst of text, q or Ctrl+C quit; SIGUSR1 resets too.
)";

struct Settings {
    std::string link;
    std::string processorName = "PIC18F4520";
    std::optional<std::string> procFile;
    bool powerUpOnOpen = false;
    sim::BoardOptions board;
};

// The largest values the options take: a day of milliseconds or seconds, which
// no time point of the board's clock overflows, and the fastest serial speed.
constexpr long MaxMs = 86400000;
constexpr long MaxSeconds = 86400;
constexpr long MaxRate = 4000000;
constexpr long MaxFastBlocks = 255;  // the count of an 'X' is one byte

// A decimal number from 0 to `max`; nothing for any other text, so that a value
// too large for its field is refused rather than cut.
std::optional<long> Number(const char* text, long max) {
    long value = 0;
    const char* end = text + std::strlen(text);
    auto [last, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || last != end || value < 0 || value > max) return std::nullopt;
    return value;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "quorvel-sim: %s\n", message.c_str());
    std::exit(2);
}

Settings ParseArguments(int argc, char** argv) {
    Settings s;
    const struct {
        const char* name;
        sim::Fault::Kind kind;
    } faults[] = {{"--drop", sim::Fault::Kind::Drop},
                  {"--flip", sim::Fault::Kind::Flip},
                  {"--wrong-letter", sim::Fault::Kind::WrongLetter},
                  {"--silence", sim::Fault::Kind::Silence},
                  {"--hang-up", sim::Fault::Kind::HangUp},
                  {"--wrong-speed", sim::Fault::Kind::WrongSpeed},
                  {"--flip-in", sim::Fault::Kind::FlipIn}};
    const struct {
        const char* name;
        std::chrono::milliseconds* target;
    } times[] = {{"--greeting-window", &s.board.greetingWindow},
                 {"--erase-ms", &s.board.eraseTime},
                 {"--write-ms", &s.board.writeTime},
                 {"--latency-ms", &s.board.replyLatency},
                 {"--text-interval", &s.board.textInterval},
                 {"--capture-delay", &s.board.captureDelay}};

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (arg == "--version") {
            std::printf("quorvel-sim %s\n", QuorvelVersion);
            std::exit(0);
        }
        if (arg == "--pace") {
            s.board.pace = true;
            continue;
        }
        if (arg == "--power-up-on-open") {
            s.powerUpOnOpen = true;
            continue;
        }
        if (i + 1 >= argc) Fail("unknown option or missing value: " + arg + " (see --help)");
        const char* value = argv[++i];
        if (arg == "--link") {
            s.link = value;
        } else if (arg == "--processor") {
            s.processorName = value;
        } else if (arg == "--proc") {
            s.procFile = value;
        } else if (arg == "--baud") {
            auto n = Number(value, MaxRate);
            if (!n || *n == 0) Fail("--baud wants a rate in baud from 1 to " + std::to_string(MaxRate));
            s.board.resetRate = static_cast<int>(*n);
        } else if (arg == "--fast-blocks") {
            auto n = Number(value, MaxFastBlocks);
            if (!n) Fail("--fast-blocks wants a number of blocks from 0 to " + std::to_string(MaxFastBlocks));
            s.board.fastBlocks = static_cast<int>(*n);
        } else if (arg == "--text") {
            static const std::pair<const char*, sim::TextForm> forms[] = {
                {"demo", sim::TextForm::Demo}, {"typed", sim::TextForm::Typed}, {"named", sim::TextForm::Named}};
            const auto form = std::find_if(std::begin(forms), std::end(forms),
                                           [&](const auto& f) { return std::strcmp(value, f.first) == 0; });
            if (form == std::end(forms)) Fail("--text wants demo, typed or named");
            s.board.textForm = form->second;
        } else if (arg == "--reset-every") {
            auto n = Number(value, MaxSeconds);
            if (!n || *n == 0) Fail("--reset-every wants seconds from 1 to " + std::to_string(MaxSeconds));
            s.board.resetEvery = std::chrono::seconds(*n);
        } else {
            bool known = false;
            for (const auto& t : times)
                if (arg == t.name) {
                    auto n = Number(value, MaxMs);
                    if (!n) Fail(arg + " wants milliseconds from 0 to " + std::to_string(MaxMs));
                    *t.target = std::chrono::milliseconds(*n);
                    known = true;
                }
            for (const auto& f : faults)
                if (arg == f.name) {
                    auto fault = sim::ParseFaultPlace(f.kind, value);
                    if (!fault) Fail(arg + " wants byte:N, cmd:N or cmd:N+K");
                    if (f.kind == sim::Fault::Kind::FlipIn && fault->anchor != sim::Fault::Anchor::Command)
                        Fail(arg + " wants cmd:N or cmd:N+K");
                    s.board.faults.push_back(*fault);
                    known = true;
                }
            if (!known) Fail("unknown option: " + arg + " (see --help)");
        }
    }
    return s;
}

sim::Processor ChooseProcessor(const Settings& s) {
    const std::string file = s.procFile.value_or("proc.txt");
    if (std::filesystem::exists(file)) {
        std::string problem;
        auto p = sim::FindProcessor(file, s.processorName, &problem);
        if (!p) Fail(problem.empty() ? s.processorName + " is not in " + file : "cannot model " + problem);
        return *p;
    }
    if (s.procFile) Fail("cannot read " + file);
    auto builtIn = sim::ParseProcessorLine(sim::DefaultProcessorLine);
    if (!builtIn || builtIn->name != s.processorName)
        Fail("no " + file + " here, and only " + builtIn->name + " is built in");
    return *builtIn;
}

struct Line {
    int master = -1;
    // Held open, so that the master sees no hang-up between the program's opens;
    // -1 while the board waits for its line to be opened, which only shows on the
    // master while nobody else holds the slave.
    int slave = -1;
    std::string path;
};

Line OpenLine(int rate, const std::string& link, bool holdSlave) {
    Line line;
    char name[256] = {};
    if (openpty(&line.master, &line.slave, name, nullptr, nullptr) != 0)
        Fail(std::string("openpty: ") + std::strerror(errno));
    line.path = name;
    termios t{};
    tcgetattr(line.slave, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Start the slave at the board's speed where termios has one for it, so that a
    // terminal that sets none reads the greeting plainly.
    if (const speed_t speed = SpeedOfRate(rate); speed != B0) cfsetspeed(&t, speed);
    tcsetattr(line.slave, TCSANOW, &t);
    // The settings stay with the pty while its master is open.
    if (!holdSlave) {
        close(line.slave);
        line.slave = -1;
    }
    if (!link.empty()) {
        struct stat st{};
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) Fail(link + " exists and is not a link");
            unlink(link.c_str());
        }
        if (symlink(name, link.c_str()) != 0) Fail("cannot link " + link + ": " + std::strerror(errno));
    }
    return line;
}

void CloseLine(Line& line, const std::string& link) {
    if (!link.empty()) unlink(link.c_str());
    if (line.slave >= 0) close(line.slave);
    close(line.master);
    line = Line{};
}

void Announce(const Settings& s, const sim::Processor& p, const Line& line) {
    Say(p.name + " (flash " + std::to_string(p.flashSize / 1024) + " KiB, erase " +
        std::to_string(p.eraseBlock) + ", row " + std::to_string(p.writeRow) + ", boot " +
        std::to_string(p.bootSize) + ") at " + std::to_string(s.board.resetRate) + " baud on " +
        line.path + (s.link.empty() ? "" : " (link " + s.link + ")") +
        (s.board.resetEvery.count() > 0
             ? ", resets every " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(s.board.resetEvery).count()) + " s"
             : ""));
}

// While no process holds the slave open, poll() on the master reports a hang-up;
// it clears when someone opens the slave and comes back when the last one closes it.
bool SlaveOpen(int master) {
    pollfd p{master, 0, 0};
    return poll(&p, 1, 0) == 0 || (p.revents & POLLHUP) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings = ParseArguments(argc, argv);
    settings.board.processor = ChooseProcessor(settings);
    settings.board.log = [](const std::string& event) { Say(event); };
    settings.board.onHangUp = [] {
        const char hangUp = 'h';
        [[maybe_unused]] auto n = write(signalPipe[1], &hangUp, 1);
    };

    if (pipe(signalPipe) != 0) Fail("pipe failed");
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    termios saved{};
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios raw = saved;
        cfmakeraw(&raw);
        raw.c_oflag |= OPOST;  // keep the output as it is; only the keys come raw
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        rawTerminal = true;
    }

    sim::Board board(settings.board);
    const bool holdSlave = !settings.powerUpOnOpen;
    Line line = OpenLine(settings.board.resetRate, settings.link, holdSlave);
    Announce(settings, settings.board.processor, line);
    Say("keys: r reset, w capture, t burst of text, u unplug and plug in, q quit");

    // With --power-up-on-open every new line finds the board off until someone opens
    // it; openedAt is when the open was first seen.
    bool off = false;
    std::optional<std::chrono::steady_clock::time_point> openedAt;
    auto plugIn = [&] {
        off = settings.powerUpOnOpen;
        if (off)
            Say("off until the line is opened");
        else
            board.Start(line.master);
    };
    plugIn();
    // The line as a cable pulled out and put back: the program sees a hang-up, then
    // the device again at the link.
    bool unplugged = false;
    auto unplug = [&] {
        board.Stop();
        off = false;
        openedAt.reset();
        CloseLine(line, settings.link);
    };
    auto replug = [&] {
        line = OpenLine(settings.board.resetRate, settings.link, holdSlave);
        Announce(settings, settings.board.processor, line);
        plugIn();
    };

    bool keys = true;
    for (bool quit = false; !quit;) {
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {keys ? STDIN_FILENO : -1, POLLIN, 0}};
        const int ready = poll(fds, 2, off ? OpenCheckMs : -1);
        if (off) {
            const auto now = std::chrono::steady_clock::now();
            if (!SlaveOpen(line.master)) {
                openedAt.reset();
            } else if (!openedAt) {
                Say("the line is open: powering up");
                openedAt = now;
            } else if (now - *openedAt >= PowerUpTime) {
                off = false;
                openedAt.reset();
                board.Start(line.master);
            }
        }
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            char what = 0;
            const bool got = read(signalPipe[0], &what, 1) == 1;
            if (got && what == 'r') {
                board.PressReset();
            } else if (got && what == 'h') {
                unplug();
                std::this_thread::sleep_for(std::chrono::seconds(1));
                replug();
            } else {
                quit = true;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char key = 0;
            if (read(STDIN_FILENO, &key, 1) != 1) {
                keys = false;  // stdin is gone: run on until a signal
                continue;
            }
            switch (key) {
            case 'r': board.PressReset(); break;
            case 'w': board.RequestCapture(); break;
            case 't': board.RequestBurst(); break;
            case 'u':
                if (unplugged) {
                    replug();
                } else {
                    unplug();
                    Say("unplugged: u plugs the board in again");
                }
                unplugged = !unplugged;
                break;
            case 'q':
            case 3: quit = true; break;
            default: break;
            }
        }
    }

    if (!unplugged) unplug();
    if (rawTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    Say("stopped");
    return 0;
}
