// The fast transfer's commands of the simulated board, as Quorvel's own bootloader
// offers them. Each comes in the usual frame (ESC, 'z', letter, value high, value
// low, last byte) and is acknowledged with its letter:
//
//   'V' 0 0 0     -> 'V', version 1, offers (bit 0 'X', bit 1 'H'), erase block
//                    high, low, blocks per 'X', then 'v'
//   'X' addr n    -> 'X'; the PC sends n erase blocks and their CRC-16 (high, low);
//                    the board erases, writes, reads back and answers one status:
//                    'x' right, 'r' the received CRC was wrong (nothing written),
//                    'e' and the CRC read back (high, low): a verify error
//   'H' addr n    -> 'H', for each of n erase blocks the CRC-16 of its bytes in
//                    order and that of its bytes from the last to the first
//                    (each high, low), then 'h'
//
// CRC-16 here: polynomial 0x1021, start 0xFFFF, bits most significant first, no
// final inversion. With fastBlocks 0 the board knows none of them, as another
// bootloader would not.
#include "Board.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint8_t Version = 1;
constexpr std::uint8_t OffersWrite = 0x01;
constexpr std::uint8_t OffersCrc = 0x02;

std::uint16_t Crc16(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

bool Board::RunFastCommand(std::uint8_t letter, std::uint32_t address, std::uint8_t last) {
    if (options.fastBlocks <= 0) return false;
    switch (letter) {
    case 'V': OfferFast(); return true;
    case 'X': WriteBlocks(address, last); return true;
    case 'H': SendBlockCrcs(address, last); return true;
    default: return false;
    }
}

void Board::OfferFast() {
    Respond('V');
    const auto block = static_cast<std::uint16_t>(options.processor.eraseBlock);
    Send(std::vector<std::uint8_t>{Version, OffersWrite | OffersCrc, static_cast<std::uint8_t>(block >> 8),
                                   static_cast<std::uint8_t>(block & 255),
                                   static_cast<std::uint8_t>(options.fastBlocks), 'v'});
}

void Board::WriteBlocks(std::uint32_t address, std::uint8_t count) {
    // A count it cannot hold is refused before any data, as an unknown command is.
    if (count == 0 || count > options.fastBlocks) {
        Respond('?');
        return;
    }
    Respond('X');
    const auto block = static_cast<std::uint32_t>(options.processor.eraseBlock);
    std::vector<std::uint8_t> data(count * block);
    for (auto& b : data) b = ReceiveByte();
    const std::uint8_t high = ReceiveByte();
    const std::uint8_t low = ReceiveByte();
    if (Crc16(data) != (high << 8 | low)) {
        Send('r');
        return;
    }
    const auto rows = static_cast<int>(block / static_cast<std::uint32_t>(options.processor.writeRow));
    for (std::uint32_t b = 0; b < count; ++b) {
        Pause(options.eraseTime + options.writeTime * rows);
        std::lock_guard lock(flashLock);
        flash.EraseBlock(address + b * block);
        flash.Write(address + b * block, {data.begin() + b * block, data.begin() + (b + 1) * block});
    }
    const std::uint16_t crc = Crc16(ReadFlash(address, data.size()));
    if (crc == Crc16(data)) {
        Send('x');
        return;
    }
    Send(std::vector<std::uint8_t>{'e', static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 255)});
}

void Board::SendBlockCrcs(std::uint32_t address, std::uint8_t count) {
    Respond('H');
    const auto block = static_cast<std::uint32_t>(options.processor.eraseBlock);
    for (std::uint32_t b = 0; b < count; ++b) {
        std::vector<std::uint8_t> bytes = ReadFlash(address + b * block, block);
        const std::uint16_t forward = Crc16(bytes);
        std::reverse(bytes.begin(), bytes.end());
        const std::uint16_t backward = Crc16(bytes);
        Send(std::vector<std::uint8_t>{static_cast<std::uint8_t>(forward >> 8), static_cast<std::uint8_t>(forward & 255),
                                       static_cast<std::uint8_t>(backward >> 8),
                                       static_cast<std::uint8_t>(backward & 255)});
    }
    Send('h');
}

}  // namespace sim
