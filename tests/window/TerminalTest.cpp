#include "WindowTest.h"

#include "shell/Unit1.h"

namespace {

struct DisplayCase {
    const char* name;
    std::vector<unsigned char> bytes;
    std::vector<std::string> lines;
};

using B = std::vector<unsigned char>;
using L = std::vector<std::string>;

const DisplayCase DisplayCases[] = {
    {"Printable", B{'a', 'b', 'c'}, L{"abc"}},
    {"Tab", B{'a', 9, 'b'}, L{"a\tb"}},
    {"ControlCodes", B{7, 27, 1, 31}, L{"<7><27><1><31>"}},
    {"HighByteIsAnsiCharacter", B{200, 0xB5}, L{"\xC8\xB5"}},
    {"LineBreaks", B{'a', 13, 10, 'b', 10, 'c'}, L{"a", "", "b", "c"}},
    {"Unsigned1", B{'=', 14, 0xFF}, L{"=255"}},
    {"Signed1", B{'=', 15, 0xFF}, L{"=-1"}},
    {"Signed2Positive", B{17, 0x12, 0x34}, L{"4660"}},
    {"Signed2Negative", B{17, 0x80, 0x01}, L{"-32767"}},
    {"ZeroInsideValueIsDropped", B{17, 0x80, 0x00, 0x01}, L{"-32767"}},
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
};

using TerminalTest = WindowTest;

// One window for the whole table: each row starts on a text area of one empty line.
TEST_F(TerminalTest, ShowsTheBytesAsText) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    for (const DisplayCase& c : DisplayCases) {
        SCOPED_TRACE(c.name);
        Form1->Memo1->Lines->Clear();
        Form1->Memo1->Lines->Add("");
        pty.Write(c.bytes);
        RunUntil([&] { return MemoLines() == c.lines && Unit1.TypedKind == 0; }, 2000);
        EXPECT_EQ(MemoLines(), c.lines);
        EXPECT_EQ(Unit1.TypedKind, 0);

        std::string shown;
        for (size_t i = 0; i < c.lines.size(); ++i) shown += (i ? "\n" : "") + c.lines[i];
        Form1->Memo1->FlushView();
        EXPECT_EQ(Form1->Memo1->ViewText(), shown);
    }
}


TEST_F(TerminalTest, ValueCutShortContinuesAfterWaitingAgain) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    pty.Write(B{'v', 16, 0x01});
    ASSERT_TRUE(RunUntil([] { return Unit1.TypedRemaining == 1; }));
    Form1->Button2->Click();
    ASSERT_TRUE(MakeContact());
    pty.Write(B{0x02});
    EXPECT_TRUE(RunUntil([this] { return MemoLines() == L{"258"}; }, 2000));
}

}  // namespace
