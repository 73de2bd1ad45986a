// Our bootloader in gpsim, one part of each family, byte for byte over the
// program's own port: the greeting, every command with its replies, the speeds,
// the protection of its own area and of what lies beyond the flash, and the
// device ID.
//
// gpsim never writes the word 0x7FFF (it marks an unused write latch there), so
// no test data holds it.
#include "firmware/GpsimChip.h"

#include "core/bootloader/Processor.h"
#include "core/bootloader/FastTransfer.h"
#include "core/bootloader/Protocol.h"
#include "bootloader/BootTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <memory>

namespace {

using gpsimtest::Bytes;
using gpsimtest::ChipLine;
using gpsimtest::GpsimChip;

constexpr int BootArea = 0x0800;

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Fill(std::size_t count, unsigned char value) { return Bytes(count, value); }

// The part as the processor list knows it: its line, found by the device ID
// that the chip reports, names this very part.
class GpsimBootloader : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::string missing = gpsimtest::MissingReason();
        if (!missing.empty()) GTEST_SKIP() << missing;
        chip = std::make_unique<GpsimChip>(folder.Path(), GetParam());
        ASSERT_TRUE(chip->Ready()) << chip->Log();
        ASSERT_EQ(gpsimtest::LayoutOf(chip->DeviceId(), layout), "PIC" + Upper(gpsimtest::PartOf(GetParam())))
            << "device ID " << chip->DeviceId();
        Block = layout.EraseBlockSize;
        Row = layout.WriteRowSize;
        line = std::make_unique<ChipLine>(*chip);
        ASSERT_TRUE(line->Opened()) << line->port.LastErrorText();
    }
    static std::string Upper(std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    void TearDown() override {
        if (HasFailure() && chip) std::cerr << "gpsim's log:\n" << chip->Log() << '\n';
        line.reset();
        chip.reset();
    }

    void Enter() { ASSERT_TRUE(line->Enter()) << chip->Log(); }

    // `count` bytes of program memory from `address` on, in reads of at most 128.
    Bytes ReadMemory(int address, int count) {
        Bytes memory;
        for (int at = address; at < address + count; at += 128) {
            const int n = std::min(128, address + count - at);
            const Bytes reply = line->Command('T', at, n, {}, n + 2);
            EXPECT_EQ(reply.size(), static_cast<std::size_t>(n + 2)) << "read at " << at;
            if (reply.size() != static_cast<std::size_t>(n + 2)) return memory;
            EXPECT_EQ(reply.front(), 'T');
            EXPECT_EQ(reply.back(), 't');
            memory.insert(memory.end(), reply.begin() + 1, reply.end() - 1);
        }
        return memory;
    }

    void Erase(int address) { EXPECT_EQ(line->Command('Y', address, 0, {}, 2), (Bytes{'Y', 'y'})); }
    void ProgramRow(int address, const Bytes& data) {
        EXPECT_EQ(line->Command('P', address, static_cast<int>(data.size()), data, 2), (Bytes{'P', 'p'}));
    }
    void ProgramBlock(int address, const Bytes& data) {
        for (int offset = 0; offset < Block; offset += Row)
            ProgramRow(address + offset, Bytes(data.begin() + offset, data.begin() + offset + Row));
    }

    gpsimtest::TempFolder folder;
    std::unique_ptr<GpsimChip> chip;
    std::unique_ptr<ChipLine> line;
    TProcessorLayout layout;
    int Block = 64;
    int Row = 32;
};

TEST_P(GpsimBootloader, GreetsAt1200AndAnswersEscWithQ) {
    EXPECT_EQ(line->Read(3), (Bytes{'O', 'k', '\n'}));
    line->port.WriteByte(Wire::Esc);
    EXPECT_EQ(line->Read(1), Bytes{'q'});
    EXPECT_EQ(line->Read(1, 5), Bytes{}) << "nothing follows the answer";
}

// Without ESC the application runs. Blank flash executes as NOPs to the end of
// memory and round to the reset vector, so the bootloader greets again.
TEST_P(GpsimBootloader, WithoutEscStartsTheApplication) {
    ASSERT_EQ(line->Read(3), (Bytes{'O', 'k', '\n'}));
    EXPECT_EQ(line->Read(3, 40), (Bytes{'O', 'k', '\n'}));
}

struct Reply {
    const char* name;
    int letter;
    int value;
    int last;
    Bytes data;
    Bytes expected;
};

// Each command with the replies that the protocol fixes, one after the other on
// one chip: the acknowledgement is the letter, the completion its lower case.
TEST_P(GpsimBootloader, CommandsGiveTheirReplies) {
    Enter();
    const Bytes four{0x12, 0x34, 0x56, 0x78};
    const std::vector<Reply> cases{
        {"upper address", 'S', 0, 0, {}, {'S', 's'}},
        {"erase", 'Y', 0x0C00, 0, {}, {'Y', 'y'}},
        {"program", 'P', 0x0C00, 4, four, {'P', 'p'}},
        {"read back", 'T', 0x0C00, 4, {}, Cat(Cat({'T'}, four), {'t'})},
        {"read nothing", 'T', 0x0C00, 0, {}, {'T', 't'}},
        {"program nothing", 'P', 0x0C00, 0, {}, {'P', 'p'}},
        {"speed, the same", 'B', SpeedDivisor(1200), 0, {}, {'B', 'b'}},
        {"unknown letter", 'Q', 0x1234, 5, {}, {'?'}},
    };
    for (const Reply& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line->Command(c.letter, c.value, c.last, c.data, c.expected.size()), c.expected);
        EXPECT_EQ(line->Read(1, 2), Bytes{}) << "nothing after the completion";
    }
}

TEST_P(GpsimBootloader, IgnoresBytesBetweenCommandsAndPromptsEscAgain) {
    Enter();
    line->Write({'x', 0x00, 'S'});
    EXPECT_EQ(line->Read(1, 3), Bytes{});
    line->port.WriteByte(Wire::Esc);
    EXPECT_EQ(line->Read(1), Bytes{'z'});
    line->port.WriteByte(Wire::Esc);
    EXPECT_EQ(line->Read(1), Bytes{'z'});
    line->Write({'S', 0, 0, 0});
    EXPECT_EQ(line->Read(2), (Bytes{'S', 's'}));
}

// 'C' is answered as soon as its letter is in; the rest of the frame is not
// waited for. With blank flash the chip comes round to the bootloader again,
// but for gpsim's PIC18F1220, whose serial port stalls once the program runs
// past the end of its flash after a 'C' (the bridge's README lists it).
TEST_P(GpsimBootloader, RunIsAnsweredAtOnce) {
    Enter();
    line->port.WriteByte(Wire::Esc);
    ASSERT_EQ(line->Read(1), Bytes{'z'});
    line->port.WriteByte('C');
    EXPECT_EQ(line->Read(1), Bytes{'C'});
    if (GetParam() != "p18f1220") {
        EXPECT_EQ(line->Read(3, 20), (Bytes{'O', 'k', '\n'}));
    }
}

// Every speed of the settings: 'b' comes at the old speed, the next command
// works at the new one, and the way back too.
TEST_P(GpsimBootloader, SwitchesToEverySpeedAndBack) {
    Enter();
    for (int rate : {2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(line->SwitchTo(rate));
        EXPECT_EQ(line->Command('S', 0, 0, {}, 2), (Bytes{'S', 's'}));
        ASSERT_TRUE(line->SwitchTo(1200));
        EXPECT_EQ(line->Command('S', 0, 0, {}, 2), (Bytes{'S', 's'}));
    }
}

TEST_P(GpsimBootloader, ErasesWritesAndReadsBackBlocks) {
    Enter();
    ASSERT_TRUE(line->SwitchTo(115200));
    const Bytes a = boottest::Pattern(Block, 3);
    const Bytes b = boottest::Pattern(Block, 4);
    Erase(0x0C00);
    EXPECT_EQ(ReadMemory(0x0C00, Block), Fill(Block, 0xFF));
    Erase(0x0C40);
    ProgramBlock(0x0C00, a);
    ProgramBlock(0x0C40, b);
    EXPECT_EQ(ReadMemory(0x0C00, 2 * Block), Cat(a, b));

    // The block that holds the address goes, and only that one.
    Erase(0x0C00 + 17);
    EXPECT_EQ(ReadMemory(0x0C00, 2 * Block), Cat(Fill(Block, 0xFF), b));
}

// A row's data may start anywhere in it: the cells around it are left alone.
TEST_P(GpsimBootloader, WritesPartOfARow) {
    Enter();
    ASSERT_TRUE(line->SwitchTo(115200));
    Erase(0x0E00);
    ProgramRow(0x0E00 + 5, {0x01, 0x02, 0x03});
    Bytes expected = Fill(Block, 0xFF);
    expected[5] = 0x01;
    expected[6] = 0x02;
    expected[7] = 0x03;
    EXPECT_EQ(ReadMemory(0x0E00, Block), expected);
}

// Erases and writes inside 0..2047, at and above the end of the part's flash,
// and outside program memory's first 64 KiB, are answered as usual and change
// nothing; 2048 on is the application's. gpsim takes addresses beyond the flash
// round to its start, so a write there would show in the bootloader's area.
TEST_P(GpsimBootloader, ProtectsItsOwnArea) {
    Enter();
    ASSERT_TRUE(line->SwitchTo(115200));
    const Bytes own = gpsimtest::ProgramBytes(gpsimtest::CheckedInHex(gpsimtest::PartOf(GetParam())), BootArea);
    ASSERT_EQ(ReadMemory(0, BootArea), own) << "the chip runs the checked-in bootloader";

    const Bytes zeros = Fill(Row, 0x00);
    Erase(0x0000);
    Erase(0x07C0);
    Erase(0x07FF);
    ProgramRow(0x0000, zeros);
    ProgramRow(BootArea - Row, zeros);
    if (layout.MemorySize < 0x0C000) {
        Erase(layout.MemorySize);
        ProgramRow(layout.MemorySize, zeros);
        Erase(layout.MemorySize + BootArea);
        ProgramRow(layout.MemorySize + BootArea, zeros);
        Erase(0xFFC0);
        ProgramRow(0xFFC0, zeros);
    }
    EXPECT_EQ(line->Command('S', 0, 0x30, {}, 2), (Bytes{'S', 's'}));  // the configuration words
    Erase(0x0000);
    ProgramRow(0x0000, zeros);
    EXPECT_EQ(line->Command('S', 0, 0x01, {}, 2), (Bytes{'S', 's'}));  // 64 KiB on
    Erase(0x0800);
    ProgramRow(0x0800, zeros);
    EXPECT_EQ(line->Command('S', 0, 0, {}, 2), (Bytes{'S', 's'}));

    EXPECT_EQ(ReadMemory(0, BootArea), own);
    EXPECT_EQ(ReadMemory(BootArea, Block), Fill(Block, 0xFF)) << "a write beyond the flash reached the first block";

    Erase(BootArea);
    ProgramRow(BootArea, zeros);
    EXPECT_EQ(ReadMemory(BootArea, Row), zeros);
}

// 'S' 63 and 'T' 0xFFFE read the device ID word, low byte first; 'S' 0 goes back
// to program memory. The bridge gives the parts that gpsim 0.31 gives another
// part's ID their own (the p18f4520 0x1080, not a PIC18F4620's 0x0C00).
TEST_P(GpsimBootloader, ReadsTheDeviceId) {
    Enter();
    EXPECT_EQ(line->Command('S', 0, 63, {}, 2), (Bytes{'S', 's'}));
    const Bytes id = line->Command('T', 0xFFFE, 2, {}, 4);
    ASSERT_EQ(id.size(), 4u);
    EXPECT_EQ(id[0], 'T');
    EXPECT_EQ(id[3], 't');
    EXPECT_EQ(id[1] | id[2] << 8, chip->DeviceId());

    EXPECT_EQ(line->Command('S', 0, 0, {}, 2), (Bytes{'S', 's'}));
    const Bytes own = gpsimtest::ProgramBytes(gpsimtest::CheckedInHex(gpsimtest::PartOf(GetParam())), 4);
    EXPECT_EQ(line->Command('T', 0, 4, {}, 6), Cat(Cat({'T'}, own), {'t'}));

    // The program's own identification reads the same word.
    boottest::RecordingReport report;
    ViewEvents events(report);
    CommPortLink link(line->port);
    Bootloader boot(link, events);
    EXPECT_EQ(ReadProcessorId(boot), chip->DeviceId());
    EXPECT_TRUE(report.Failures().empty());
}

// The fast transfer's commands, one after the other on one chip. The CRC here is
// the core's (CRC-32K, from its nibble table), an independent reading of the same
// rule as the bootloader's own code, which goes a bit at a time.
// The offer's count of blocks is what fits in the part's RAM: a whole turn of
// that many comes back right, one more is refused.
TEST_P(GpsimBootloader, FastCommandsWriteWholeBlocksAndAnswerTheirCrcs) {
    Enter();
    const auto crc = [](const Bytes& bytes) { return Crc32k(bytes.data(), bytes.size()); };
    const auto crcBytes = [](std::uint32_t value) {
        Bytes bytes;
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
        return bytes;
    };
    const auto withCrc = [&](const Bytes& data, std::uint32_t value) { return Cat(data, crcBytes(value)); };
    const Bytes offer = line->Command('V', 0, 0, {}, 7);
    ASSERT_EQ(offer.size(), 7u);
    EXPECT_EQ(Bytes(offer.begin(), offer.begin() + 5), (Bytes{'V', 2, 3, 0, static_cast<unsigned char>(Block)}));
    EXPECT_EQ(offer.back(), 'v');
    const int perTurn = offer[5];
    ASSERT_GE(perTurn, 2);

    Bytes data = boottest::Pattern(2 * Block, 21);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        if (data[i] == 0xFF && data[i + 1] == 0x7F) data[i] = 0xFE;
    const Bytes first(data.begin(), data.begin() + Block);
    const Bytes second(data.begin() + Block, data.end());
    ProgramBlock(0x0C00, Fill(Block, 0x00));  // not erased: the 'X' must erase

    // A CRC that does not match the blocks: 'r', and the flash stays as it was.
    EXPECT_EQ(line->Command('X', 0x0C00, 2, withCrc(data, crc(data) ^ 1), 2), (Bytes{'X', 'r'}));
    EXPECT_EQ(ReadMemory(0x0C00, Block), Fill(Block, 0x00));
    EXPECT_EQ(line->Command('X', 0x0C00, 2, withCrc(data, crc(data)), 2), (Bytes{'X', 'x'}));
    EXPECT_EQ(ReadMemory(0x0C00, 2 * Block), data);
    // Each block's CRC.
    Bytes crcs{'H'};
    for (const Bytes& block : {first, second, Fill(Block, 0xFF)}) crcs = Cat(crcs, crcBytes(crc(block)));
    EXPECT_EQ(line->Command('H', 0x0C00, 3, {}, 14), Cat(crcs, {'h'}));

    // Its own area is not written: the read-back's CRC is that of what is there.
    const Bytes own = ReadMemory(0x0700, Block);
    EXPECT_EQ(line->Command('X', 0x0700, 1, withCrc(first, crc(first)), 6), Cat({'X', 'e'}, crcBytes(crc(own))));
    EXPECT_EQ(ReadMemory(0x0700, Block), own);

    // A count it cannot take is refused before any data.
    EXPECT_EQ(line->Command('X', 0x0C00, 0, {}, 1), Bytes{'?'});
    EXPECT_EQ(line->Command('X', 0x0C00, perTurn + 1, {}, 1), Bytes{'?'});
    EXPECT_EQ(line->Read(1, 2), Bytes{}) << "nothing after the refusal";

    // A whole turn, at the programming speed.
    const int start = std::min(0x1000, layout.MemorySize - perTurn * Block);
    ASSERT_GE(start, BootArea);
    ASSERT_TRUE(line->SwitchTo(115200));
    Bytes clean = boottest::Pattern(static_cast<std::size_t>(perTurn * Block), 5);
    for (std::size_t i = 0; i + 1 < clean.size(); i += 2)
        if (clean[i] == 0xFF && clean[i + 1] == 0x7F) clean[i] = 0xFE;
    EXPECT_EQ(line->Command('X', start, perTurn, withCrc(clean, crc(clean)), 2), (Bytes{'X', 'x'}));
    EXPECT_EQ(ReadMemory(start, perTurn * Block), clean);
}

// gpsim's models of these parts hold 512 bytes of RAM where the chips hold 768, for
// which the bootloader offers 8 blocks per 'X' (the buffer from 0x100 to 0x2FF);
// the bridge adds the rest, says so, and a whole turn of 8 blocks goes in right,
// with the chip answering on.
class GpsimSmallModel : public GpsimBootloader {};

TEST_P(GpsimSmallModel, AWholeFastTurnFitsTheRamThatTheBridgeCompletes) {
    EXPECT_NE(chip->Log().find("has 512 bytes of RAM, the chip 768: the bridge adds 0x200 to 0x2FF"), std::string::npos)
        << chip->Log();
    Enter();
    const Bytes offer = line->Command('V', 0, 0, {}, 7);
    ASSERT_EQ(offer.size(), 7u);
    EXPECT_EQ(offer[5], 8);
    ASSERT_TRUE(line->SwitchTo(115200));
    Bytes data = boottest::Pattern(static_cast<std::size_t>(8 * Block), 22);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        if (data[i] == 0xFF && data[i + 1] == 0x7F) data[i] = 0xFE;
    const std::uint32_t crc = Crc32k(data.data(), data.size());
    Bytes withCrc = data;
    for (int shift = 24; shift >= 0; shift -= 8) withCrc.push_back(static_cast<unsigned char>(crc >> shift));
    EXPECT_EQ(line->Command('X', 0x1000, 8, withCrc, 2), (Bytes{'X', 'x'})) << chip->Log();
    EXPECT_EQ(ReadMemory(0x1000, 8 * Block), data);
}

INSTANTIATE_TEST_SUITE_P(SmallModels, GpsimSmallModel,
                         testing::Values("p18f4420", "p18f242", "p18f442", "p18f248", "p18f448"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The bridge's own chip, in its bootloader's command loop.
class GpsimOwnChip : public testing::Test {
protected:
    void SetUp() override {
        const std::string missing = gpsimtest::MissingReason();
        if (!missing.empty()) GTEST_SKIP() << missing;
        chip = std::make_unique<GpsimChip>(folder.Path());
        ASSERT_TRUE(chip->Ready()) << chip->Log();
        line = std::make_unique<ChipLine>(*chip);
        ASSERT_TRUE(line->Enter()) << chip->Log();
    }

    gpsimtest::TempFolder folder;
    std::unique_ptr<GpsimChip> chip;
    std::unique_ptr<ChipLine> line;
};
class GpsimBridge : public GpsimOwnChip {};
class GpsimLauncher : public GpsimOwnChip {};

// Every open of the pty resets the chip, also one that follows a close at once.
TEST_F(GpsimBridge, EveryOpenResetsTheChipAlsoRightAfterAClose) {
    ChipLine& line = *this->line;
    GpsimChip& chip = *this->chip;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        line.port.Close();
        ASSERT_TRUE(line.port.Open()) << line.port.LastErrorText();
        EXPECT_EQ(line.Read(3), (Bytes{'O', 'k', '\n'})) << chip.Log();
    }
}

// SIGUSR1 to the launcher is the reset button: the chip greets again, and the
// launcher goes on. SIGTERM to it ends gpsim too: the bridge removes the link.
TEST_F(GpsimLauncher, PassesTheResetOnAndEndsGpsimWithItself) {
    ChipLine& line = *this->line;
    GpsimChip& chip = *this->chip;
    for (int i = 0; i < 2; ++i) {
        chip.SignalLauncher(SIGUSR1);
        EXPECT_EQ(line.Read(3), (Bytes{'O', 'k', '\n'})) << chip.Log();
        line.port.WriteByte(Wire::Esc);
        EXPECT_EQ(line.Read(1), Bytes{Wire::GreetingAnswered});
    }
    EXPECT_FALSE(chip.EndsWithin(0.2));

    chip.SignalLauncher(SIGTERM);
    EXPECT_TRUE(chip.EndsWithin(5));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(chip.Link()))) << chip.Log();
}

INSTANTIATE_TEST_SUITE_P(Families, GpsimBootloader, testing::ValuesIn(gpsimtest::FamilyParts()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
