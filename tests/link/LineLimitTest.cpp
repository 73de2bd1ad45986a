// The terminal's line list with limits: beyond the line limit the oldest lines go,
// whole; beyond the byte limit too, and of a line that never ends its front. The
// terminal writer, which takes the last line's index afresh for every byte as the
// idle poll does, keeps writing where it must.
#include "core/monitor/Terminal.h"
#include "base/Strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
    return lines;
}

std::size_t JoinedLength(const TStrings& list) {
    std::size_t length = 0;
    for (int i = 0; i < list.Count(); ++i) length += list.Strings(i).size() + (i > 0 ? 2 : 0);
    return length;
}

TEST(LineLimit, TheOldestLinesGoWholeAndTheTextLengthFollows) {
    TStrings list;
    std::vector<std::pair<int, std::size_t>> dropped;
    list.OnDropFront = [&](int count, std::size_t length, std::size_t) { dropped.push_back({count, length}); };
    list.SetMaxCount(3);
    for (const char* line : {"first", "second", "third", "fourth"}) list.Add(line);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"second", "third", "fourth"}));
    EXPECT_EQ(dropped, (std::vector<std::pair<int, std::size_t>>{{1, 7}}));
    EXPECT_EQ(list.TextLength(), JoinedLength(list));

    // A lower limit takes the surplus at once.
    list.SetMaxCount(1);
    EXPECT_EQ(Lines(list), std::vector<std::string>{"fourth"});
    EXPECT_EQ(dropped.back(), (std::pair<int, std::size_t>{2, 15}));
    EXPECT_EQ(list.TextLength(), 6u);
    list.SetMaxCount(0);
    for (int i = 0; i < 10; ++i) list.Add("x");
    EXPECT_EQ(list.Count(), 11);
}

void Feed(TTypedValueState& typed, TStrings& list, const std::vector<int>& bytes) {
    for (int b : bytes) WriteTerminalByte(typed, list, list.Count() - 1, b);
}

TEST(LineLimit, TheTerminalWritesOnTheLastLineAcrossDropsAndKeepsAValueInProgress) {
    TStrings list;
    list.SetMaxCount(3);
    list.Add("");
    TTypedValueState typed;
    Feed(typed, list, {'a', '\n', 'b', '\n', 'c', '\n', 'd', 16, 0x01});
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(typed.TypedRemaining, 1);
    // A report line comes between two bytes of the value and pushes a line out.
    list.Add("note ");
    Feed(typed, list, {0x02, '\r', 'e'});
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"d", "note 258", "e"}));
    EXPECT_EQ(list.TextLength(), JoinedLength(list));
}

struct Drop {
    int count;
    std::size_t length, cut;
    bool operator==(const Drop&) const = default;
};

// Text whose every stretch tells where it was in what was written.
std::string Counting(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += std::to_string(i) + ",";
    return text;
}

// What the target sends, how the text is bounded, and what must be kept of it.
struct ByteCase {
    const char* what;
    std::string sent;
    std::size_t maxBytes;
    std::vector<std::string> kept;  // exact, or for one cut line the part it keeps the end of
    bool lastCut;                   // the first line kept is the end of kept's first
};

TEST(ByteLimit, TheOldestTextGoesWholeLinesFirstThenTheFrontOfTheLastLine) {
    const std::string endless = Counting(0, 3000);
    std::string lines;
    std::vector<std::string> lastLines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r";
    for (int i = 34; i < 40; ++i) lastLines.push_back("line " + std::to_string(i));
    lastLines.push_back("tail");
    const std::vector<ByteCase> cases = {
        {"one line that never ends", endless, 1000, {endless}, true},
        {"lines: whole lines go", lines + "tail", 60, lastLines, false},
        {"lines, then one that outgrows the limit alone", lines + endless, 1000, {endless}, true},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TStrings list;
        std::vector<Drop> dropped;
        list.OnDropFront = [&](int count, std::size_t length, std::size_t cut) {
            dropped.push_back({count, length, cut});
        };
        list.SetMaxBytes(c.maxBytes);
        EXPECT_EQ(list.MaxBytes(), c.maxBytes);
        list.Add("");
        TTypedValueState typed;
        for (char b : c.sent) {
            WriteTerminalByte(typed, list, list.Count() - 1, static_cast<unsigned char>(b));
            ASSERT_LE(list.TextLength(), c.maxBytes);
            ASSERT_EQ(list.TextLength(), JoinedLength(list));
        }
        ASSERT_FALSE(dropped.empty());
        if (!c.lastCut) {
            EXPECT_EQ(Lines(list), c.kept);
            for (const Drop& d : dropped) EXPECT_EQ(d.cut, 0u);
            continue;
        }
        ASSERT_EQ(list.Count(), 1);
        const std::string& line = list.Strings(0);
        const std::string& whole = c.kept.front();
        // The end of the line, most of the limit of it.
        EXPECT_GT(line.size(), c.maxBytes * 7 / 8);
        EXPECT_EQ(line, whole.substr(whole.size() - line.size()));
        EXPECT_GT(dropped.back().cut, 0u);
        EXPECT_EQ(dropped.back().count, 0);
    }
}

TEST(ByteLimit, ACutTellsTheLinesAndCharactersThatWentAndALowerLimitTakesTheSurplusAtOnce) {
    TStrings list;
    std::vector<Drop> dropped;
    list.OnDropFront = [&](int count, std::size_t length, std::size_t cut) { dropped.push_back({count, length, cut}); };
    for (const char* line : {"first", "second", "a long last line of the text"}) list.Add(line);
    // 5 + 2 + 6 + 2 + 28 = 43 characters: within 32 the last line is all that is
    // left; within 16 a cut keeps 16 less a sixteenth of it.
    list.SetMaxBytes(32);
    EXPECT_EQ(Lines(list), std::vector<std::string>{"a long last line of the text"});
    EXPECT_EQ(dropped, (std::vector<Drop>{{2, 15, 0}}));
    list.SetMaxBytes(16);
    EXPECT_EQ(Lines(list), std::vector<std::string>{"ine of the text"});
    EXPECT_EQ(dropped.back(), (Drop{0, 13, 13}));
    EXPECT_EQ(list.TextLength(), 15u);
    list.AppendTo(0, "!");  // up to the limit, not beyond it
    EXPECT_EQ(dropped.size(), 2u);
    list.SetMaxBytes(0);
    list.Add("next");
    list.AppendTo(1, std::string(100, 'x'));
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"ine of the text!", "next" + std::string(100, 'x')}));
    EXPECT_EQ(list.TextLength(), JoinedLength(list));
    EXPECT_EQ(dropped.size(), 2u);
}

}  // namespace
