// How long the settings file holds the main window back: the start-up (creating
// the main window, which reads every key) and the close (which writes every key
// back), on files that have grown.
//
// The file is named ".LOG", so it is a plausible target for log text: the first
// case is the program's own sections followed by --log-mb megabytes of log lines
// (lines beginning with "[" among them; with --log-equals 1 some hold "=" as
// well). The second is --ports keys under
// [Ports]. The time of reading the file with one plain read is printed beside the
// start-up, so that what the settings file costs beyond it shows; the reference is
// the start-up with a file of only the program's sections.
//
// After each run the values read and the bytes written are checked: the log text
// and the port keys are still there, byte for byte, and the program's keys hold
// what the window had. A failed check ends with status 1.
//
//   settings_file_load [--log-mb N] [--log-equals 0|1] [--ports N]
#include "app/shell/QuorvelApp.h"
#include "platform/Forms.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const char* const ProgramSections =
    "[Form]\r\nTop=120\r\nLeft=200\r\nWidth=700\r\nHeight=520\r\n"
    "[General]\r\nQuitconfimation=0\r\nOpenFile=/home/me/boards/blink.hex\r\n"
    "[Editor]\r\nChSize=4\r\n"
    "[IO]\r\nIO_Comm_Port=1\r\nIO_Comm_Baud=3\r\nIO_Comm_Prog_Baud=7\r\nIO_Comm_Reset=0\r\n"
    "IO_Comm_DTR=1\r\nIO_Comm_RTS=0\r\nIO_Comm_Reset_T=40\r\nIO_Comm_wloop=40\r\nIO_Comm_ahead=-5\r\n"
    "IO_NoInputErr=0\r\n"
    "[Processor]\r\nProcessor_typ=1\r\n"
    "[Input]\r\nLineEnd=0\r\nEcho=0\r\n";

// Log text of about `bytes`: lines of a logger that shares the file's name. With
// `equals`, every fourth line holds "=" and, after a line that begins with "[",
// reads as a key.
std::string LogText(std::size_t bytes, bool equals) {
    std::string text;
    text.reserve(bytes + 128);
    char line[160];
    for (unsigned long n = 0; text.size() < bytes; ++n) {
        const unsigned s = static_cast<unsigned>(n % 86400);
        switch (n % 4) {
        case 0:
            std::snprintf(line, sizeof line, "%02u:%02u:%02u.%03lu COM2 rx%s%lu tx%s%lu\r\n", s / 3600, s / 60 % 60,
                          s % 60, n % 1000, equals ? "=" : " ", n * 7, equals ? "=" : " ", n * 3);
            break;
        case 1:
            std::snprintf(line, sizeof line, "[%02u:%02u:%02u] Transfer starting, block %lu of 512\r\n", s / 3600,
                          s / 60 % 60, s % 60, n % 512);
            break;
        case 2:
            std::snprintf(line, sizeof line, "Address %lu  %lu%%\r\n", 2048 + 64 * (n % 480), n % 100);
            break;
        default:
            std::snprintf(line, sizeof line, "; note %lu: the board answered 'z' after %lu ms\r\n", n, n % 97);
            break;
        }
        text += line;
    }
    return text;
}

std::string PortKeys(int count) {
    std::string text = "[Ports]\r\n";
    char line[96];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "BOARD%05d=/dev/serial/by-id/usb-board-%05d-if00\r\n", i, i);
        text += line;
    }
    return text;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One plain read of the whole file, as a reference for the start-up.
double ReadTime(const std::string& path) {
    const auto t0 = Clock::now();
    const int fd = open(path.c_str(), O_RDONLY);
    std::string text;
    char buffer[1 << 16];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0) close(fd);
    return Ms(Clock::now() - t0);
}

struct Times {
    double startUp = 0;
    double close = 0;
};

// Creates the main window on the file and closes it again; false when a check fails.
bool StartAndClose(const std::string& path, Times& times) {
    const auto t0 = Clock::now();
    auto quorvel = std::make_unique<TQuorvelApp>(path);
    times.startUp = Ms(Clock::now() - t0);
    bool ok = Form1->session.Unit1.HexFileName == "/home/me/boards/blink.hex" && Form1->Settings.ChSize == 4 &&
              Form1->Settings.IO_Comm_ahead == -5 && Form1->Settings.IO_Comm_Prog_Baud == 7 &&
              !Form1->Settings.Quitconfimation;
    if (!ok) std::fprintf(stderr, "settings_file_load: the settings did not read back\n");
    Form1->Settings.ChSize = 5;
    const auto t1 = Clock::now();
    Form1->Close();
    times.close = Ms(Clock::now() - t1);
    quorvel.reset();
    const std::string after = Contents(path);
    if (after.find("\r\nChSize=5\r\n") == std::string::npos) {
        std::fprintf(stderr, "settings_file_load: the close did not write ChSize\n");
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    double logMb = 50;
    bool logEquals = false;
    int ports = 20000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--log-mb") == 0) logMb = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--log-equals") == 0) logEquals = std::atoi(argv[i + 1]) != 0;
        if (std::strcmp(argv[i], "--ports") == 0) ports = std::atoi(argv[i + 1]);
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/quorvel-settings-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    const std::string path = folder + "/quorvel.LOG";
    TApplication application;
    Application->Initialize(argc, argv);

    bool ok = true;
    Times plain;
    std::ofstream(path, std::ios::binary) << ProgramSections;
    ok = StartAndClose(path, plain) && ok;
    std::printf("only the program's sections: start-up %.1f ms, close %.1f ms\n", plain.startUp, plain.close);

    if (logMb > 0) {
        const std::string log = LogText(static_cast<std::size_t>(logMb * 1024 * 1024), logEquals);
        std::ofstream(path, std::ios::binary) << ProgramSections << log;
        const double read = ReadTime(path);
        Times t;
        ok = StartAndClose(path, t) && ok;
        const std::string after = Contents(path);
        if (after.size() < log.size() || after.compare(after.size() - log.size(), log.size(), log) != 0) {
            std::fprintf(stderr, "settings_file_load: the log text did not stay as it was\n");
            ok = false;
        }
        std::printf("%.1f MB of log text%s after the sections: reading the file %.1f ms, start-up %.1f ms "
                    "(%.1f ms beyond reading it; goal under 1000), close %.1f ms\n",
                    static_cast<double>(log.size()) / (1024 * 1024), logEquals ? " with \"=\"" : "", read, t.startUp, t.startUp - read, t.close);
    }

    if (ports > 0) {
        const std::string keys = PortKeys(ports);
        std::ofstream(path, std::ios::binary) << ProgramSections << keys;
        Times t;
        ok = StartAndClose(path, t) && ok;
        if (Contents(path).find(keys) == std::string::npos) {
            std::fprintf(stderr, "settings_file_load: the port keys did not stay as they were\n");
            ok = false;
        }
        std::printf("%d keys under [Ports]: start-up %.1f ms, close %.1f ms\n", ports, t.startUp, t.close);
    }

    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
