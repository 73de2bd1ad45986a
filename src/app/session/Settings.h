// The program's settings: the fields the main window keeps, each named by its key
// in the settings file, read and written through one table; and the tables from a
// stored index to a port name and a line speed. The window and quorvel-flash both
// read the file through these.
#pragma once

#include "base/IniFile.h"
#include "base/Strings.h"

#include <array>
#include <cstdint>

struct TSettings {
    bool Quitconfimation = true;
    std::int32_t ChSize = 2;
    std::int32_t IO_Comm_Port = 1;
    std::int32_t IO_Comm_Baud = 0;
    std::int32_t IO_Comm_Prog_Baud = 0;
    std::int32_t IO_Comm_Reset = 0;
    std::int32_t IO_Comm_DTR = 1;
    std::int32_t IO_Comm_RTS = 0;
    std::int32_t IO_Comm_Reset_T = 40;
    std::int32_t IO_Comm_wloop = 40;
    std::int32_t IO_Comm_ahead = 20;
    bool IO_NoInputErr = false;
    bool IO_Fast_Transfer = false;  // "Fast transfer with Quorvel's bootloader", when it offers it
    bool IO_Wire_Trace = false;     // "Trace the line": the session's bytes in quorvel-trace.txt
    std::int32_t Processor_typ = 1;
    // The main window's input line: the line end its Send adds (an index of
    // LineEnds) and whether what it sends is shown in the text area.
    std::int32_t LineEnd = 0;
    bool Echo = false;
    // The terminal's choices beside the text area as it is by default: a time stamp
    // at the start of each line of the board's text, the hex view in place of the
    // text, and the pause after each line of a file sent (ms).
    bool TimeStamps = false;
    bool HexView = false;
    std::int32_t LineDelay = 0;
};

// The line ends the input line can add to what it sends, by Settings.LineEnd.
struct LineEndChoice {
    const char* caption;
    const char* bytes;
};
constexpr std::array<LineEndChoice, 4> LineEnds = {{{"none", ""}, {"CR", "\r"}, {"LF", "\n"}, {"CR LF", "\r\n"}}};

// Font sizes in points, indexed by Settings.ChSize.
constexpr std::array<int, 12> FontSizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 28};

// The lines the text area keeps when the settings file names no other number
// ([Editor] MaxLines); the oldest go first.
constexpr int DefaultMaxLines = 100000;
// The characters of text it keeps when the file names no other number ([Editor]
// MaxBytes), so that a target that never ends its line cannot fill the memory.
constexpr int DefaultMaxBytes = 32 * 1024 * 1024;

// The settings file: the executable's path with its extension replaced by ".LOG".
AnsiString SettingsFileName(const AnsiString& exeName);

// The keys of the table, and the chosen HEX file (General, OpenFile), from the
// file; a key that is missing or no number keeps its default.
void ReadSettings(const TIniFile& ini, TSettings& settings, AnsiString& hexFileName);
// Writes every key, the classic ones (those the file has always held) first.
void WriteSettings(TIniFile& ini, const TSettings& settings, const AnsiString& hexFileName);
// How every key of ours reaches the file, whoever writes it: only once it differs
// from its default or is in the file already. A file that never needed one of ours
// stays the file the classic keys make. Called after the classic keys are written,
// so that ours come after them in a section both share, and a section of ours
// after theirs.
void WriteOwnKey(TIniFile& ini, const std::string& section, const std::string& key, const std::string& value,
                 const std::string& byDefault);

// The [Ports] section: the devices that stand for the COM names on this system.
void ReadPortDevices(const TIniFile& ini);
void WritePortDevices(TIniFile& ini);

// The port name and the line speed that a stored index names; empty and 0 for an
// index that names none (a hand-edited file).
AnsiString PortNameAt(std::int32_t index);
int PortRateAt(std::int32_t index);
// The line end that a stored index names; none for an index that names none.
LineEndChoice LineEndAt(std::int32_t index);
