// The Intel HEX image to program: a byte image of the lowest 64 KiB of program
// memory, read afresh from the file at the start of every programming run.
//
// Two layers: the scan finds records and reads their fields digit by digit, the
// image takes data records while the upper linear address is 0 and ignores every
// other record type. Checksums are not required to be right (files in use rely on
// that), but a wrong one and a record cut short by the end of the file are
// reported, each with its line number, so that a damaged file does not go unnoticed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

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
};

// The value of character c as a hexadecimal digit: c - 48 below ';', else
// (c AND 31) + 9. Other characters are not rejected; they give other values.
int HexDigitValue(int c);

// Reads the file at `path` into `image`. False, with the image unchanged, when the
// file cannot be opened; the caller reports that ("Hexfile can NOT be opened").
// True otherwise, whatever the file held. `warn` receives one line, starting
// "Warning - " and naming the line of the file, for each record whose checksum is
// wrong (it is loaded all the same), for a record cut short by the end of the file
// and for a data record whose non-hexadecimal count or address would place it
// outside the cells (both dropped); it may be empty.
bool LoadHexFile(const std::string& path, THexImage& image,
                 const std::function<void(const std::string&)>& warn = {});
