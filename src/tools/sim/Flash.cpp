#include "Flash.h"

namespace sim {
namespace {
constexpr std::uint32_t DeviceIdAddress = 0x3FFFFE;  // low byte; the high byte follows
}

Flash::Flash(const Processor& chip)
    : processor(chip), cells(static_cast<std::size_t>(chip.flashSize), 0xFF) {
    // Something that looks like code in the boot area, so that a read of it is not
    // mistaken for erased flash.
    std::uint32_t state = 0x2545F491u;
    for (int i = 0; i < processor.bootSize; ++i) {
        state = state * 1664525u + 1013904223u;
        cells[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(state >> 24);
    }
}

void Flash::EraseBlock(std::uint32_t address) {
    const std::uint32_t start = address & ~static_cast<std::uint32_t>(processor.eraseBlock - 1);
    if (Protected(start) || start >= cells.size()) return;
    for (int i = 0; i < processor.eraseBlock; ++i) cells[start + static_cast<std::uint32_t>(i)] = 0xFF;
}

void Flash::Write(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        if (!Protected(a) && a < cells.size()) cells[a] &= data[i];
    }
}

std::uint8_t Flash::Read(std::uint32_t address) const {
    const std::uint16_t id = processor.DeviceId();
    if (address == DeviceIdAddress) return static_cast<std::uint8_t>(id & 0xFF);
    if (address == DeviceIdAddress + 1) return static_cast<std::uint8_t>(id >> 8);
    // Unimplemented program memory reads as zero on this chip family.
    const std::uint8_t cell = address < cells.size() ? cells[address] : 0x00;
    const auto worn = stuck.find(address);
    if (worn == stuck.end()) return cell;
    return static_cast<std::uint8_t>((cell & ~worn->second.mask) | (worn->second.value & worn->second.mask));
}

void Flash::Stick(std::uint32_t address, std::uint8_t mask, std::uint8_t value) { stuck[address] = {mask, value}; }

void Flash::Load(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        if (a < cells.size()) cells[a] = data[i];
    }
}

std::uint32_t Flash::ApplicationSize() const {
    const auto boot = static_cast<std::uint32_t>(processor.bootSize);
    for (std::uint32_t end = static_cast<std::uint32_t>(cells.size()); end > boot; --end)
        if (cells[end - 1] != 0xFF) return end - boot;
    return 0;
}

std::uint16_t Flash::ApplicationChecksum() const {
    const auto boot = static_cast<std::uint32_t>(processor.bootSize);
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < ApplicationSize(); ++i) sum = static_cast<std::uint16_t>(sum + cells[boot + i]);
    return sum;
}

}  // namespace sim
