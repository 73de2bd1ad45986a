// The program's programming run into our bootloader in gpsim's PIC18F4520: the
// example application at the default speeds, read back and started with 'C', and
// a larger image at the programming speed.
//
// gpsim never writes the word 0x7FFF (it marks an unused write latch there), so
// the images are checked to hold none.
#include "firmware/GpsimChip.h"

#include "bootloader/BootTestSupport.h"
#include "core/bootloader/HexImage.h"
#include "app/session/Programming.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using gpsimtest::Bytes;
using gpsimtest::ChipLine;
using gpsimtest::GpsimChip;

// The PIC18F4520's line of the processor list.
TProcessorLayout Pic18f4520() {
    TProcessorLayout layout;
    layout.WriteRowSize = 32;
    layout.EraseBlockSize = 64;
    layout.BootAreaSize = 2048;
    layout.MemorySize = 32768;
    return layout;
}

bool HoldsGpsimsEmptyLatchWord(const THexImage& image) {
    for (int a = image.LowestAddress & ~1; a < image.HighestAddress; a += 2)
        if (image.cells[a] == 0xFF && image.cells[a + 1] == 0x7F) return true;
    return false;
}

class GpsimProgramming : public testing::Test {
protected:
    void SetUp() override {
        const std::string missing = gpsimtest::MissingReason();
        if (!missing.empty()) GTEST_SKIP() << missing;
        chip = std::make_unique<GpsimChip>(folder.Path());
        ASSERT_TRUE(chip->Ready()) << chip->Log();
        line = std::make_unique<ChipLine>(*chip);
        ASSERT_TRUE(line->Opened()) << line->port.LastErrorText();
        ASSERT_TRUE(line->Enter()) << chip->Log();
    }
    void TearDown() override {
        if (HasFailure() && chip) std::cerr << "gpsim's log:\n" << chip->Log() << '\n';
        line.reset();
        chip.reset();
    }

    FlashOutcome Program(const THexImage& image, ProgramSpeeds speeds, bool fast = false) {
        CommPortLink link(line->port);
        return ProgramImage(link, report, image, Pic18f4520(), speeds, {}, fast).outcome;
    }

    // What the chip holds from `from` to `to` (exclusive), in reads of 64 bytes
    // at the port's present speed.
    Bytes ReadBack(int from, int to) {
        Bytes memory;
        for (int at = from; at < to; at += 64) {
            const Bytes reply = line->Command('T', at, 64, {}, 66);
            EXPECT_EQ(reply.size(), 66u) << "read at " << at;
            if (reply.size() != 66u) break;
            memory.insert(memory.end(), reply.begin() + 1, reply.end() - 1);
        }
        return memory;
    }

    static Bytes Cells(const THexImage& image, int from, int to) {
        Bytes cells;
        for (int a = from; a < to; ++a) cells.push_back(static_cast<unsigned char>(image.cells[a]));
        return cells;
    }

    gpsimtest::TempFolder folder;
    std::unique_ptr<GpsimChip> chip;
    std::unique_ptr<ChipLine> line;
    boottest::RecordingReport report;
};

TEST_F(GpsimProgramming, DownloadsTheExampleAtTheDefaultSpeedsAndStartsIt) {
    THexImage image;
    ASSERT_TRUE(LoadHexFile(QUORVEL_SOURCE_DIR "/examples/uart-hello/uart-hello.hex", image));
    ASSERT_FALSE(HoldsGpsimsEmptyLatchWord(image));

    EXPECT_EQ(Program(image, {1200, 1200}), FlashOutcome::Ok);
    EXPECT_EQ(report.Memo().back(), "Transfer OK");
    EXPECT_TRUE(report.Failures().empty());

    const int end = (image.HighestAddress | 63) + 1;
    EXPECT_EQ(ReadBack(0x0800, end), Cells(image, 0x0800, end));

    // 'C': the acknowledgement, then the application's banner at its own 1200 baud.
    line->port.WriteByte(Wire::Esc);
    ASSERT_EQ(line->Read(1), Bytes{'z'});
    line->Write({'C', 0, 0, 0});
    EXPECT_EQ(line->Read(1), Bytes{'C'});
    const std::string banner = "Hello from Quorvel example\r\n";
    const Bytes text = line->Read(banner.size(), 40);
    EXPECT_EQ(std::string(text.begin(), text.end()), banner);
}

TEST_F(GpsimProgramming, DownloadsFourKilobytesAtTheProgrammingSpeed) {
    Bytes data = boottest::Pattern(4096, 7);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        if (data[i] == 0xFF && data[i + 1] == 0x7F) data[i] = 0xFE;
    const THexImage image = boottest::ImageWith(0x0800, data);

    EXPECT_EQ(Program(image, {115200, 1200}), FlashOutcome::Ok);
    EXPECT_EQ(report.Memo().back(), "Transfer OK");

    ASSERT_TRUE(line->SwitchTo(115200));
    EXPECT_EQ(ReadBack(0x0800, 0x0800 + 4096), data);
    EXPECT_EQ(ReadBack(0x0800 + 4096, 0x0800 + 4096 + 64), Bytes(64, 0xFF));
}

// The fast transfer into our bootloader: every block the first time, then only
// the one block that changed; the flash read back the normal way each time.
TEST_F(GpsimProgramming, FastTransferWritesTheImageAndThenOnlyTheBlockThatChanged) {
    Bytes data = boottest::Pattern(4096, 8);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        if (data[i] == 0xFF && data[i + 1] == 0x7F) data[i] = 0xFE;
    EXPECT_EQ(Program(boottest::ImageWith(0x0800, data), {115200, 1200}, true), FlashOutcome::Ok);
    EXPECT_EQ(report.Memo(), (std::vector<std::string>{"Transfer starting", "Transfer OK"}));
    ASSERT_TRUE(line->SwitchTo(115200));
    EXPECT_EQ(ReadBack(0x0800, 0x0800 + 4096), data);
    ASSERT_TRUE(line->SwitchTo(1200));

    data[3000] ^= 0x10;
    CommPortLink port(line->port);
    boottest::RecordingLink link(port);
    EXPECT_EQ(ProgramImage(link, report, boottest::ImageWith(0x0800, data), Pic18f4520(), {115200, 1200}, {}, true).outcome,
              FlashOutcome::Ok);
    EXPECT_EQ(report.Memo().back(), "Transfer OK");
    // 'B', 'V', 'H' of 64 blocks, one 'X' of one block, 'H' again and 'B' back.
    EXPECT_EQ(link.written.size(), 5u * 5 + 5 + 64 + 2);
    ASSERT_TRUE(line->SwitchTo(115200));
    EXPECT_EQ(ReadBack(0x0800, 0x0800 + 4096), data);
}

}  // namespace
