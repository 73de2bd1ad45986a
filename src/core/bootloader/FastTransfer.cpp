#include "core/bootloader/FastTransfer.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The wait for each byte of the offer: a bootloader that does not know 'V' may
// say nothing at all, and the run must not stand still for WaitReply's 10 s.
constexpr int ShortWaitReads = 3;
// The version whose check is the CRC-32K; any other is not offered.
constexpr int Version = 2;
constexpr int CrcBytes = 4;
// An answer longer than this is not a bootloader's.
constexpr int MaxDropped = 64;
constexpr int OffersBoth = 0x03;  // 'X' and 'H'
// Blocks per 'H': its count is one byte, and every turn saved counts on a slow adapter.
constexpr std::int32_t CrcsPerTurn = 255;
// Blocks per 'X' at most, whatever the bootloader offers.
constexpr int MaxBlocksPerTurn = 16;
// What one 'X' may carry besides: about what the line moves in this time at the
// programming speed (ten bits a byte), and one block at least, so that a turn sent
// again after a CRC that came wrong costs little at 1200 baud as at 115200.
constexpr int TurnMs = 1000;

constexpr int Right = 'x';
constexpr int CrcWrong = 'r';
constexpr int VerifyError = 'e';

// One byte within the short wait, or -1.
int ShortReply(Bootloader& boot) {
    for (int i = 0; i < ShortWaitReads; ++i) {
        const int byte = boot.Link().ReadByte();
        if (byte >= 0) return byte;
        if (boot.StopEndsWait()) return -1;
    }
    return -1;
}

// The bytes the block at `address` should hold: the image's cells, erased past them.
std::vector<std::uint8_t> ImageBytes(const THexImage& image, std::int32_t address, std::int32_t count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0xFF);
    for (std::int32_t i = 0; i < count; ++i)
        if (address + i < THexImage::CellCount) bytes[static_cast<std::size_t>(i)] = image.cells[address + i] & 255;
    return bytes;
}

// A cell that no flash byte can equal (outside 0..255) is a verify error, as the
// read-back of the normal transfer finds.
bool AllCellsFit(const THexImage& image, BlockSpan span) {
    for (std::int32_t a = span.first; a < span.end && a < THexImage::CellCount; ++a)
        if (image.cells[a] < 0 || image.cells[a] > 255) return false;
    return true;
}

// The acknowledgement of a fast command, which must be its own letter. False
// when it is not (told) or did not come.
bool Acknowledged(Bootloader& boot, int letter, std::int32_t address) {
    const int ack = boot.WaitReply();
    if (ack < 0) return false;
    if (ack == letter) return true;
    boot.Events().Failure({.kind = FlashFailure::Kind::WrongReply, .letter = letter, .address = address, .came = ack});
    return false;
}

std::uint32_t BlockCrc(const std::vector<std::uint8_t>& bytes) { return Crc32k(bytes.data(), bytes.size()); }

// The CRC-32K of a half byte: a 16-entry table, a nibble at a time.
constexpr std::array<std::uint32_t, 16> NibbleTable = [] {
    std::array<std::uint32_t, 16> table{};
    for (std::uint32_t n = 0; n < 16; ++n) {
        std::uint32_t crc = n;
        for (int bit = 0; bit < 4; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEB31D82Eu : crc >> 1;
        table[n] = crc;
    }
    return table;
}();

// A CRC as the wire carries it, high byte first; false when a byte did not come.
bool ReadCrc(Bootloader& boot, std::uint32_t& crc) {
    crc = 0;
    for (int k = 0; k < CrcBytes; ++k) {
        const int byte = boot.WaitReply();
        if (byte < 0) return false;
        crc = crc << 8 | static_cast<std::uint32_t>(byte);
    }
    return true;
}

// 'H': the board's CRC of every block of `span`. False when an exchange
// failed (told).
bool ReadCrcs(Bootloader& boot, const TProcessorLayout& layout, BlockSpan span, std::vector<std::uint32_t>& crcs) {
    crcs.clear();
    const std::int32_t blocks = span.Bytes() / layout.EraseBlockSize;
    for (std::int32_t done = 0; done < blocks; done += CrcsPerTurn) {
        const std::int32_t first = span.first + done * layout.EraseBlockSize;
        const std::int32_t count = std::min(CrcsPerTurn, blocks - done);
        if (!boot.SendCommand(Wire::BlockCrcs, first, count)) {
            ReportFailure(boot, {.letter = Wire::BlockCrcs, .address = first});
            return false;
        }
        if (!Acknowledged(boot, Wire::BlockCrcs, first)) return false;
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint32_t crc = 0;
            if (!ReadCrc(boot, crc)) return false;
            crcs.push_back(crc);
        }
        const int completion = boot.WaitReply();
        if (completion < 0) return false;
        if (completion != std::tolower(Wire::BlockCrcs)) {
            boot.Events().Failure(
                {.kind = FlashFailure::Kind::WrongReply, .letter = Wire::BlockCrcs, .address = first, .came = completion});
            return false;
        }
    }
    return true;
}

// One 'X' of `data` from `first`; a CRC wrong on the way is sent again once.
bool WriteGroup(Bootloader& boot, std::int32_t first, std::int32_t blocks, const std::vector<std::uint8_t>& data,
                bool& verifyOk) {
    const std::uint32_t crc = Crc32k(data.data(), data.size());
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!boot.SendCommand(Wire::WriteBlocks, first, blocks)) {
            ReportFailure(boot, {.letter = Wire::WriteBlocks, .address = first});
            return false;
        }
        if (!Acknowledged(boot, Wire::WriteBlocks, first)) return false;
        for (const std::uint8_t b : data) boot.Link().WriteByte(b);
        for (int k = CrcBytes - 1; k >= 0; --k) boot.Link().WriteByte(static_cast<int>(crc >> (8 * k) & 255));
        const int status = boot.WaitReply();
        if (status < 0) return false;
        if (status == Right) return true;
        if (status == CrcWrong) continue;
        if (status == VerifyError) {
            verifyOk = false;
            // The CRC it read back; the final check names the blocks that differ.
            std::uint32_t readBack = 0;
            return ReadCrc(boot, readBack);
        }
        boot.Events().Failure(
            {.kind = FlashFailure::Kind::WrongReply, .letter = Wire::WriteBlocks, .address = first, .came = status});
        return false;
    }
    boot.Events().Failure({.kind = FlashFailure::Kind::Garbled, .letter = Wire::WriteBlocks, .address = first});
    return false;
}

}  // namespace

int BlocksPerTurn(const FastOffer& offer, std::int32_t blockSize, int speed) {
    const long long carried = static_cast<long long>(speed) * TurnMs / 10000;
    const int fit = static_cast<int>(std::max<long long>(1, carried / std::max(blockSize, 1)));
    return std::min({offer.blocksPerTurn, MaxBlocksPerTurn, fit});
}

std::uint32_t Crc32k(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        crc = (crc >> 4) ^ NibbleTable[crc & 15];
        crc = (crc >> 4) ^ NibbleTable[crc & 15];
    }
    return ~crc;
}

FastAnswer AskFastTransfer(Bootloader& boot, const TProcessorLayout& layout, FastOffer& offer) {
    if (!boot.SendCommand(Wire::FastOffer, 0, 0)) {
        ReportFailure(boot, {.letter = Wire::FastOffer});
        return FastAnswer::Failed;
    }
    std::array<int, 7> answer;
    answer.fill(-1);
    int got = 0;
    while (got < 7 && (answer[got] = ShortReply(boot)) >= 0 && answer[0] == Wire::FastOffer) ++got;
    if (boot.LastFailure() == BootFailure::Stopped) return FastAnswer::Failed;
    offer = {.version = answer[1], .blocksPerTurn = answer[5]};
    const bool fits = got == 7 && answer[6] == std::tolower(Wire::FastOffer) && offer.version == Version &&
                      (answer[2] & OffersBoth) == OffersBoth &&
                      (answer[3] << 8 | answer[4]) == layout.EraseBlockSize && offer.blocksPerTurn > 0;
    if (fits) return FastAnswer::Offered;
    // What is left of an answer that went wrong would stand before the next prompt.
    int dropped = 0;
    while (answer[0] >= 0 && dropped < MaxDropped && ShortReply(boot) >= 0) ++dropped;
    if (boot.LastFailure() == BootFailure::Stopped) return FastAnswer::Failed;
    boot.Events().Warning({FlashWarning::Kind::FastNotOffered, 0});
    return FastAnswer::NotOffered;
}

FlashOutcome FastBlocks(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout, BlockSpan span,
                        const FastOffer& offer, int speed, bool& verifyOk) {
    const std::int32_t size = layout.EraseBlockSize;
    const int perTurn = BlocksPerTurn(offer, size, speed);
    std::vector<std::uint32_t> want;
    for (std::int32_t block = span.first; block < span.end; block += size)
        want.push_back(BlockCrc(ImageBytes(image, block, size)));
    std::vector<std::uint32_t> board;
    if (!ReadCrcs(boot, layout, span, board)) return FlashOutcome::Failed;
    const auto index = [&](std::int32_t block) { return static_cast<std::size_t>((block - span.first) / size); };
    const auto needed = [&](std::int32_t block) { return block < span.end && board[index(block)] != want[index(block)]; };

    std::int32_t groupFirst = -1;
    const FlashOutcome outcome = EachBlock(boot, layout, span, [&](std::int32_t block) {
        if (!needed(block)) return true;
        if (groupFirst < 0) groupFirst = block;
        const std::int32_t blocks = (block - groupFirst) / size + 1;
        if (blocks < perTurn && needed(block + size)) return true;
        const std::vector<std::uint8_t> data = ImageBytes(image, groupFirst, blocks * size);
        const std::int32_t first = groupFirst;
        groupFirst = -1;
        return WriteGroup(boot, first, blocks, data, verifyOk);
    });
    if (outcome != FlashOutcome::Ok) return outcome;

    if (!ReadCrcs(boot, layout, span, board)) return FlashOutcome::Failed;
    const std::uint32_t erasedCrc = BlockCrc(std::vector<std::uint8_t>(static_cast<std::size_t>(size), 0xFF));
    std::int32_t wiped = -1;
    for (std::int32_t block = span.first; block < span.end; block += size) {
        if (board[index(block)] == want[index(block)]) continue;
        verifyOk = false;
        if (board[index(block)] == erasedCrc && wiped < 0) wiped = block;
    }
    // A block that should hold data and reads erased now was wiped by a later erase.
    if (wiped >= 0) boot.Events().Warning({FlashWarning::Kind::ErasedAgain, wiped});
    if (!AllCellsFit(image, span)) verifyOk = false;
    return FlashOutcome::Ok;
}
