// The terminal's tools without a window: the hex view's lines, the time stamp's
// text, the pace of a file sent, the text log's record of a line list, and what
// was sent set apart.
#include "core/monitor/FileSender.h"
#include "core/monitor/HexDump.h"
#include "core/monitor/Terminal.h"
#include "core/monitor/TerminalLog.h"
#include "core/monitor/TimeStamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using L = std::vector<std::string>;

L LinesOf(const TStrings& lines) {
    L out;
    for (int i = 0; i < lines.Count(); ++i) out.push_back(lines.Strings(i));
    return out;
}

TEST(HexDump, SixteenBytesALineWithTheirOffsetAndCharacters) {
    HexDump dump(1 << 20);
    TStrings shown;
    dump.ShowIn(&shown);
    const std::string hello = "Hello world\r\n";
    dump.Add(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size());
    EXPECT_EQ(LinesOf(shown), (L{"00000000  48 65 6C 6C 6F 20 77 6F  72 6C 64 0D 0A           Hello world.."}));
    const std::uint8_t more[] = {0x00, 0x7F, 0x80, 0xFF, 0x20, 0x7E};
    dump.Add(more, sizeof more);
    EXPECT_EQ(LinesOf(shown), (L{"00000000  48 65 6C 6C 6F 20 77 6F  72 6C 64 0D 0A 00 7F 80  Hello world.....",
                                 "00000010  FF 20 7E                                          . ~"}));
    // Shown afresh elsewhere: the same lines from the same bytes.
    TStrings again;
    dump.ShowIn(&again);
    EXPECT_EQ(LinesOf(again), LinesOf(shown));
    dump.Clear();
    EXPECT_EQ(again.Count(), 0);
    EXPECT_EQ(dump.EndOffset(), 0u);
}

TEST(HexDump, KeepsTheMostRecentBytesInWholeLinesWithTheirOffsets) {
    HexDump dump(64);
    std::vector<std::uint8_t> bytes(16 * 200);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < bytes.size(); i += 7) dump.Add(bytes.data() + i, std::min<std::size_t>(7, bytes.size() - i));
    EXPECT_EQ(dump.FirstOffset() % 16, 0u);
    EXPECT_LE(dump.EndOffset() - dump.FirstOffset(), 64u + 64 * 16 + 16);
    EXPECT_GE(dump.EndOffset() - dump.FirstOffset(), 64u);
    const std::uint64_t last = dump.EndOffset() - 16;
    EXPECT_EQ(dump.Line(last).substr(0, 10), "00000C70  ");
    EXPECT_EQ(dump.Line(dump.FirstOffset() - 16), "");
}

TEST(TimeStamp, TheTimeOfDayToTheMillisecond) {
    TimeStamper stamper;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
    const ReceiveTime at = std::chrono::system_clock::from_time_t(now);
    for (const int ms : {0, 7, 45, 123, 999}) {
        SCOPED_TRACE(ms);
        char milli[8];
        std::snprintf(milli, sizeof milli, ".%03d ", ms);
        EXPECT_EQ(stamper.Stamp(at + std::chrono::milliseconds(ms)), std::string(expected) + milli);
    }
}

TEST(TimeStamp, BeginsTheLinesOfTheBoardsText) {
    TimeStamper stamper;
    TTypedValueState typed;
    TStrings lines;
    lines.Add("");
    const ReceiveTime at = std::chrono::system_clock::from_time_t(std::time(nullptr));
    const std::string stamp = stamper.Stamp(at);
    // A line break starts no line; the first byte of a line does, whatever it is.
    for (const int b : {13, 10, int{'a'}, int{'b'}, 10, 16, 0x0A, 0x0D, 10}) {
        StampLineStart(stamper, typed, lines, b, at);
        WriteTerminalByte(typed, lines, lines.Count() - 1, b);
    }
    EXPECT_EQ(LinesOf(lines), (L{"", "", stamp + "ab", stamp + "2573", ""}));
}

TEST(FileSender, GoesAtTheLineRateWithAPauseAfterEachLine) {
    FileSender sender;
    // 1200 baud: 120 bytes a second, 8.33 ms a byte; 100 ms after each line.
    sender.Start("f", "ab\ncd\r\nef\rg", 1200, 100, 1000);
    std::string sent;
    std::vector<std::pair<std::uint32_t, std::string>> pieces;
    for (std::uint32_t now = 1000; sender.Sending() && now < 3000; now += 1) {
        const std::string due = sender.Due(now);
        if (due.empty()) continue;
        sender.Sent(due.size());
        sent += due;
        pieces.push_back({now - 1000, due});
    }
    EXPECT_EQ(sent, "ab\ncd\r\nef\rg");
    // Each line ends its piece, and the next line waits the pause and the line's bytes.
    ASSERT_GE(pieces.size(), 4u);
    const auto startOf = [&](char c) {
        for (auto& [t, text] : pieces)
            if (text[0] == c) return static_cast<int>(t);
        return -1;
    };
    EXPECT_GE(startOf('c'), 3 * 8 + 100);
    EXPECT_LT(startOf('c'), 3 * 9 + 100 + 5);
    EXPECT_GE(startOf('e'), 7 * 8 + 200);
    EXPECT_GE(startOf('g'), 10 * 8 + 300);
    EXPECT_FALSE(sender.Sending());
    EXPECT_EQ(sender.Done(), 11u);
}

TEST(FileSender, WithoutAPauseAllThatIsDue) {
    FileSender sender;
    sender.Start("f", std::string(1000, 'x'), 115200, 0, 0);
    // 11520 bytes a second: after 50 ms, 576 bytes at most are due, less the
    // bound on catching up.
    const std::string due = sender.Due(50);
    EXPECT_LE(due.size(), 577u);
    EXPECT_GE(due.size(), 200u);
    sender.Sent(due.size());
    EXPECT_GT(sender.WaitMs(50), 0);
}

class TextLog : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/a.log";
    }
    void TearDown() override {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    std::string File() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string folder, path;
};

TEST_F(TextLog, HoldsEachLineOnceFromItsStartToItsStop) {
    TStrings lines;
    lines.Add("before");
    TerminalLog log;
    ASSERT_TRUE(log.Start(path, LogKind::Text, false, lines.Strings(0), 0));
    lines.Tap = &log;
    lines.AppendTo(0, " and after");
    lines.Add("second");
    lines.Add("");
    lines.AppendTo(2, "cut");
    lines.Clear();  // the last line is done too
    lines.Add("par");
    log.Stop(lines.Strings(0));
    EXPECT_EQ(File(), " and after\nsecond\ncut\npar");
    // Added to: the line goes on where the stop left it.
    ASSERT_TRUE(log.Start(path, LogKind::Text, true, lines.Strings(0), 0));
    lines.AppendTo(0, "tial");
    lines.Add("");
    log.Stop(lines.Strings(1));
    EXPECT_EQ(File(), " and after\nsecond\ncut\npartial\n");
    EXPECT_EQ(log.Size(), File().size());
}

// A line that never ends loses its front to the text area's bound; the log keeps it.
TEST_F(TextLog, KeepsTheFrontOfALineThatTheBoundCuts) {
    TStrings lines;
    lines.SetMaxBytes(64);
    lines.Add("");
    TerminalLog log;
    ASSERT_TRUE(log.Start(path, LogKind::Text, false, "", 0));
    lines.Tap = &log;
    std::string all;
    for (int i = 0; i < 300; ++i) {
        const std::string piece(1, static_cast<char>('a' + i % 26));
        lines.AppendTo(lines.Count() - 1, piece);
        all += piece;
    }
    lines.Add("");
    log.Stop("");
    EXPECT_EQ(File(), all + "\n");
}

TEST(SentLine, ALineOfItsOwnAfterTheMarker) {
    TStrings lines;
    lines.Add("board text ");
    WriteSentLine(lines, "hi\x01", "");
    EXPECT_EQ(LinesOf(lines), (L{"board text ", ">> hi<\x01>", ""}));
    WriteSentLine(lines, "again", "12:00:00.000 ");
    EXPECT_EQ(LinesOf(lines), (L{"board text ", ">> hi<\x01>", "12:00:00.000 >> again", ""}));
}

TEST(LogSize, InWords) {
    EXPECT_EQ(LogSizeText(0), "0 bytes");
    EXPECT_EQ(LogSizeText(1023), "1023 bytes");
    EXPECT_EQ(LogSizeText(1536), "1.5 KB");
    EXPECT_EQ(LogSizeText(5 * 1024 * 1024 + 512 * 1024), "5.5 MB");
}

}  // namespace
