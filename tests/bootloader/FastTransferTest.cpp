// The fast transfer against the simulated board: what it writes, what it leaves
// alone, the bootloader that does not offer it, and its fault table.
//
// The runs start right after the greeting, without the identification, so
// command numbers count the board's prompts from the switch to the programming
// speed: 1 'B', 2 'V', 3 'H' of the blocks, 4 the 'X' of both blocks (5 when it is
// sent again), then 'H' once more and the 'B' back.
#include "FaultLine.h"

#include "app/session/Programming.h"
#include "core/bootloader/FastTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using namespace boottest;
using namespace faulttable;

namespace {

const TProcessorLayout Layout = LayoutOf(*sim::ParseProcessorLine(sim::DefaultProcessorLine));
const std::string NotOffered = "Warning - the bootloader does not offer the fast transfer: the normal transfer follows";

struct FastRun {
    FlashOutcome outcome = FlashOutcome::Failed;
    RecordingReport report;
    Bytes written;
    std::vector<Frame> frames;
};

FastRun RunFast(CommPort& port, const THexImage& image, bool fast = true,
                const TProcessorLayout& layout = Layout, ProgramSpeeds speeds = Speeds) {
    FastRun r;
    CommPortLink portLink(port);
    ShortSilenceLink shortSilence(portLink);
    RecordingLink link(shortSilence);
    r.outcome = ProgramImage(link, r.report, image, layout, speeds, {}, fast).outcome;
    r.written = link.written;
    r.frames = link.Frames();
    port.SetBaudRate(Speeds.normal);
    return r;
}

std::uint32_t Crc(const Bytes& bytes) { return Crc32k(bytes.data(), bytes.size()); }

TEST(FastTransferCrc, IsKoopmansFromAllOnesReflectedAndInverted) {
    const std::string text = "123456789";
    EXPECT_EQ(Crc32k(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0x2D3DD0AEu);
    EXPECT_EQ(Crc32k(nullptr, 0), 0u);
    EXPECT_EQ(Crc(Bytes(64, 0xFF)), 0x5787E548u) << "the erased block's, as the bootloader answers it";
}

Bytes Flipped(Bytes bytes, std::initializer_list<std::size_t> bits) {
    for (const std::size_t bit : bits) bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    return bytes;
}

// Through the function itself: every difference of one and two bits in a 64-byte
// block, and a large random sample of three and four bits in blocks of 64 and
// 1024 bytes (the largest erase block of the list; 16 blocks of 64 in one 'X').
TEST(FastTransferCrc, FindsEveryDifferenceOfOneAndTwoBitsAndASampleOfThreeAndFour) {
    const Bytes block = Pattern(64, 31);
    const std::uint32_t right = Crc(block);
    const std::size_t bits = block.size() * 8;
    for (std::size_t i = 0; i < bits; ++i) {
        ASSERT_NE(Crc(Flipped(block, {i})), right) << "bit " << i;
        for (std::size_t j = i + 1; j < bits; ++j) ASSERT_NE(Crc(Flipped(block, {i, j})), right) << i << " " << j;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto random = [&](std::size_t below) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::size_t>(state % below);
    };
    for (const std::size_t size : {std::size_t{64}, std::size_t{1024}}) {
        const Bytes data = Pattern(size, 32);
        const std::uint32_t crc = Crc(data);
        for (int n = 0; n < 200000; ++n) {
            std::size_t a = random(size * 8), b = random(size * 8), c = random(size * 8), d = random(size * 8);
            if (a == b || a == c || b == c || d == a || d == b || d == c) continue;
            ASSERT_NE(Crc(Flipped(data, {a, b, c})), crc) << size << ": " << a << " " << b << " " << c;
            ASSERT_NE(Crc(Flipped(data, {a, b, c, d})), crc) << size << ": " << a << " " << b << " " << c << " " << d;
        }
    }
}

// All of them for a 64-byte block, by the CRC's linearity: a difference passes
// when the CRCs of its bits' single differences cancel out, so no three or four
// bits pass when no sum of two equals another sum of two or a single one.
TEST(FastTransferCrc, FindsEveryDifferenceOfThreeAndFourBitsInABlock) {
    const Bytes zero(64, 0);
    const std::uint32_t base = Crc(zero);
    std::vector<std::uint32_t> single;
    for (std::size_t i = 0; i < zero.size() * 8; ++i) single.push_back(Crc(Flipped(zero, {i})) ^ base);
    std::vector<std::uint32_t> pairs;
    for (std::size_t i = 0; i < single.size(); ++i)
        for (std::size_t j = i + 1; j < single.size(); ++j) pairs.push_back(single[i] ^ single[j]);
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(std::adjacent_find(pairs.begin(), pairs.end()), pairs.end()) << "four bits pass";
    for (const std::uint32_t one : single)
        EXPECT_FALSE(std::binary_search(pairs.begin(), pairs.end(), one)) << "three bits pass";
}

// The check that the offer's version 1 had: two CRC-16s (polynomial 0x1021 from
// 0xFFFF) of the bytes in order and from the last to the first.
std::uint32_t OldCheck(Bytes bytes) {
    const auto crc16 = [](const Bytes& b) {
        std::uint16_t crc = 0xFFFF;
        for (const unsigned char c : b) {
            crc ^= static_cast<std::uint16_t>(c << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    const std::uint32_t forward = crc16(bytes);
    std::reverse(bytes.begin(), bytes.end());
    return forward << 16 | crc16(bytes);
}

// Bytes changed by 08 81 08 at three bytes from `at`: four bits that the old
// check passed wherever they lie in a block (the CRC-16's own polynomial, which
// reads the same from either end).
Bytes Collide(Bytes bytes, std::size_t at) {
    bytes[at] ^= 0x08;
    bytes[at + 1] ^= 0x81;
    bytes[at + 2] ^= 0x08;
    return bytes;
}

Bytes BlockAt(const Bytes& bytes, std::int32_t bytesAt, std::int32_t block) {
    const auto from = bytes.begin() + (block - bytesAt);
    return Bytes(from, from + 64);
}

// A board that holds the colliding block: the block is found and written, and
// when its cells cannot take the image (worn bits that keep the changed values),
// the run ends in a verify error. Never "Transfer OK" over a flash that differs.
TEST(FastTransfer, ABlockThatTheOldCheckPassedIsFoundAndNeverReadsAsRight) {
    const Bytes data = Pattern(3072, 13);
    constexpr std::int32_t Colliding = 0x1040;
    const Bytes before = Collide(data, Colliding - Block + 17);
    ASSERT_NE(before, data);
    ASSERT_EQ(OldCheck(BlockAt(before, Block, Colliding)), OldCheck(BlockAt(data, Block, Colliding)));
    for (const bool worn : {false, true}) {
        SCOPED_TRACE(worn ? "worn cells" : "cells that take the image");
        FaultLine line({});
        line.board.LoadFlash(Block, before);
        if (worn)
            for (std::int32_t a = Colliding; a < Colliding + 64; ++a) {
                const auto i = static_cast<std::size_t>(a - Block);
                if (before[i] != data[i]) line.board.StickBits(static_cast<std::uint32_t>(a), before[i] ^ data[i], before[i]);
            }
        ASSERT_TRUE(line.Enter());
        const FastRun r = RunFast(line.port, ImageWith(Block, data));
        const Bytes flash = line.board.ReadFlash(Block, data.size());
        const std::vector<std::string> memo = r.report.Memo();
        EXPECT_EQ(std::find(memo.begin(), memo.end(), Ok) != memo.end(), flash == data);
        EXPECT_EQ(r.outcome, worn ? FlashOutcome::Differs : FlashOutcome::Ok);
        EXPECT_EQ(flash == data, !worn);
        // 'B', 'V', 'H', one 'X' of the block alone, and on.
        ASSERT_GT(r.written.size(), 20u);
        EXPECT_EQ(Bytes(r.written.begin() + 15, r.written.begin() + 20),
                  (Bytes{Wire::Esc, Wire::WriteBlocks, 0x10, 0x40, 1}));
    }
}

// The board's offer as a bootloader of version 1 gives it: the version byte of
// the answer to 'V' reads 1, everything else is the board's.
class OldVersionLink : public ByteLink {
public:
    explicit OldVersionLink(ByteLink& port) : port(port) {}
    int ReadByte() override {
        const int byte = port.ReadByte();
        if (byte >= 0 && offerByte > 0 && ++offerByte == 3) {
            offerByte = 0;
            return 1;
        }
        return byte;
    }
    bool WriteByte(int value) override {
        if (last == Wire::Esc && value == Wire::FastOffer) offerByte = 1;
        last = value;
        return port.WriteByte(value);
    }
    bool SetBaudRate(int rate) override { return port.SetBaudRate(rate); }
    bool PurgeReceive() override { return port.PurgeReceive(); }
    bool IsOpen() const override { return port.IsOpen(); }

private:
    ByteLink& port;
    int last = -1;
    int offerByte = 0;  // counts the prompt and the acknowledgement, then the version
};

// A bootloader that offers the version with the old check gets the normal
// transfer and its warning line, whatever else its offer says.
TEST(FastTransfer, AnOfferOfTheOldVersionGetsTheNormalTransfer) {
    const Bytes data = Pattern(2 * 64, 14);
    FaultLine line({});
    ASSERT_TRUE(line.Enter());
    CommPortLink portLink(line.port);
    OldVersionLink old(portLink);
    RecordingLink link(old);
    RecordingReport report;
    EXPECT_EQ(ProgramImage(link, report, ImageWith(Block, data), Layout, Speeds, {}, true).outcome, FlashOutcome::Ok);
    line.port.SetBaudRate(Speeds.normal);
    EXPECT_EQ(report.Memo(), (std::vector<std::string>{Starting, NotOffered, Ok}));
    EXPECT_EQ(line.board.ReadFlash(Block, data.size()), data);
    const std::vector<Frame> frames = link.Frames();
    ASSERT_GT(frames.size(), 2u);
    EXPECT_EQ(frames[1].letter, Wire::FastOffer);
    EXPECT_EQ(frames[2].letter, Wire::EraseBlock) << "the normal run follows the offer";
    for (const Frame& f : frames) {
        EXPECT_NE(f.letter, Wire::BlockCrcs);
        EXPECT_NE(f.letter, Wire::WriteBlocks);
    }
}

TEST(FastTransfer, OnlyTheBlockThatDiffersIsWritten) {
    const Bytes data = Pattern(4 * 64, 3);
    Bytes before = data;
    before[2 * 64 + 5] ^= 0x40;  // the third block differs in one byte
    FaultLine line({});
    line.board.LoadFlash(Block, before);
    ASSERT_TRUE(line.Enter());
    const FastRun r = RunFast(line.port, ImageWith(Block, data));
    EXPECT_EQ(r.outcome, FlashOutcome::Ok);
    EXPECT_EQ(r.report.Memo(), (std::vector<std::string>{Starting, Ok}));
    EXPECT_EQ(line.board.ReadFlash(Block, data.size()), data);
    // 'B', 'V', 'H', then one 'X' of the third block alone, 'H' and 'B'.
    const Bytes x{Wire::Esc, Wire::WriteBlocks, 0x08, 0x80, 1};
    EXPECT_EQ(Bytes(r.written.begin() + 15, r.written.begin() + 20), x);
    EXPECT_EQ(r.written.size(), 5u * 5 + 5 + 64 + 4);
    // The progress still counts every block of the plan.
    EXPECT_EQ(r.report.Statuses().size(), 4u + 1);
}

// The CRC's own polynomial (0x11021, as the bytes 0x01 0x10 0x21) XORed into a
// block leaves the CRC of its bytes in order as it was; the same bytes the other
// way round (0x21 0x10 0x01) leave the CRC of its bytes from the last to the first.
const std::pair<int, int> InOrderCollision[] = {{0, 0x01}, {1, 0x10}, {2, 0x21}};
const std::pair<int, int> ReversedCollision[] = {{0, 0x21}, {1, 0x10}, {2, 0x01}};

template <typename Pattern>
Bytes WithPattern(Bytes bytes, std::size_t at, const Pattern& pattern) {
    for (const auto& [offset, bits] : pattern) bytes[at + static_cast<std::size_t>(offset)] ^= static_cast<unsigned char>(bits);
    return bytes;
}

// One of the old check's two CRC-16s: of the bytes in order, or from the last to
// the first.
std::uint16_t CrcOf(const Bytes& bytes, bool reversed) {
    const std::uint32_t both = OldCheck(bytes);
    return static_cast<std::uint16_t>(reversed ? both & 0xFFFF : both >> 16);
}

// The board's flash differs from the image's second block in three bytes that one
// of the old check's two CRC-16s cannot see: the block is written.
TEST(FastTransfer, ABlockThatCollidesInOneCrcIsWrittenAllTheSame) {
    struct Case {
        const char* name;
        bool reversed;  // which CRC collides
        Bytes (*stale)(const Bytes&);
    };
    const Case cases[] = {
        {"in order", false, [](const Bytes& d) { return WithPattern(d, 64 + 10, InOrderCollision); }},
        {"from the last byte to the first", true, [](const Bytes& d) { return WithPattern(d, 64 + 10, ReversedCollision); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = Pattern(2 * 64, 12);
        const Bytes before = c.stale(data);
        const Bytes second(data.begin() + 64, data.end());
        const Bytes stale(before.begin() + 64, before.end());
        ASSERT_EQ(CrcOf(second, c.reversed), CrcOf(stale, c.reversed));
        ASSERT_NE(CrcOf(second, !c.reversed), CrcOf(stale, !c.reversed));
        FaultLine line({});
        line.board.LoadFlash(Block, before);
        ASSERT_TRUE(line.Enter());
        const FastRun r = RunFast(line.port, ImageWith(Block, data));
        EXPECT_EQ(r.outcome, FlashOutcome::Ok);
        EXPECT_EQ(line.board.ReadFlash(Block, data.size()), data);
        EXPECT_EQ(r.written.size(), 5u * 5 + 5 + 64 + 4);  // one 'X' of the second block
    }
}

// Line noise in an 'X' that is a multiple of the old CRC-16's polynomial passed
// the old check of what came; the CRC-32K finds it: 'r', the blocks sent again,
// and the flash holds the image.
TEST(FastTransfer, NoiseThatTheOldCrcInOrderCouldNotSeeIsFoundInTheX) {
    const Bytes data = Pattern(2 * 64, 13);
    const Bytes garbled = WithPattern(data, 64 + 6, InOrderCollision);
    ASSERT_EQ(CrcOf(garbled, false), CrcOf(data, false));
    ASSERT_NE(CrcOf(Bytes(garbled.begin() + 64, garbled.end()), true), CrcOf(Bytes(data.begin() + 64, data.end()), true));
    // Command 4 is the 'X': its letter, three frame bytes, then the blocks.
    std::vector<sim::Fault> noise;
    for (const auto& [offset, bits] : InOrderCollision)
        noise.push_back({.kind = sim::Fault::Kind::FlipIn, .anchor = sim::Fault::Anchor::Command, .number = 4,
                         .offset = static_cast<unsigned>(4 + 64 + 6 + offset), .bits = static_cast<std::uint8_t>(bits)});
    FaultLine line(noise);
    line.board.LoadFlash(Block, Bytes(2 * 64, 0x00));
    ASSERT_TRUE(line.Enter());
    const FastRun r = RunFast(line.port, ImageWith(Block, data));
    EXPECT_EQ(line.board.ReadFlash(Block, data.size()), data);
    EXPECT_EQ(r.outcome, FlashOutcome::Ok);
    EXPECT_EQ(r.report.Memo(), (std::vector<std::string>{Starting, Ok}));
    EXPECT_EQ(std::count_if(r.frames.begin(), r.frames.end(), [](const Frame& f) { return f.letter == Wire::WriteBlocks; }),
              2);
}

// A cell that no flash byte can hold (a HEX file's data outside 0..255) is a
// verify error in the fast transfer as in the normal one, although the block's
// bytes, cut to 8 bits, check out.
TEST(FastTransfer, ACellOutsideAByteIsAVerifyErrorAsInTheNormalTransfer) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "normal");
        const Bytes data = Pattern(2 * 64, 14);
        THexImage image = ImageWith(Block, data);
        image.cells[Block + 70] = static_cast<std::int16_t>(0x100 | data[70]);
        FaultLine line({});
        ASSERT_TRUE(line.Enter());
        const FastRun r = RunFast(line.port, image, fast);
        EXPECT_EQ(r.outcome, FlashOutcome::Differs);
        EXPECT_EQ(r.report.Memo(), (std::vector<std::string>{Starting, VerifyError}));
    }
}

// One 'X' carries what the bootloader offers, at most 16 blocks, and no more than
// the line moves in about a second, so that a turn sent again stays short.
TEST(FastTransfer, AnXCarriesAtMostSixteenBlocksAndASecondOfTheLine) {
    struct Case {
        int offer;
        int speed;
        int blocks;
        std::vector<int> turns;  // blocks of each 'X'
    };
    const Case cases[] = {
        {17, 115200, 20, {16, 4}},
        {16, 9600, 20, {15, 5}},
        {16, 2400, 4, {3, 1}},
        {16, 1200, 3, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offer) + " offered at " + std::to_string(c.speed));
        const Bytes data = Pattern(static_cast<std::size_t>(c.blocks) * 64, 15);
        FaultLine line({}, c.offer);
        ASSERT_TRUE(line.Enter());
        const FastRun r = RunFast(line.port, ImageWith(Block, data), true, Layout, {c.speed, Speeds.normal});
        EXPECT_EQ(r.outcome, FlashOutcome::Ok);
        EXPECT_EQ(line.board.ReadFlash(Block, data.size()), data);
        std::vector<int> turns;
        for (const Frame& f : r.frames)
            if (f.letter == Wire::WriteBlocks) turns.push_back(f.last);
        EXPECT_EQ(turns, c.turns);
    }
}

TEST(FastTransfer, SeveralBlocksGoInOneTurnUpToTheOffer) {
    const Bytes data = Pattern(5 * 64, 4);
    FaultLine line({}, 2);
    ASSERT_TRUE(line.Enter());
    const FastRun r = RunFast(line.port, ImageWith(Block, data));
    EXPECT_EQ(r.outcome, FlashOutcome::Ok);
    EXPECT_EQ(line.board.ReadFlash(Block, data.size()), data);
    // Blocks 2 + 2 + 1: three 'X' frames beside 'B', 'V', 'H', 'H', 'B'.
    EXPECT_EQ(r.written.size(), 8u * 5 + 5 * 64 + 3 * 4);
}

TEST(FastTransfer, WithoutTheOfferTheNormalRunFollowsByteForByte) {
    const Bytes data = Pattern(2 * 64, 5);
    FaultLine normal({}, 0);
    ASSERT_TRUE(normal.Enter());
    const FastRun off = RunFast(normal.port, ImageWith(Block, data), false);
    EXPECT_EQ(off.outcome, FlashOutcome::Ok);

    FaultLine other({}, 0);
    ASSERT_TRUE(other.Enter());
    const FastRun asked = RunFast(other.port, ImageWith(Block, data));
    EXPECT_EQ(asked.outcome, FlashOutcome::Ok);
    EXPECT_EQ(asked.report.Memo(), (std::vector<std::string>{Starting, NotOffered, Ok}));
    EXPECT_EQ(other.board.ReadFlash(Block, data.size()), data);
    // The question after the switch, and then exactly the bytes of the run without it.
    ASSERT_GT(asked.written.size(), 10u);
    EXPECT_EQ(Bytes(asked.written.begin() + 5, asked.written.begin() + 10),
              (Bytes{Wire::Esc, Wire::FastOffer, 0, 0, 0}));
    Bytes rest = asked.written;
    rest.erase(rest.begin() + 5, rest.begin() + 10);
    EXPECT_EQ(rest, off.written);
}

TEST(FastTransfer, AWriteInTheProtectedAreaIsAVerifyError) {
    // The layout says the boot area ends at 1024; the board protects up to 2048.
    TProcessorLayout layout = Layout;
    layout.BootAreaSize = 1024;
    const Bytes data = Pattern(64, 6);
    FaultLine line({});
    ASSERT_TRUE(line.Enter());
    const FastRun r = RunFast(line.port, ImageWith(0x0400, data), true, layout);
    EXPECT_EQ(r.outcome, FlashOutcome::Differs);
    EXPECT_EQ(r.report.Memo(), (std::vector<std::string>{Starting, VerifyError}));
}

sim::Fault At(sim::Fault::Kind kind, unsigned command, unsigned offset) {
    return {.kind = kind, .anchor = sim::Fault::Anchor::Command, .number = command, .offset = offset};
}

struct FastCell {
    const char* fault;
    const char* where;
    std::vector<sim::Fault> faults;
    Expect expect;
    bool warned = false;     // the offer was lost: the normal run follows its warning
    bool colliding = false;  // the board's second block differs by what the old check passed
};

using K = sim::Fault::Kind;
// In the 'X' the board receives its letter, three frame bytes, the two blocks
// (4..131) and the CRC (132..135); it replies the prompt, the acknowledgement (1)
// and the status (2).
const std::vector<FastCell> Cells = {
    {"none", "", {}, Done},
    {"flip in", "a byte of the blocks", {At(K::FlipIn, 4, 4 + 70)}, Done},
    {"flip in", "the CRC", {At(K::FlipIn, 4, 132)}, Done},
    {"flip in", "the blocks, sent again too", {At(K::FlipIn, 4, 10), At(K::FlipIn, 5, 10)},
     Fails("the blocks from address 2048 came to the board garbled twice")},
    {"flip", "the status", {At(K::Flip, 4, 2)}, Fails("wrong reply to 'X' at address 2048")},
    // The board takes the switch back's bytes for the blocks it waits for.
    {"flip", "the acknowledgement", {At(K::Flip, 4, 1)},
     {FlashOutcome::Failed, "Transfer failed - wrong reply to 'X' at address 2048", BackSilent.note}},
    {"silence", "the status", {At(K::Silence, 4, 2)}, Silent},
    {"silence", "before the blocks", {At(K::Silence, 4, 1)}, Silent},
    {"hang-up", "the status", {At(K::HangUp, 4, 2)}, Silent},
    {"hang-up", "the first CRC", {At(K::HangUp, 3, 2)}, Silent},
    {"flip", "a CRC before", {At(K::Flip, 3, 2)}, Done},
    {"flip", "a CRC after", {At(K::Flip, 5, 3)}, Verify},
    {"flip", "the CRCs' completion", {At(K::Flip, 3, 10)}, Fails("wrong reply to 'H' at address 2048")},
    {"flip", "the offer", {At(K::Flip, 2, 1)}, Done, true},
    {"silence", "the offer", {At(K::Silence, 2, 1)}, Silent, true},
    {"collides", "the second block before", {}, Done, false, true},
};

void PrintTo(const FastCell& cell, std::ostream* out) { *out << cell.fault << " at " << cell.where; }

class FastFaultTable : public ::testing::TestWithParam<FastCell> {};

TEST_P(FastFaultTable, NeverOkOverAFlashThatDiffersAndTheNextRunSucceeds) {
    const FastCell& cell = GetParam();
    FaultLine line(cell.faults);
    const Bytes data = Pattern(2 * 64, 9);
    line.board.LoadFlash(Block, cell.colliding ? Collide(data, 64 + 17) : Bytes(2048, 0x00));
    ASSERT_TRUE(line.Enter());
    const FastRun r = RunFast(line.port, ImageWith(Block, data));
    const std::vector<std::string> memo = r.report.Memo();
    const bool ok = std::find(memo.begin(), memo.end(), Ok) != memo.end();
    if (ok) {
        EXPECT_EQ(line.board.ReadFlash(Block, data.size()), data) << "\"Transfer OK\" over a flash that differs";
    }
    EXPECT_EQ(r.outcome, cell.expect.outcome);
    ASSERT_GE(memo.size(), 2u);
    if (cell.expect.note.empty()) {
        EXPECT_EQ(memo.back(), cell.expect.line);
    } else {
        EXPECT_EQ((std::vector<std::string>(memo.end() - 2, memo.end())),
                  (std::vector<std::string>{cell.expect.line, cell.expect.note}));
    }
    EXPECT_EQ(std::find(memo.begin(), memo.end(), NotOffered) != memo.end(), cell.warned);
    // Whatever the end, a board that still answers is back at the default speed.
    if (cell.expect.line != NoResponse && cell.expect.note.empty()) {
        const int divisor = SpeedDivisor(Speeds.normal);
        const Bytes back{Wire::Esc, Wire::SetSpeed, static_cast<unsigned char>(divisor >> 8),
                         static_cast<unsigned char>(divisor & 255), 0};
        ASSERT_GE(r.written.size(), back.size());
        EXPECT_EQ(Bytes(r.written.end() - 5, r.written.end()), back);
        EXPECT_TRUE(line.AnswersAtTheDefaultSpeed());
    }

    ASSERT_TRUE(line.Restart());
    const Bytes next = Pattern(2 * 64, 10);
    const FastRun again = RunFast(line.port, ImageWith(Block, next));
    EXPECT_EQ(again.outcome, FlashOutcome::Ok);
    EXPECT_EQ(line.board.ReadFlash(Block, next.size()), next);

    std::string places;
    for (const sim::Fault& f : cell.faults)
        places += (places.empty() ? "" : " ") + std::string("cmd:") + std::to_string(f.number) + "+" +
                  std::to_string(f.offset);
    std::printf("| %-8s | %-27s | %-16s | %-13s | %-80s | next run %s |\n", cell.fault, cell.where, places.c_str(),
                OutcomeName(r.outcome), memo.back().c_str(), OutcomeName(again.outcome));
}

std::string CellName(const ::testing::TestParamInfo<FastCell>& info) {
    std::string name = std::string(info.param.fault) + "_" + info.param.where;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Flashing, FastFaultTable, ::testing::ValuesIn(Cells), CellName);

}  // namespace
