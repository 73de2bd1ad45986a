// The fast transfer's commands of the simulated board, as Quorvel's own bootloader
// offers them. Each comes in the usual frame (ESC, 'z', letter, value high, value
// low, last byte) and is acknowledged with its letter:
//
//   'V' 0 0 0     -> 'V', version 2, offers (bit 0 'X', bit 1 'H'), erase block
//                    high, low, blocks per 'X', then 'v'
//   'X' addr n    -> 'X'; the PC sends n erase blocks and their CRC (4 bytes, high
//                    first); the board erases, writes, reads back and answers one
//                    status: 'x' right, 'r' the received CRC was wrong (nothing
//                    written), 'e' and the CRC read back (4 bytes): a verify error
//   'H' addr n    -> 'H', for each of n erase blocks the CRC of its bytes (4 bytes,
//                    high first), then 'h'
//
// The CRC is CRC-32K: polynomial 0x741B8CD7 taken bit-reversed (0xEB31D82E),
// start 0xFFFFFFFF, bits least significant first, the result inverted. With
// fastBlocks 0 the board knows none of them, as another bootloader would not.
#include "Board.h"


namespace sim {
namespace {

constexpr std::uint8_t Version = 2;
constexpr std::uint8_t OffersWrite = 0x01;
constexpr std::uint8_t OffersCrc = 0x02;

std::uint32_t Crc32k(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = ~0u;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEB31D82Eu & (0u - (crc & 1)));
    }
    return ~crc;
}

void AppendCrc(std::vector<std::uint8_t>& out, std::uint32_t crc) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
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
    std::uint32_t came = 0;
    for (int i = 0; i < 4; ++i) came = came << 8 | ReceiveByte();
    if (Crc32k(data) != came) {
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
    const std::uint32_t crc = Crc32k(ReadFlash(address, data.size()));
    if (crc == came) {
        Send('x');
        return;
    }
    std::vector<std::uint8_t> answer{'e'};
    AppendCrc(answer, crc);
    Send(answer);
}

void Board::SendBlockCrcs(std::uint32_t address, std::uint8_t count) {
    Respond('H');
    const auto block = static_cast<std::uint32_t>(options.processor.eraseBlock);
    for (std::uint32_t b = 0; b < count; ++b) {
        std::vector<std::uint8_t> crc;
        AppendCrc(crc, Crc32k(ReadFlash(address + b * block, block)));
        Send(crc);
    }
    Send('h');
}

}  // namespace sim
