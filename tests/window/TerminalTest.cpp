#include "WindowTest.h"

#include "app/shell/Unit1.h"
#include "platform/Testing.h"

#include <string>

namespace {

using B = std::vector<unsigned char>;
using L = std::vector<std::string>;

using TerminalTest = WindowTest;

// From the line to the view: text, a control code, a typed value and line breaks.
TEST_F(TerminalTest, ShowsWhatTheTargetSendsInTheView) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    pty.Write(B{'\n', 'T', '=', 22, 0x40, 0x49, 0x0F, 0xDB, 7, '\r', '\n', 'n', '\t', 15, 0xFF});
    // The bytes come one an idle call: the state that counts is the one after the last.
    const L shown{"", "T=3.141593<7>", "", "n\t-1"};
    RunUntil([&] { return MemoLines() == shown; }, 2000);
    EXPECT_EQ(MemoLines(), shown);
    EXPECT_EQ(Form1->session.Unit1.TypedKind, TypedNone);
    EXPECT_EQ(Form1->Memo1->SelStart(), Form1->Memo1->Lines->TextLength() - 1 - 4);
    Form1->Memo1->FlushView();
    EXPECT_EQ(Form1->Memo1->ViewText(), "\nT=3.141593<7>\n\nn\t-1");
}

TEST_F(TerminalTest, ValueCutShortContinuesAfterWaitingAgain) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    pty.Write(B{'v', 16, 0x01});
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TypedRemaining == 1; }));
    Form1->Button2->Click();
    ASSERT_TRUE(MakeContact());
    pty.Write(B{0x02});
    EXPECT_TRUE(RunUntil([this] { return MemoLines() == L{"258"}; }, 2000));
}

// After "Clear" the board's text shows from its first byte, whatever starts it.
TEST_F(TerminalTest, AfterClearTheBoardsTextShowsFromItsFirstByte) {
    struct Case {
        const char* name;
        B bytes;
        L shown;
    };
    const Case cases[] = {
        {"text", B{'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\r', '\n', 's', 'e', 'c', 'o', 'n', 'd'},
         L{"Hello world", "", "second"}},
        {"the bootloader's z", B{'z'}, L{"z"}},
        {"a control code", B{7, 'x'}, L{"<7>x"}},
        {"a typed value", B{14, 0xFF}, L{"255"}},
        {"a line break first makes the first line", B{'\n', 'a'}, L{"a"}},
    };
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    pty.Write(B{'.'});
    ASSERT_TRUE(RunUntil([&] { return MemoLines() == L{"."}; }, 2000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form1->Button3->Click();
        ASSERT_EQ(MemoLines(), L{});
        pty.Write(c.bytes);
        RunUntil([&] { return MemoLines() == c.shown; }, 2000);
        EXPECT_EQ(MemoLines(), c.shown);
    }
}

// Scrolled back, the view holds its place while the board's text comes in; the
// program's own lines and a typed key bring the end into view.
TEST_F(TerminalTest, ReportLinesAndTypedKeysBringTheEndIntoViewTheBoardsTextDoesNot) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    TMemo& memo = *Form1->Memo1;
    B text;
    for (int i = 0; i < 60; ++i)
        for (const char c : "line " + std::to_string(i) + "\n") text.push_back(static_cast<unsigned char>(c));
    pty.Write(text);
    ASSERT_TRUE(RunUntil([&] { return memo.Lines->Count() > 60; }, 5000));
    const auto scrollBack = [&] {
        memo.FlushView();
        TurnWheel(memo, 3);
        memo.FlushView();
        return memo.ShownRows();
    };
    const auto lastShown = [&] {
        memo.FlushView();
        return memo.ShownRows().back();
    };
    const std::vector<std::string> back = scrollBack();
    ASSERT_NE(back.back(), "");
    pty.Write(B{'m', 'o', 'r', 'e', '\n', 'x'});
    ASSERT_TRUE(RunUntil([&] { return memo.Lines->Strings(memo.Lines->Count() - 1) == "x"; }, 2000));
    memo.FlushView();
    EXPECT_EQ(memo.ShownRows(), back);

    TypeChar(*Form1, U'k');
    EXPECT_EQ(lastShown(), "xk");

    scrollBack();
    Form1->AppendMemoLine("Transfer failed - Pic does not respond");
    EXPECT_EQ(lastShown(), "");
    EXPECT_EQ(memo.ShownRows().rbegin()[1], "Transfer failed - Pic does not respond");

    scrollBack();
    Form1->AddMemoLine("a plain report line");
    EXPECT_EQ(lastShown(), "a plain report line");
}

}  // namespace
