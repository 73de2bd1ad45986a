// The program's programming run into our bootloader in gpsim, one part of each
// family: the application template at the default speeds, read back, started
// with 'C' and echoing under its interrupt, then a reset back into the
// bootloader; and an image as large as the part takes (up to 4 KiB) at the
// programming speed. On the PIC18F4520 also the example application.
//
// gpsim never writes the word 0x7FFF (it marks an unused write latch there), so
// the images are checked to hold none.
#include "firmware/GpsimChip.h"

#include "bootloader/BootTestSupport.h"
#include "core/bootloader/HexImage.h"
#include "app/session/Programming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using gpsimtest::Bytes;
using gpsimtest::ChipLine;
using gpsimtest::GpsimChip;

bool HoldsGpsimsEmptyLatchWord(const THexImage& image) {
    for (int a = image.LowestAddress & ~1; a < image.HighestAddress; a += 2)
        if (image.cells[a] == 0xFF && image.cells[a + 1] == 0x7F) return true;
    return false;
}

class GpsimProgramming : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::string missing = gpsimtest::MissingReason();
        if (!missing.empty()) GTEST_SKIP() << missing;
        chip = std::make_unique<GpsimChip>(folder.Path(), GetParam());
        ASSERT_TRUE(chip->Ready()) << chip->Log();
        ASSERT_FALSE(gpsimtest::LayoutOf(chip->DeviceId(), layout).empty()) << "device ID " << chip->DeviceId();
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
        return ProgramImage(link, report, image, layout, speeds, {}, fast).outcome;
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

    // The image at the default speeds, its blocks read back, then 'C' alone (the
    // rest of its frame would reach the application at the wrong speed) and its
    // acknowledgement.
    void ProgramAndStart(const THexImage& image) {
        ASSERT_FALSE(HoldsGpsimsEmptyLatchWord(image));
        EXPECT_EQ(Program(image, {1200, 1200}), FlashOutcome::Ok);
        EXPECT_EQ(report.Memo().back(), "Transfer OK");
        EXPECT_TRUE(report.Failures().empty());

        const int end = (image.HighestAddress | 63) + 1;
        EXPECT_EQ(ReadBack(0x0800, end), Cells(image, 0x0800, end));

        line->port.WriteByte(Wire::Esc);
        ASSERT_EQ(line->Read(1), Bytes{'z'});
        line->port.WriteByte('C');
        EXPECT_EQ(line->Read(1), Bytes{'C'});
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
    TProcessorLayout layout;
};

// The template's banner at its 9600 baud after 'C', then its echo; opening the
// port again resets the chip, which greets and answers ESC although the
// application had its receive interrupt on and was still sending.
TEST_P(GpsimProgramming, DownloadsTheTemplateRunsItsEchoAndResetsIntoTheBootloader) {
    const std::string hex = gpsimtest::TemplateHex(gpsimtest::PartOf(GetParam()));
    if (hex.empty()) GTEST_SKIP() << "gputils (gpasm, gplink) missing when the build was configured";
    THexImage image;
    ASSERT_TRUE(LoadHexFile(hex, image));
    ASSERT_NO_FATAL_FAILURE(ProgramAndStart(image));
    line->port.SetBaudRate(9600);
    const std::string banner = "Quorvel application template, echoing\r\n";
    const Bytes text = line->Read(banner.size(), 40);
    EXPECT_EQ(std::string(text.begin(), text.end()), banner);
    const Bytes typed{'e', 'c', 'h', 'o', 0x1B, 'z'};
    line->Write(typed);
    EXPECT_EQ(line->Read(typed.size()), typed);

    // The echo keeps the application sending while the port closes.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        line->Write(Bytes(64, 'x'));
        line.reset();
        DelayMs(50);  // the bridge looks at the pty every millisecond of simulated time
        line = std::make_unique<ChipLine>(*chip);
        ASSERT_TRUE(line->Opened());
        EXPECT_EQ(line->Read(3), (Bytes{'O', 'k', '\n'}));
        line->port.WriteByte(Wire::Esc);
        EXPECT_EQ(line->Read(1), Bytes{Wire::GreetingAnswered});
        line->port.WriteByte(Wire::Esc);  // back into the application for the next round
        EXPECT_EQ(line->Read(1), Bytes{'z'});
        line->port.WriteByte('C');
        EXPECT_EQ(line->Read(1), Bytes{'C'});
        line->port.SetBaudRate(9600);
        EXPECT_EQ(line->Read(banner.size(), 40).size(), banner.size());
    }
}

// The example application, written for the PIC18F4520: its banner at its own
// 1200 baud.
class GpsimExample : public GpsimProgramming {};

TEST_P(GpsimExample, DownloadsTheExampleAtTheDefaultSpeedsAndStartsIt) {
    THexImage image;
    ASSERT_TRUE(LoadHexFile(QUORVEL_SOURCE_DIR "/examples/uart-hello/uart-hello.hex", image));
    ASSERT_NO_FATAL_FAILURE(ProgramAndStart(image));
    const std::string banner = "Hello from Quorvel example\r\n";
    const Bytes text = line->Read(banner.size(), 40);
    EXPECT_EQ(std::string(text.begin(), text.end()), banner);
}

INSTANTIATE_TEST_SUITE_P(Pic18f4520, GpsimExample, testing::Values("p18f4520"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// As much as the part takes above the bootloader, up to 4 KiB.
TEST_P(GpsimProgramming, DownloadsAWholeImageAtTheProgrammingSpeed) {
    const int size = std::min(4096, layout.MemorySize - 0x0800);
    Bytes data = boottest::Pattern(static_cast<std::size_t>(size), 7);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        if (data[i] == 0xFF && data[i + 1] == 0x7F) data[i] = 0xFE;
    const THexImage image = boottest::ImageWith(0x0800, data);

    EXPECT_EQ(Program(image, {115200, 1200}), FlashOutcome::Ok);
    EXPECT_EQ(report.Memo().back(), "Transfer OK");

    ASSERT_TRUE(line->SwitchTo(115200));
    EXPECT_EQ(ReadBack(0x0800, 0x0800 + size), data);
    if (0x0800 + size < layout.MemorySize) {
        EXPECT_EQ(ReadBack(0x0800 + size, 0x0800 + size + 64), Bytes(64, 0xFF));
    }
}

// The fast transfer into our bootloader: every block the first time, then only
// the one block that changed; the flash read back the normal way each time.
TEST_P(GpsimProgramming, FastTransferWritesTheImageAndThenOnlyTheBlockThatChanged) {
    const int size = std::min(4096, layout.MemorySize - 0x0800);
    const int blocks = size / layout.EraseBlockSize;
    Bytes data = boottest::Pattern(static_cast<std::size_t>(size), 8);
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        if (data[i] == 0xFF && data[i + 1] == 0x7F) data[i] = 0xFE;
    EXPECT_EQ(Program(boottest::ImageWith(0x0800, data), {115200, 1200}, true), FlashOutcome::Ok);
    EXPECT_EQ(report.Memo(), (std::vector<std::string>{"Transfer starting", "Transfer OK"}));
    ASSERT_TRUE(line->SwitchTo(115200));
    EXPECT_EQ(ReadBack(0x0800, 0x0800 + size), data);
    ASSERT_TRUE(line->SwitchTo(1200));

    data[static_cast<std::size_t>(size) - 1000] ^= 0x10;
    CommPortLink port(line->port);
    boottest::RecordingLink link(port);
    EXPECT_EQ(ProgramImage(link, report, boottest::ImageWith(0x0800, data), layout, {115200, 1200}, {}, true).outcome,
              FlashOutcome::Ok);
    EXPECT_EQ(report.Memo().back(), "Transfer OK");
    // 'B', 'V', 'H' of every block, one 'X' of one block, 'H' again and 'B' back.
    EXPECT_EQ(link.written.size(), 5u * 5 + 5 + static_cast<std::size_t>(layout.EraseBlockSize) + 4)
        << blocks << " blocks";
    ASSERT_TRUE(line->SwitchTo(115200));
    EXPECT_EQ(ReadBack(0x0800, 0x0800 + size), data);
}

INSTANTIATE_TEST_SUITE_P(Families, GpsimProgramming, testing::ValuesIn(gpsimtest::FamilyParts()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
