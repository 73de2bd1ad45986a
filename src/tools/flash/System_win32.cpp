#include "tools/flash/System.h"

#include "serial/SystemError_win32.h"
#include "tools/flash/SecondSignal.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// Windows has no such signals: Ctrl+C and Ctrl+Break at the console, and the
// console's close, a log-off or a shut-down, come to a handler on a thread of
// their own. They are noted under the C library's numbers for the same requests.
std::atomic<int> stopSignal{0};

void WriteAll(HANDLE to, const char* text, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(to, text, static_cast<DWORD>(size), &put, nullptr) || put == 0) return;
        text += put;
        size -= put;
    }
}

void WriteLine(HANDLE to, const char* text) {
    WriteAll(to, text, std::strlen(text));
    WriteAll(to, "\n", 1);
}

BOOL WINAPI OnConsoleRequest(DWORD request) {
    const int signal = request == CTRL_C_EVENT ? SIGINT : request == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    int none = 0;
    if (stopSignal.compare_exchange_strong(none, signal)) {
        WriteLine(GetStdHandle(STD_ERROR_HANDLE),
                  "quorvel-flash: stopping at the next block (a second Ctrl+C stops at once)");
        return TRUE;
    }
    // The system closes the port's handle as the process ends.
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), "\n", 1);
    WriteLine(GetStdHandle(STD_ERROR_HANDLE), SecondSignalLine);
    const char* text = nullptr;
    std::size_t size = 0;
    if (ShownSecondSignalOutput(text, size)) WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text, size);
    ExitProcess(AbortedExitCode);
}

}  // namespace

std::string ExecutablePath(const char* argv0) {
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string(argv0);
}

bool OutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool ErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

void InstallStopSignals() { SetConsoleCtrlHandler(OnConsoleRequest, TRUE); }

int StopSignal() { return stopSignal.load(); }

std::string SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "Ctrl+C";
    case SIGBREAK: return "Ctrl+Break";
    case SIGTERM: return "the console's close";
    default: return "signal " + std::to_string(signal);
    }
}

const SystemHelpWords& SystemHelp() {
    static const SystemHelpWords words{
        R"help(  --port PORT           a port name, COM1..COM8, as Windows names the port
                        (the Device Manager lists the board's adapter under
                        "Ports (COM & LPT)"). Default: the settings file's
                        port (IO_Comm_Port), COM2 without one)help",
        R"help(  quorvel.LOG           Quorvel's settings, for the port and the speeds that
                        no option gives: beside quorvel-flash.exe when its
                        folder holds portable.txt (the unpacked zip), else, as
                        for the installed quorvel.exe, in %APPDATA%\Quorvel)help",
        R"help(Ctrl+C or Ctrl+Break in the console, or the console's close, a log-off or a
shut-down, ends the job at the start of the next block, or at once while the
board is silent, says so, switches the board back to the default speed and
closes the port; the blocks done until then stay done. A second Ctrl+C ends it
at once.)help",
        R"help(  quorvel-flash --port COM5 --prog-baud 115200 firmware.hex
  quorvel-flash --port COM5 --reset dtr --read backup.hex
  quorvel-flash --port COM2 --settings %USERPROFILE%\quorvel\quorvel.LOG --json --run fw.hex
  quorvel-flash --port COM5 --port COM6 --prog-baud 57600 fw.hex
)help"};
    return words;
}
