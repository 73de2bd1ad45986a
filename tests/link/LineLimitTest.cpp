// The terminal's line list with a limit: the oldest lines go, whole, and the
// terminal writer, which takes the last line's index afresh for every byte as
// the idle poll does, keeps writing where it must.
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
    list.OnDropFront = [&](int count, std::size_t length) { dropped.push_back({count, length}); };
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

}  // namespace
