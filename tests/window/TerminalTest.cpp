#include "WindowTest.h"

#include "app/shell/Unit1.h"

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

}  // namespace
