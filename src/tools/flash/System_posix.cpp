#include "tools/flash/System.h"

#include "tools/flash/SecondSignal.h"

#include "serial/PortHolders.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

volatile sig_atomic_t stopSignal = 0;

void WriteAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OnStopSignal(int signal) {
    // Only async-signal-safe calls in here.
    if (stopSignal == 0) {
        // The number is stored before the message is written, so a signal that lands during the
        // write already counts as the second.
        stopSignal = signal;
        static const char text[] = "quorvel-flash: stopping at the next block (a second signal stops at once)\n";
        [[maybe_unused]] const auto n = write(STDERR_FILENO, text, sizeof text - 1);
        return;
    }
    // The ports are given back before anything is written, as a write to a stalled terminal or
    // pipe may block.
    GiveBackHeldPortsFromSignal();
    WriteAll(STDERR_FILENO, "\n", 1);
    WriteAll(STDERR_FILENO, SecondSignalLine, sizeof SecondSignalLine - 1);
    WriteAll(STDERR_FILENO, "\n", 1);
    const char* text = nullptr;
    std::size_t size = 0;
    if (ShownSecondSignalOutput(text, size)) WriteAll(STDOUT_FILENO, text, size);
    // _exit skips the atexit handlers and the flushing of stdio, neither of which may run inside a
    // signal handler.
    _exit(AbortedExitCode);
}

}  // namespace

std::string ExecutablePath(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) return std::string(path, static_cast<std::size_t>(n));
    char resolved[PATH_MAX];
    return realpath(argv0, resolved) ? std::string(resolved) : std::string(argv0);
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void InstallStopSignals() {
    struct sigaction action {};
    // sa_flags stays zero, without SA_RESTART, so a blocking read or poll returns with EINTR and
    // its caller can look at StopSignal.
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int StopSignal() { return stopSignal; }

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
    }
}

const SystemHelpWords& SystemHelp() {
    static const SystemHelpWords words{
        R"(  --port PORT           a device (/dev/ttyUSB0) or a port name COM1..COM8; on
                        this system COMn stands for /dev/ttyS(n-1) unless the
                        settings file's [Ports] section maps it
                        (COM2=/dev/ttyUSB0). Default: the settings file's port
                        (IO_Comm_Port), COM2 without one)",
        R"(  quorvel.LOG           Quorvel's settings, for the port, its [Ports] map and
                        the speeds that no option gives: beside quorvel-flash
                        when its folder holds portable.txt (a portable copy:
                        a build, make run's run folder), else, as for an
                        installed quorvel, in $XDG_CONFIG_HOME/quorvel
                        (~/.config/quorvel; root's own home for root))",
        R"(Ctrl+C (SIGINT), SIGTERM or SIGHUP ends the job at the start of the next block,
or at once while the board is silent, says so, switches the board back to the
default speed and closes the port; the blocks done until then stay done. A
second signal ends it at once.)",
        R"(  quorvel-flash --port /dev/ttyUSB0 --prog-baud 115200 firmware.hex
  quorvel-flash --port /dev/ttyUSB0 --reset dtr --read backup.hex
  quorvel-flash --port COM2 --settings ~/quorvel/quorvel.LOG --json --run fw.hex
  quorvel-flash --port /dev/ttyUSB0 --port /dev/ttyUSB1 --prog-baud 57600 fw.hex
)"};
    return words;
}
