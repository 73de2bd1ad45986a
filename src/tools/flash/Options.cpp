#include "tools/flash/Options.h"

#include "serial/CommPort.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

namespace {

// One day is the ceiling for a finite wait. 0 passes the range check as well and means no limit,
// so a longer wait is still possible that way.
constexpr int MaxWaitSeconds = 24 * 60 * 60;
constexpr int MaxResetMs = 10000;

// The text must be a number from its first character to its last: "40" passes, while "40ms" stops
// at the m and is refused, as are " 40" and "+40", which from_chars does not accept. A number too
// big for int comes back as an error, not as a wrapped value. `value` is written only on success,
// so a refused text leaves the default in place.
bool Number(const std::string& text, int low, int high, int& value) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    if (text.empty() || error != std::errc() || stop != end || n < low || n > high) return false;
    value = n;
    return true;
}

// The upper bound here is only a loose one; IsPortRate makes the real choice. It reads the number
// that Number has just stored, so the order of the two calls matters, and a number that is no port
// rate is already in `rate` when false comes back.
bool Rate(const std::string& text, int& rate) { return Number(text, 1, 1 << 30, rate) && IsPortRate(rate); }

// Built from PortRates, so the error text follows that table when a rate is added or removed.
std::string Rates() {
    std::string list;
    for (const int rate : PortRates) list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
}

}  // namespace

bool ParseFlashOptions(const std::vector<std::string>& arguments, FlashOptions& o, std::string& error) {
    o = {};
    bool verifyOnly = false;
    bool read = false;
    bool erase = false;
    bool identify = false;

    const std::map<std::string, bool*> flags = {
        {"--verify-only", &verifyOnly}, {"--erase", &erase}, {"--identify", &identify}, {"--run", &o.run},
        {"--quiet", &o.quiet},          {"-q", &o.quiet},    {"--json", &o.json},       {"--help", &o.help},
        {"-h", &o.help},                {"--no-end-ok", &o.noEndOk}, {"--version", &o.version},
        {"--fast", &o.fast},             {"--skip-boot-area", &o.skipBootArea},
    };
    using Take = std::function<bool(const std::string&)>;
    const std::map<std::string, Take> valued = {
        {"--port", [&](const std::string& v) { o.port = v; return true; }},
        {"--baud", [&](const std::string& v) { return Rate(v, o.baud); }},
        {"--prog-baud", [&](const std::string& v) { return Rate(v, o.progBaud); }},
        {"--wait", [&](const std::string& v) { return Number(v, 0, MaxWaitSeconds, o.waitSeconds); }},
        {"--reset-ms", [&](const std::string& v) { return Number(v, 1, MaxResetMs, o.resetMs); }},
        {"--reset",
         [&](const std::string& v) {
             const std::map<std::string, ResetLine> lines = {
                 {"none", ResetLine::None}, {"dtr", ResetLine::Dtr}, {"rts", ResetLine::Rts}};
             const auto it = lines.find(v);
             if (it == lines.end()) return false;
             o.reset = it->second;
             return true;
         }},
        {"--proc", [&](const std::string& v) { o.procFile = v; return true; }},
        {"--settings", [&](const std::string& v) { o.settingsFile = v; return true; }},
        {"--trace", [&](const std::string& v) { o.traceFile = v; return true; }},
        {"--read",
         [&](const std::string& v) {
             o.readFile = v;
             read = true;
             return true;
         }},
    };
    const std::map<std::string, std::string> wants = {
        {"--baud", "one of " + Rates()},
        {"--prog-baud", "one of " + Rates()},
        {"--wait", "a number of seconds from 0 to " + std::to_string(MaxWaitSeconds)},
        {"--reset-ms", "a number of milliseconds from 1 to " + std::to_string(MaxResetMs)},
        {"--reset", "dtr, rts or none"},
    };

    std::vector<std::string> files;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (const auto flag = flags.find(argument); flag != flags.end()) {
            *flag->second = true;
            continue;
        }
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto option = valued.find(name);
        if (option == valued.end()) {
            error = "unknown option " + argument;
            return false;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        if (value.empty()) {
            error = name + " needs a value";
            return false;
        }
        if (!option->second(value)) {
            error = name + " " + value + ": " + wants.at(name);
            return false;
        }
    }
    if (o.help || o.version) return true;

    if (files.size() > 1) {
        error = "one HEX file at a time (" + files[0] + ", " + files[1] + ")";
        return false;
    }
    if (verifyOnly + read + erase + identify > 1) {
        error = "one of --verify-only, --read, --erase and --identify at a time";
        return false;
    }
    if (!files.empty()) o.hexFile = files[0];
    if (verifyOnly) {
        o.job = FlashJob::VerifyOnly;
        if (o.hexFile.empty()) {
            error = "--verify-only needs the HEX file to compare with";
            return false;
        }
        return true;
    }
    if ((read || erase || identify) && !o.hexFile.empty()) {
        error = "a HEX file goes with programming or --verify-only, not with " +
                std::string(read ? "--read" : erase ? "--erase" : "--identify");
        return false;
    }
    if (read) o.job = FlashJob::Read;
    else if (erase) o.job = FlashJob::Erase;
    else if (identify) o.job = FlashJob::Identify;
    else if (!o.hexFile.empty()) o.job = FlashJob::Program;
    else if (o.run) o.job = FlashJob::RunOnly;
    else {
        error = "no HEX file to program";
        return false;
    }
    return true;
}

// With no "--" on the line the first search returns end(), and the second then covers every word.
// "--json --bogus" gives true although the parse fails, so that error can still be reported as
// JSON; "-- --json" gives false, since there it is a file name.
bool AsksForJson(const std::vector<std::string>& arguments) {
    const auto optionsEnd = std::find(arguments.begin(), arguments.end(), "--");
    return std::find(arguments.begin(), optionsEnd, "--json") != optionsEnd;
}

std::string FlashHelpText() {
    return R"(Usage: quorvel-flash [options] FILE.hex         program and verify FILE.hex
       quorvel-flash [options] --verify-only FILE.hex
       quorvel-flash [options] --read OUT.hex
       quorvel-flash [options] --erase
       quorvel-flash [options] --identify
       quorvel-flash [options] --run

Flashes a board's PIC through its serial bootloader, as Quorvel's window does,
without a window: for build scripts, production and CI.

It opens the port at the default speed and waits for the bootloader's greeting
("Ok" after a reset; it answers ESC, and the bootloader answers 'q'). It
identifies the processor from the processor list and takes the memory layout
from there. A greeting that the identification does not follow (a running
firmware's text can hold the same bytes) was not the bootloader's: it waits
on. Then it does its job at the programming speed, switches the board back to
the default speed and, with --run, starts the firmware.

Jobs (one at a time):
  FILE.hex              erase, write and read back every block from the first
                        one above the bootloader's area to the last one the
                        file fills: the same commands, speeds and
                        bootloader-area rule as the window's run, but that a
                        file with data below the end of the boot area ends
                        the job before anything is written, with exit code 3
                        and how to link it above the bootloader (see
                        --skip-boot-area)
  --verify-only FILE    read the same blocks back and compare them with the
                        file; nothing is written
  --read OUT.hex        read the application area (from the end of the boot
                        area to the end of memory, below 64 KiB) back with the
                        'T' command and write it as Intel HEX; rows that read
                        all 0xFF (erased) are left out, so the file loads into
                        the same image
  --erase               erase the application area, then read it back to check
                        that every byte reads 0xFF
  --identify            print the processor and its layout
  --run                 start the firmware (the bootloader's 'C' command);
                        after a job, only when the job succeeded
  --fast                program by the fast transfer of Quorvel's own
                        bootloader: whole erase blocks in one turn with a
                        CRC, and blocks that hold the image already left
                        alone. The bootloader is asked once ('V'); when it
                        does not offer it, a warning says so and the normal
                        transfer follows

The line:
  --port PORT           a device (/dev/ttyUSB0) or a port name COM1..COM8; on
                        this system COMn stands for /dev/ttyS(n-1) unless the
                        settings file's [Ports] section maps it
                        (COM2=/dev/ttyUSB0). Default: the settings file's port
                        (IO_Comm_Port), COM2 without one
  --baud RATE           the default speed, at which the board greets and runs.
                        Default: the settings file's IO_Comm_Baud, 1200 without
                        one
  --prog-baud RATE      the programming speed. Default: the settings file's
                        IO_Comm_Prog_Baud, 1200 without one; 115200 is much
                        faster where the line allows it. Rates: 1200, 2400,
                        4800, 9600, 19200, 38400, 57600, 115200
  --wait SECONDS        how long to wait for the greeting (30); 0 waits for
                        ever
  --reset dtr|rts|none  reset the board before waiting (none): DTR, which rests
                        on, drops for the pulse; RTS, which rests off, rises
                        for it
  --reset-ms MS         the length of the reset pulse (40)

Files:
  --proc FILE           the processor list. Default: proc.txt in the current
                        folder, else next to quorvel-flash, else in
                        ../share/quorvel from there
  --settings FILE       Quorvel's settings file, for the port, its [Ports] map
                        and the speeds. Default: the settings of a quorvel
                        beside quorvel-flash: quorvel.LOG next to it when that
                        folder is writable or holds the file, else
                        quorvel.LOG in $XDG_CONFIG_HOME/quorvel
                        (~/.config/quorvel); without it the defaults above hold
  --trace FILE          write a trace of every byte on the line to FILE: one
                        line per direction change with the seconds since the
                        start, the sender (pc or board), the line speed, the
                        bytes in hex and as characters; a file to send along
                        with a report of a board that behaves oddly
  --no-end-ok           program or compare a HEX file that has no end record
                        (type 1), with a warning; without it such a file, cut
                        short or still being written, ends the job with exit
                        code 3
  --skip-boot-area      program a HEX file that has data below the end of the
                        boot area, as the window does: "Warning - code in
                        bootsector", and that data is left out

Output:
  On a terminal a progress bar with the address, percent, bytes per second
  and time left is updated in place; when the output is not a terminal, a
  plain line at every tenth of the job. Messages go to standard output,
  warnings and errors to standard error, in the window's words ("Transfer
  OK", "Transfer failed - Pic does not respond", "Transfer failed - verify
  error" with the first differing address).
  -q, --quiet           print nothing but errors
  --json                print one JSON object on standard output at the end,
                        and no other messages there: outcome, exit_code, job,
                        file, port, device, processor, device_id, memory, boot,
                        write_row, erase_block, bytes, seconds,
                        bytes_per_second, baud, prog_baud, message, and after a
                        difference first_difference {address, board, expected}
                        and differing_bytes. Also after a command line that
                        does not make sense (outcome usage-error) and after a
                        second signal (aborted). Names are given as the system
                        holds them: UTF-8 stays as it is, and a byte that is
                        not part of UTF-8 stands as the character of its value
                        (\u0080 to \u00FF)
  -h, --help            this text
  --version             the version

Ctrl+C (SIGINT), SIGTERM or SIGHUP ends the job at the start of the next block,
or at once while the board is silent, says so, switches the board back to the
default speed and closes the port; the blocks done until then stay done. A
second signal ends it at once.

Exit codes:
  0   success
  1   verify error: the board's flash differs from the file (or is not blank
      after --erase)
  2   no response, or a wrong reply: no greeting within --wait, "Pic does not
      respond", a byte other than the one the protocol expects
  3   a file that cannot be read or written (the HEX file, the processor
      list, the settings file named by --settings, the --read output; one
      that is not a regular file is not read), a processor line that cannot
      be used, a HEX file without an end record (see --no-end-ok), one with
      data in the boot area (see --skip-boot-area) or one with nothing to
      program above the boot area
  4   a port that cannot be opened, or one that fails while in use
  5   aborted by a signal
  64  a command line that does not make sense

Examples:
  quorvel-flash --port /dev/ttyUSB0 --prog-baud 115200 firmware.hex
  quorvel-flash --port /dev/ttyUSB0 --reset dtr --read backup.hex
  quorvel-flash --port COM2 --settings ~/quorvel/quorvel.LOG --json --run fw.hex
)";
}
