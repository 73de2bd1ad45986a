// A processor of the list: one line "name.key,erase:row;memory-boot" gives the
// flash geometry the simulated board builds its memory from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct Processor {
    std::string name;
    unsigned key = 0;        // three hex digits: device ID bits 15..5, shifted down by 4
    int eraseBlock = 0;      // bytes erased by one 'Y'
    int writeRow = 0;        // bytes of one flash write row
    int flashSize = 0;       // bytes (the line gives KiB)
    int bootSize = 0;        // bytes at address 0 that the bootloader keeps for itself

    // The device ID word as the chip stores it at 0x3FFFFE: the key's bits with a
    // revision in the low nibble, which the key leaves out.
    std::uint16_t DeviceId() const { return static_cast<std::uint16_t>((key << 4) | 0x07); }
};

// Parses one processor line; nullopt when a field is missing, not a number, or
// describes a geometry the board cannot model: block sizes that are zero or no
// power of two, a row larger than its block, a memory of more than 2048 KiB, a
// boot area outside it, or an erase block that the memory does not hold a whole
// number of times. `problem`, when given, then says which.
std::optional<Processor> ParseProcessorLine(const std::string& line, std::string* problem = nullptr);

// The processor named `name` (case-insensitive) in the list file `path`, whose first
// two lines are headings. nullopt when the file is missing or does not name it in a
// line the board takes; `problem`, when given, then names the refused line and why.
std::optional<Processor> FindProcessor(const std::string& path, const std::string& name,
                                       std::string* problem = nullptr);

// PIC18F4520, the list's default, for a board started without a list file.
inline constexpr const char* DefaultProcessorLine = "PIC18F4520.108,64:32;32-2048";

}  // namespace sim
