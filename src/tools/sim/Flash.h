// Program flash of the simulated chip. Erasing sets a whole block to 0xFF; writing
// can only clear bits (the new value is the old one AND the data), so a cell that
// was not erased keeps its zero bits, as on the real part. The bootloader's own
// area at the bottom is write-protected: erases and writes there do nothing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Processor.h"

namespace sim {

class Flash {
public:
    explicit Flash(const Processor& processor);

    // 24-bit addresses, as the bootloader forms them from its upper byte and the
    // command's 16-bit value.
    void EraseBlock(std::uint32_t address);
    void Write(std::uint32_t address, const std::vector<std::uint8_t>& data);
    std::uint8_t Read(std::uint32_t address) const;

    // Puts bytes in place as a device programmer would, ignoring the protection;
    // the board uses it for its own bootloader code, tests for prepared contents.
    void Load(std::uint32_t address, const std::vector<std::uint8_t>& data);

    // Worn cells: the bits of `mask` at `address` read as those of `value` from now
    // on, whatever is erased or written there.
    void Stick(std::uint32_t address, std::uint8_t mask, std::uint8_t value);

    // The application: from the end of the boot area to the last byte that is not
    // erased. Its size and a 16-bit sum of its bytes are what the firmware reports.
    std::uint32_t ApplicationSize() const;
    std::uint16_t ApplicationChecksum() const;

    const Processor& Chip() const { return processor; }

private:
    bool Protected(std::uint32_t address) const {
        return address < static_cast<std::uint32_t>(processor.bootSize);
    }

    struct Stuck {
        std::uint8_t mask = 0;
        std::uint8_t value = 0;
    };

    Processor processor;
    std::vector<std::uint8_t> cells;
    std::map<std::uint32_t, Stuck> stuck;
};

}  // namespace sim
