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

TEST(FastTransfer, CrcIsTheCcittOneFromAllOnes) {
    const std::string text = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0x29B1);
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
    EXPECT_EQ(r.written.size(), 5u * 5 + 5 + 64 + 2);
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

std::uint16_t CrcOf(Bytes bytes, bool reversed) {
    if (reversed) std::reverse(bytes.begin(), bytes.end());
    return Crc16(bytes.data(), bytes.size());
}

// The board's flash differs from the image's second block in three bytes that one
// of the two CRCs cannot see: the block is written all the same, as only both
// CRCs agreeing leave a block alone.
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
        EXPECT_EQ(r.written.size(), 5u * 5 + 5 + 64 + 2);  // one 'X' of the second block
    }
}

// Line noise in an 'X' that is a multiple of the polynomial passes the board's
// check of what came, and the board writes it. The closing check's CRC in order
// agrees with the image's; only the one from the last byte to the first tells,
// and the run must end with a verify error.
TEST(FastTransfer, NoiseThatTheCrcInOrderCannotSeeFailsTheClosingCheck) {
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
    ASSERT_EQ(line.board.ReadFlash(Block, data.size()), garbled);
    EXPECT_EQ(r.outcome, FlashOutcome::Differs);
    EXPECT_EQ(r.report.Memo(), (std::vector<std::string>{Starting, VerifyError}));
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
    EXPECT_EQ(r.written.size(), 8u * 5 + 5 * 64 + 3 * 2);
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
    bool warned = false;  // the offer was lost: the normal run follows its warning
};

using K = sim::Fault::Kind;
// In the 'X' the board receives its letter, three frame bytes, the two blocks
// (4..131) and the CRC (132, 133); it replies the prompt, the acknowledgement (1)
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
};

void PrintTo(const FastCell& cell, std::ostream* out) { *out << cell.fault << " at " << cell.where; }

class FastFaultTable : public ::testing::TestWithParam<FastCell> {};

TEST_P(FastFaultTable, NeverOkOverAFlashThatDiffersAndTheNextRunSucceeds) {
    const FastCell& cell = GetParam();
    FaultLine line(cell.faults);
    line.board.LoadFlash(Block, Bytes(2048, 0x00));
    ASSERT_TRUE(line.Enter());
    const Bytes data = Pattern(2 * 64, 9);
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
        const Bytes back{Wire::Esc, Wire::SetSpeed, SpeedDivisor(Speeds.normal) >> 8, SpeedDivisor(Speeds.normal) & 255, 0};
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
