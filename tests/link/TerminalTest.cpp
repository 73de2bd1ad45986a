// The terminal writer on its own: what each byte the running target sends makes
// of the last line.
#include "core/monitor/Terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using B = std::vector<unsigned char>;
using L = std::vector<std::string>;

struct DisplayCase {
    const char* name;
    B bytes;
    L lines;
};

const DisplayCase DisplayCases[] = {
    {"Printable", B{'a', 'b', 'c'}, L{"abc"}},
    {"Tab", B{'a', 9, 'b'}, L{"a\tb"}},
    {"ControlCodes", B{7, 27, 1, 31, 8, 11, 12}, L{"<7><27><1><31><8><11><12>"}},
    {"HighByteIsAnsiCharacter", B{200, 0xB5, 0x80}, L{"\xC8\xB5\x80"}},
    {"LineBreaks", B{'a', 13, 10, 'b', 10, 'c'}, L{"a", "", "b", "c"}},
    {"Unsigned1", B{'=', 14, 0xFF}, L{"=255"}},
    {"Signed1", B{'=', 15, 0xFF}, L{"=-1"}},
    {"Signed2Positive", B{17, 0x12, 0x34}, L{"4660"}},
    {"Signed2Negative", B{17, 0x80, 0x01}, L{"-32767"}},
    {"Unsigned2", B{16, 0x12, 0x34}, L{"4660"}},
    {"Unsigned3", B{18, 0x01, 0x02, 0x03}, L{"66051"}},
    {"Signed3", B{19, 0xFF, 0xFF, 0xFE}, L{"-2"}},
    {"Unsigned4", B{20, 0xFF, 0xFF, 0xFF, 0xFF}, L{"4294967295"}},
    {"Signed4", B{21, 0xFF, 0xFF, 0xFF, 0xFF}, L{"-1"}},
    {"Float", B{22, 0x40, 0x49, 0x0F, 0xDB}, L{"3.141593"}},
    {"FloatNegative", B{22, 0xC1, 0x20, 0x01, 0x01}, L{"-10.000245"}},
    {"Float8KeepsLastFour", B{23, 0x11, 0x22, 0x33, 0x44, 0x40, 0x49, 0x0F, 0xDB}, L{"3.141593"}},
    {"CodesWithoutValue", B{24, 25, 26, 'x'}, L{"x"}},
    {"CodeByteInsideValue", B{16, 14, 10, 'z'}, L{"3594z"}},
    {"PositiveSignedFirstByteNotExtended", B{19, 0x7F, 0xFF, 0xFF}, L{"8388607"}},
    {"NegativeByteLaterIsNoSign", B{17, 0x01, 0xFF}, L{"511"}},
};

TEST(TerminalWriterTest, ShowsTheBytesAsText) {
    for (const DisplayCase& c : DisplayCases) {
        SCOPED_TRACE(c.name);
        TTypedValueState typed;
        TStrings lines;
        lines.Add("");
        for (unsigned char b : c.bytes) WriteTerminalByte(typed, lines, lines.Count() - 1, b);
        L shown;
        for (int i = 0; i < lines.Count(); ++i) shown.push_back(lines.Strings(i));
        EXPECT_EQ(shown, c.lines);
        EXPECT_EQ(typed.TypedKind, TypedNone);
    }
}

TEST(TerminalWriterTest, OnlyLineBreaksMoveTheCaret) {
    TTypedValueState typed;
    TStrings lines;
    lines.Add("");
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        typed = {};
        EXPECT_EQ(WriteTerminalByte(typed, lines, 0, b), b == 10 || b == 13);
    }
}

TEST(TerminalWriterTest, AValueKeepsItsTextAndALineThatIsGoneChangesNothing) {
    TTypedValueState typed;
    TStrings lines;
    for (unsigned char b : B{16, 0x12, 0x34}) WriteTerminalByte(typed, lines, 0, b);
    EXPECT_EQ(lines.Count(), 0);
    EXPECT_EQ(typed.TypedText, "4660");
    WriteTerminalByte(typed, lines, 0, 'a');
    EXPECT_EQ(lines.Count(), 0);
    WriteTerminalByte(typed, lines, 0, '\n');
    EXPECT_EQ(lines.Count(), 1);
}

}  // namespace
