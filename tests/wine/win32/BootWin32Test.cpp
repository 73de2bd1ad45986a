// The flashing core built for Windows: the HEX loader on Windows files, the
// command framing through the Windows port, and a whole programming run through
// that port against the simulated board that wine_peer runs on the line's far end.
#include "FarEnd.h"
#include "app/session/CommPortLink.h"
#include "core/bootloader/HexImage.h"
#include "core/bootloader/Processor.h"
#include "app/session/Programming.h"
#include "app/session/RunText.h"
#include "core/bootloader/Protocol.h"
#include "serial/CommPort.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds one HEX record without a line end; callers add CR LF themselves. The length field is a
// single byte, so at most 255 data bytes fit. Record(1, 0, {}) gives the fields 00 00 00 01 with
// sum 1, hence checksum FF and the text ":00000001FF".
std::string Record(int type, int address, const Bytes& bytes) {
    Bytes fields{static_cast<unsigned char>(bytes.size()), static_cast<unsigned char>(address >> 8),
                 static_cast<unsigned char>(address), static_cast<unsigned char>(type)};
    fields.insert(fields.end(), bytes.begin(), bytes.end());
    int sum = 0;
    for (unsigned char b : fields) sum += b;
    // The low 8 bits of the negated sum bring the total of the record's bytes to 0 modulo 256.
    fields.push_back(static_cast<unsigned char>(-sum));
    std::string text = ":";
    for (unsigned char b : fields) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// Bytes that a text-mode reading or a line with flow control would change or lose:
// XON, XOFF, Ctrl+Z, CR, LF, NUL, 0xFF.
Bytes Awkward(std::size_t count) {
    const Bytes special{0x11, 0x13, 0x1A, 0x0D, 0x0A, 0x00, 0xFF};
    Bytes b(count);
    // Indexes 0, 3, 6 and so on take the special bytes in turn, so the seven of them repeat every
    // 21 bytes. The rest take the low 8 bits of i * 37 + 11: index 1 gives 0x30, index 7 gives
    // 0x0E.
    for (std::size_t i = 0; i < count; ++i)
        b[i] = i % 3 == 0 ? special[(i / 3) % special.size()] : static_cast<unsigned char>(i * 37 + 11);
    return b;
}

// A temporary directory that lives as long as the object. Process id and counter keep parallel
// runs and several folders in one run apart, and the space in the name puts a path with a space
// through the loader.
class Folder {
public:
    Folder() {
        static int count = 0;
        path = fs::temp_directory_path() /
               ("quorvel hex " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string file = (path / name).string();
        // Binary mode keeps CR LF and Ctrl+Z as given. The unnamed stream closes at the end of
        // this statement, so the file is complete before its path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    fs::path path;
};

// Both memo calls feed the same list, so tests see the order of the lines but not which call
// brought them. Clearing the memo leaves the statuses.
class RecordingReport : public RunView {
public:
    void AppendMemoLine(const std::string& text) override { lines.push_back(text); }
    void AddMemoLine(const std::string& text) override { lines.push_back(text); }
    void ClearMemo() override { lines.clear(); }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    std::vector<std::string> lines, statuses;
};

TEST(WinHexFile, ReadsTheFilesBytesAsTheyAre) {
    // CR LF line ends, and a Ctrl+Z between two records, which reading in text mode
    // would take for the end of the file; line 3 has a wrong checksum.
    std::string bad = Record(0, 0x0810, {0x22});
    // Changes just the last checksum digit and keeps it a valid hex digit: here the checksum C5
    // becomes C0.
    bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
    const std::string text = Record(0, 0x0800, {0x11, 0x13, 0x0D}) + "\r\n" + Record(4, 0, {0, 0}) +
                             "\r\n" + bad + "\r\n\x1A\r\n" + Record(0, 0x0820, {0x1A, 0x0A}) + "\r\n" +
                             Record(1, 0, {}) + "\r\n";
    Folder folder;
    const std::string file = folder.Write("first test.hex", text);

    THexImage image;
    std::vector<std::string> warnings;
    ASSERT_TRUE(LoadHexFile(file, image, [&](const std::string& w) { warnings.push_back(w); }));
    EXPECT_EQ(warnings, std::vector<std::string>{"Warning - checksum error in line 3"});
    EXPECT_EQ(image.LowestAddress, 0x0800);
    EXPECT_EQ(image.HighestAddress, 0x0821);
    const std::vector<int> expected{0x11, 0x13, 0x0D};
    EXPECT_EQ(std::vector<int>(image.cells.begin() + 0x800, image.cells.begin() + 0x803), expected);
    // The record with the wrong checksum is still loaded; it only costs a warning.
    EXPECT_EQ(image.cells[0x810], 0x22);
    EXPECT_EQ(image.cells[0x820], 0x1A);
    EXPECT_EQ(image.cells[0x821], 0x0A);
    EXPECT_EQ(image.cells[0x822], 255);
}

TEST(WinHexFile, FileThatCannotBeOpenedLeavesTheImage) {
    Folder folder;
    THexImage image;
    ASSERT_TRUE(LoadHexFile(folder.Write("a.hex", Record(0, 0x0900, {1, 2}) + "\r\n"), image));
    EXPECT_FALSE(LoadHexFile((folder.path / "missing.hex").string(), image));
    EXPECT_EQ(image.LowestAddress, 0x0900);
    EXPECT_EQ(image.cells[0x901], 2);
}

// Members are built in declaration order, so the port and the report must stand before the link
// and events made from them, and those before the bootloader.
class WinBootLine : public ::testing::Test {
protected:
    void SetUp() override {
        peer.Drain();
        port.SetPortName(FarEnd::Port());
        ASSERT_TRUE(port.SetBaudRate(1200));
        ASSERT_TRUE(port.Open());
    }

    FarEnd peer;
    CommPort port;
    CommPortLink link{port};
    RecordingReport report;
    ViewEvents events{report};
    Bootloader boot{link, events};
};

TEST_F(WinBootLine, FrameGoesOutAfterThePrompt) {
    peer.Send({'z'});
    ASSERT_TRUE(boot.SendCommand(Wire::SetSpeed, SpeedDivisor(115200), 0));
    EXPECT_EQ(peer.Receive(5), (Bytes{27, 'B', 0x00, 0x44, 0x00}));

    // After a wrong prompt only the Esc has gone out. Asking for five bytes within 300 ms would
    // show a command that followed anyway.
    peer.Send({'x'});
    EXPECT_FALSE(boot.SendCommand(Wire::EraseBlock, 0x0840, 0));
    EXPECT_EQ(boot.LastFailure(), BootFailure::WrongPrompt);
    EXPECT_EQ(boot.LastByte(), 'x');
    EXPECT_EQ(peer.Receive(5, 300), Bytes{27});
    EXPECT_TRUE(report.lines.empty());
}

TEST_F(WinBootLine, ProgramsTheBoardAndVerifies) {
    const Bytes data = Awkward(200);
    std::string text;
    // 200 bytes make twelve rows of 16 and a last one of 8, which is why the row's end is clamped.
    for (std::size_t at = 0; at < data.size(); at += 16) {
        const Bytes row(data.begin() + at, data.begin() + std::min(at + 16, data.size()));
        text += Record(0, 0x0800 + static_cast<int>(at), row) + "\r\n";
    }
    text += Record(1, 0, {}) + "\r\n";
    Folder folder;
    THexImage image;
    ASSERT_TRUE(LoadHexFile(folder.Write("firmware.hex", text), image));

    peer.StartBoard();
    std::string greeting;
    // A silent read gives -1 after its time-out, so the limit on reads ends the wait if no
    // greeting comes.
    for (int reads = 0; reads < 50 && greeting.size() < 3; ++reads) {
        const int b = port.ReadByte();
        if (b >= 0) greeting += static_cast<char>(b);
    }
    ASSERT_EQ(greeting, "Ok\n");
    port.WriteByte(Wire::Esc);
    ASSERT_EQ(boot.WaitReply(), Wire::GreetingAnswered);

    const int word = ReadProcessorId(boot);
    const std::vector<std::string> list{"PIC18F4520.108,64:32;32-2048"};
    ASSERT_EQ(FindProcessorLine(list, word), 0);
    TProcessorLayout layout;
    EXPECT_EQ(ApplyProcessorLine(list[0], layout), "PIC18F4520");

    EXPECT_EQ(ProgramImage(link, report, image, layout, ProgramSpeeds{115200, 1200}).outcome, FlashOutcome::Ok)
        << ::testing::PrintToString(report.lines);
    EXPECT_EQ(report.lines, (std::vector<std::string>{"Transfer starting", "Transfer OK"}));
    // The 200 bytes from 2048 end at 2247, so four steps of 64 are reported, and the memory used
    // ends with the last full step: 2240 + 64 = 2304.
    EXPECT_EQ(report.statuses, (std::vector<std::string>{"Address 2048  0%", "Address 2112  33%",
                                                          "Address 2176  66%", "Address 2240  99%",
                                                          "Memory used=2304 bytes ( bootloader included )"}));
    EXPECT_EQ(HexText(peer.BoardFlash(0x0800, data.size())), HexText(data));
    // The run was given 115200 and 1200; the line must be back at the rate the fixture opened it
    // with.
    EXPECT_EQ(peer.Line().rate, 1200);
    peer.StopBoard();
}

}  // namespace
