// Processor identification: the bootloader reads the device ID word, whose key
// picks the processor's line in the list, and the line gives the memory layout
// that every command of the programming run uses.
//
// A line of the list: name.key,erase:row;memory-boot, for instance
// PIC18F4520.108,64:32;32-2048 (erase block and write row in bytes, memory in KiB,
// boot area in bytes).
#pragma once

#include "base/Files.h"
#include "core/bootloader/Protocol.h"

#include <cstdint>
#include <string>
#include <vector>

struct TProcessorLayout {
    std::int32_t WriteRowSize = 32;    // bytes of one 'P' command
    std::int32_t EraseBlockSize = 64;  // bytes of one 'Y' and one 'T', the run's block
    std::int32_t BootAreaSize = 2048;  // from address 0; the run never programs below it
    std::int32_t MemorySize = 32768;   // bytes; shown only
};

// Reads the identification word: 'S' with 63, 'T' at 0xFFFE for 2 bytes (low byte
// first), 'S' with 0. -1 when any step fails; only silence is reported.
int ReadProcessorId(Bootloader& boot);

// The processor list's file name, looked for as base/Places.h says.
constexpr char ProcessorListName[] = "proc.txt";

// The processor list file (proc.txt): two heading lines, then one processor per
// line. False when it is not read (see ReadRegularFile), with `problem` (when
// given) telling why; `lines` holds the processor lines without the headings.
bool LoadProcessorList(const std::string& path, std::vector<std::string>& lines, FileProblem* problem = nullptr);
// The line of the file that holds processor line `index`, counted from 1.
int ProcessorListFileLine(int index);

// ".%03X," of the key (word >> 4) & 0xFFE: what a matching line contains.
std::string ProcessorSearchText(int word);

// The index of the first line that contains the search text, or -1.
int FindProcessorLine(const std::vector<std::string>& lines, int word);

// Takes name and layout from a matching line: EraseBlockSize, WriteRowSize,
// MemorySize (times 1024) and BootAreaSize (at most five characters), in that
// order. A field that is no decimal number raises EConvertError; the fields taken
// before it keep their new values. Returns the name (the text before the first '.').
std::string ApplyProcessorLine(const std::string& line, TProcessorLayout& layout);

// name, "      mem=", memory, "      boot=", boot, "      p/e=", row "/" erase.
std::string ProcessorStatusText(const std::string& name, const TProcessorLayout& layout);
