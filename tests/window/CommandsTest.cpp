#include "WindowTest.h"

#include "platform/Testing.h"
#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

namespace {

using L = std::vector<std::string>;

struct StateRow {
    const char* name;
    TWaitMode waitMode;
    // A pointer to member, not a button, so that the rows can be written before CreateWindows
    // makes the form; it is applied to Form1 at the click.
    TButton* TForm1::*button;
    TWaitMode waitModeAfter;
    bool connectedAfter;
    bool programAfter;
    L linesAfter;
};

using CommandsTest = WindowTest;

// The link state that each button leaves, from a state with everything set.
TEST_F(CommandsTest, ButtonsChangeTheLinkStateAsDesigned) {
    const StateRow rows[] = {
        {"WaitForPic", wmTerminal, &TForm1::Button2, wmStartWaiting, true, false, L{"text"}},
        {"WaitForPicWhileWaiting", wmStartWaiting, &TForm1::Button2, wmStartWaiting, true, false, L{"text"}},
        {"StopWaitingWhileWaiting", wmWaiting, &TForm1::Button4, wmTerminal, false, false,
         L{"text", "\"Wait for Pic\" is aborted !", ""}},
        {"StopWaitingInTerminal", wmTerminal, &TForm1::Button4, wmTerminal, true, true, L{"text"}},
        {"Clear", wmWaiting, &TForm1::Button3, wmWaiting, true, true, L{}},
    };
    WriteSettings("", "/dev/quorvel-no-such-device");
    CreateWindows();
    // First idle: the port stays closed, so the state is the test's own.
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.name);
        Form1->session.Unit1.WaitMode = row.waitMode;
        Form1->session.Unit1.TargetConnected = true;
        Form1->session.Unit1.ProgramOnContact = true;
        Form1->session.Unit1.HandshakeStep = hsWaitK;
        Form1->Memo1->Lines->Clear();
        Form1->Memo1->Lines->Add("text");
        (Form1->*row.button)->Click();
        // Checked straight after the click, with no run of the event loop between, so the values
        // are the button's own doing and not the idle poll's.
        EXPECT_EQ(Form1->session.Unit1.WaitMode, row.waitModeAfter);
        EXPECT_EQ(Form1->session.Unit1.TargetConnected, row.connectedAfter);
        EXPECT_EQ(Form1->session.Unit1.ProgramOnContact, row.programAfter);
        EXPECT_EQ(Form1->session.Unit1.HandshakeStep, hsWaitK);
        EXPECT_EQ(MemoLines(), row.linesAfter);
    }
}

TEST_F(CommandsTest, ContinueSendsEscAndCOnlyWithThePortOpen) {
    CreateWindows();
    WaitForWaiting();
    Form1->Button1->Click();
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(50)), (std::vector<unsigned char>{27, 'C'}));
    EXPECT_EQ(Form1->session.Unit1.WaitMode, wmWaiting);

    // Closed directly and not through the window, so the click itself has to find the port shut
    // and send nothing.
    TargetPort.Close();
    Form1->Button1->Click();
    EXPECT_TRUE(pty.ReadAll(std::chrono::milliseconds(50)).empty());
}

TEST_F(CommandsTest, TypedKeysAreEchoedAndNeverSent) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    Form1->Button3->Click();
    TypeChar(*Form1, U'a');
    EXPECT_EQ(MemoLines(), L{"a"});
    // A control character and one above ASCII are echoed between angle brackets. U+00B5 arrives in
    // the memo as the single byte B5, not as two bytes of UTF-8, and the return starts a new line.
    TypeChar(*Form1, U'\x01');
    TypeChar(*Form1, U'\u00B5');
    TypeChar(*Form1, U'\r');
    TypeChar(*Form1, U'b');
    EXPECT_EQ(MemoLines(), (L{"a<\x01><\xB5>", "b"}));
    EXPECT_EQ(Form1->Memo1->SelStart(), Form1->Memo1->Lines->TextLength() - 1);
    EXPECT_TRUE(pty.ReadAll(std::chrono::milliseconds(100)).empty());
}

TEST_F(CommandsTest, GripResizesWithTheLeftButtonDownToTheMinimum) {
    CreateWindows();
    ASSERT_EQ(Form1->Width(), 520);
    ASSERT_EQ(Form1->Height(), 386);
    DragMouse(*Form1->Shape1, mbLeft, 10, 10, 40, 30);
    EXPECT_EQ(Form1->Width(), 550);
    EXPECT_EQ(Form1->Height(), 406);
    EXPECT_EQ(Form1->Shape1->Left() + Form1->Shape1->Width(), Form1->ClientWidth());

    DragMouse(*Form1->Shape1, mbRight, 10, 10, 60, 60);
    EXPECT_EQ(Form1->Width(), 550);
    EXPECT_EQ(Form1->Height(), 406);

    DragMouse(*Form1->Shape1, mbLeft, 10, 10, -200, -200);
    EXPECT_EQ(Form1->Width(), 520);
    EXPECT_EQ(Form1->Height(), 386);
}

// Clicked between the greeting's steps, the hidden buttons neither disturb the
// recogniser nor write to the line.
TEST_F(CommandsTest, HiddenToolButtonsStayHiddenAndLeaveAGreetingUndisturbed) {
    CreateWindows();
    WaitForWaiting();
    pty.Write("Ok");
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.HandshakeStep == hsWaitLineEnd; }));
    Form1->ToolButton6->Click();
    Form1->ToolButton7->Click();
    EXPECT_FALSE(Form1->ToolButton6->Visible());
    EXPECT_FALSE(Form1->ToolButton7->Visible());
    EXPECT_EQ(Form1->session.Unit1.HandshakeStep, hsWaitLineEnd);
    EXPECT_EQ(Form1->session.Unit1.WaitMode, wmWaiting);
    EXPECT_TRUE(pty.ReadAvailable().empty());
    pty.Write("\n");
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.HandshakeStep == hsWaitAnswer; }));
    pty.Write("q" + IdentificationReplies);
    EXPECT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }));
    EXPECT_EQ(MemoLines().front(), "Contact !");
}

}  // namespace
