// The Intel HEX image to program: a byte image of the lowest 64 KiB of program
// memory, read afresh from the file at the start of every programming run.
//
// Two layers: the scan finds records and reads their fields digit by digit, the
// image takes data records below 65536 and ignores every record type but data,
// end, extended segment address (2: the base is its value times 16) and extended
// linear address (4: the base is its value times 65536). Checksums are not
// required to be right (files in use rely on that), but a wrong one and a record
// cut short by the end of the file are reported, each with its line number, and
// so is a file without an end record, so that a damaged file does not go unnoticed.
#pragma once

#include "base/Files.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The largest HEX file that can mean anything for a 24-bit address space: every
// one of its 2^24 addresses written once in the longest form, a record of one
// data byte each (":01AAAA00DDCC\r\n", 15 characters), with an extended linear
// address record for each of its 256 pieces of 64 KiB (":02000004UUUUCC\r\n",
// 17) and the end record (":00000001FF\r\n", 13). A larger file is not read.
constexpr std::size_t LargestHexFileBytes = (std::size_t{1} << 24) * 15 + 256 * 17 + 13;

struct THexImage {
    // 65536 addresses plus the 254 bytes a 255-byte record at 0xFFFF runs past
    // them; no record can write outside.
    static constexpr int CellCount = 66000;
    static constexpr std::int32_t NoLowestAddress = 0x0FFFFFFF;

    // Each load sets every cell to 255 first; a data byte is 16 * d1 + d2 of its two
    // digits, so a cell holds 0..255 for valid hexadecimal digits only.
    std::array<std::int16_t, CellCount> cells{};
    std::int32_t LowestAddress = NoLowestAddress;  // lowest start of a data record taken
    std::int32_t HighestAddress = 0;               // highest address a data record wrote
    // A data record at 65536 and above was passed over: it is not in the cells.
    bool DataAbove = false;
    bool EndRecord = false;  // the file has its end record, and nothing after it was read
};

// The value of character c as a hexadecimal digit: c - 48 below ';', else
// (c AND 31) + 9. Other characters are not rejected; they give other values.
int HexDigitValue(int c);

// Reads the file at `path` into `image`. False, with the image unchanged and
// `problem` (when given) telling why, when the file is not read: it cannot be
// opened, it is no regular file, or it is larger than LargestHexFileBytes; the
// caller reports that ("Hexfile can NOT be opened"). True otherwise, whatever the
// file held. `warn` receives one line, starting "Warning - " and naming the line of
// the file, for each of the first ten records whose checksum is wrong (they are
// loaded all the same; one more line, "Warning - 246 more checksum errors", counts
// the others),
// for a record cut short by the end of the file and for a data record whose
// non-hexadecimal count or address would place it outside the cells (both
// dropped), and one line, "Warning - no end record: the file may be cut short",
// for a file without an end record; it may be empty.
bool LoadHexFile(const std::string& path, THexImage& image,
                 const std::function<void(const std::string&)>& warn = {}, FileProblem* problem = nullptr);
