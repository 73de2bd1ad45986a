// The wire trace's lines from a scripted link: one per direction change, a new
// one where the speed changes or a line is full, the hex and the characters.
#include "core/link/WireTrace.h"
#include "support/WireTraceText.h"

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <string>
#include <vector>

namespace {

// Gives its bytes to the reads and takes the writes, at the speed it is set to.
class ScriptLink : public ByteLink {
public:
    int ReadByte() override {
        if (incoming.empty()) return -1;
        const int b = incoming.front();
        incoming.pop_front();
        return b;
    }
    bool WriteByte(int) override { return writable; }
    bool SetBaudRate(int rate) override {
        speed = rate;
        return true;
    }
    bool PurgeReceive() override { return true; }
    bool IsOpen() const override { return true; }
    int BaudRate() const override { return speed; }

    std::deque<int> incoming;
    int speed = 1200;
    bool writable = true;
};

TEST(WireTrace, OneLinePerDirectionChangeWithTimeSpeedHexAndCharacters) {
    ScriptLink inner;
    std::string text;
    {
        WireTrace trace(inner, [&](const std::string& line) { text += line; });
        trace.WriteByte(27);
        inner.incoming = {'z'};
        EXPECT_EQ(trace.ReadByte(), 'z');
        EXPECT_EQ(trace.ReadByte(), -1);  // an empty read is no byte
        for (const int b : {0x42, 0x00, 0x44, 0x00}) trace.WriteByte(b);
        inner.incoming = {'B', 'b'};
        trace.ReadByte();
        trace.ReadByte();
        trace.SetBaudRate(115200);
        inner.incoming = {'z'};
        trace.ReadByte();  // the same direction at a new speed: a new line
        inner.writable = false;
        trace.WriteByte(0x41);  // a byte the port did not take did not go
        EXPECT_EQ(trace.Bytes(), 9);
    }
    const std::regex format(
        "# Quorvel wire trace: seconds since the start, sender \\(pc or board\\), line speed in baud, "
        "the bytes in hex, \\|the bytes as characters\\|\n"
        " +[0-9]+\\.[0-9]{6} pc       1200 1B  \\|\\.\\|\n"
        " +[0-9]+\\.[0-9]{6} board    1200 7A  \\|z\\|\n"
        " +[0-9]+\\.[0-9]{6} pc       1200 42 00 44 00  \\|B\\.D\\.\\|\n"
        " +[0-9]+\\.[0-9]{6} board    1200 42 62  \\|Bb\\|\n"
        " +[0-9]+\\.[0-9]{6} board  115200 7A  \\|z\\|\n");
    EXPECT_TRUE(std::regex_match(text, format)) << text;
    bool ok = false;
    std::string bad;
    const auto lines = tracetest::ReadTrace(text, ok, bad);
    ASSERT_TRUE(ok) << bad;
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].seconds, lines[i].seconds);
}

TEST(WireTrace, ALongRunOneWayIsCutIntoFullLinesAndEveryByteIsCounted) {
    ScriptLink inner;
    std::vector<std::string> lines;
    WireTrace trace(inner, [&](const std::string& line) { lines.push_back(line); });
    const std::size_t count = 2 * WireTrace::MaxLineBytes + 3;
    for (std::size_t i = 0; i < count; ++i) inner.incoming.push_back(static_cast<int>(i & 255));
    while (trace.ReadByte() >= 0) {
    }
    trace.Flush();
    bool ok = false;
    std::string bad, all;
    for (const std::string& line : lines) all += line;
    const auto read = tracetest::ReadTrace(all, ok, bad);
    ASSERT_TRUE(ok) << bad;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].bytes.size(), WireTrace::MaxLineBytes);
    EXPECT_EQ(read[2].bytes.size(), 3u);
    EXPECT_EQ(tracetest::SentBy(read, "board").size(), 2 * WireTrace::MaxLineBytes + 3);
    EXPECT_EQ(trace.Bytes(), static_cast<long long>(2 * WireTrace::MaxLineBytes + 3));

    // Without a sink nothing is written, and the bytes are counted all the same.
    WireTrace meter(inner, {});
    inner.incoming = {1, 2};
    meter.ReadByte();
    meter.WriteByte(3);
    EXPECT_EQ(meter.Bytes(), 2);
}

}  // namespace
