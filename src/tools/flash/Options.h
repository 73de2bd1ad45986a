// The command line of quorvel-flash: what to do, on which port, at which speeds,
// and how to report. Parsing only; nothing here touches a file or the port.
#pragma once

#include <string>
#include <vector>

enum class FlashJob {
    Program,     // a HEX file: program and verify it, as the window's run does
    VerifyOnly,  // --verify-only FILE: compare the flash with the file
    Read,        // --read OUT: the application area into a HEX file
    Erase,       // --erase: the application area
    Identify,    // --identify: the processor and its layout
    RunOnly,     // only --run: start the firmware
};

enum class ResetLine { None, Dtr, Rts };

struct FlashOptions {
    FlashJob job = FlashJob::Program;
    std::string hexFile;    // Program and VerifyOnly
    std::string readFile;   // Read
    std::string port;       // a COM name or a device path; empty: the settings file's port
    int baud = 0;           // 0: the settings file's default speed
    int progBaud = 0;       // 0: the settings file's programming speed
    int waitSeconds = 30;   // for the greeting; 0 waits without a limit
    ResetLine reset = ResetLine::None;
    int resetMs = 40;
    std::string procFile;      // empty: the program's own list
    std::string settingsFile;  // empty: the program's own settings file
    std::string traceFile;     // --trace: the wire trace's file; empty: none
    bool run = false;
    bool fast = false;     // the fast transfer, when the bootloader offers it
    bool noEndOk = false;  // a HEX file without an end record is flashed all the same
    bool skipBootArea = false;  // a HEX file with data in the boot area is flashed without it
    bool quiet = false;
    bool json = false;
    bool help = false;
    bool version = false;
};

// False with `error` set for a command line that does not make sense.
bool ParseFlashOptions(const std::vector<std::string>& arguments, FlashOptions& options, std::string& error);

// Whether --json stands among the options of a command line (before any "--"),
// also of one that does not parse.
bool AsksForJson(const std::vector<std::string>& arguments);

// The whole manual: every option, where the defaults come from, the exit codes.
std::string FlashHelpText();

// Exit codes, as --help lists them.
namespace FlashExit {
constexpr int Ok = 0;
constexpr int VerifyError = 1;
constexpr int NoResponse = 2;
constexpr int FileError = 3;
constexpr int PortError = 4;
constexpr int Aborted = 5;
constexpr int Usage = 64;
}  // namespace FlashExit
