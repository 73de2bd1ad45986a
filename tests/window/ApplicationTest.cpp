#include "WindowTest.h"

#include "base/Exception.h"
#include "platform/Testing.h"
#include "app/shell/Unit1.h"

namespace {

using ApplicationTest = WindowTest;

TEST_F(ApplicationTest, ExceptionInAHandlerIsShownAndTheLoopGoesOn) {
    CreateWindows();
    Form1->Button3->OnClick = [](TObject*) { throw EConvertError("'x' is not a valid integer value"); };
    Form1->Button3->Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "'x' is not a valid integer value");
    EXPECT_EQ(boxes[0].flags, MB_OK);
    EXPECT_TRUE(RunUntil([] { return Form1->session.Unit1.WaitMode == 1; }));  // the idle poll still runs
}

TEST_F(ApplicationTest, IdleHandlerThatLeavesDoneWaitsForTheNextEvent) {
    CreateWindows();
    int calls = 0;
    Application->OnIdle = [&](TObject*, bool&) { ++calls; };
    RunFor(300);
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 50);  // events of the loop itself may wake it now and then, never in a spin
    const int before = calls;
    Form1->Button2->Click();  // handled directly; the posted events that follow wake it
    Form1->SetWidth(Form1->Width() + 10);
    RunFor(100);
    EXPECT_GT(calls, before);
}

TEST_F(ApplicationTest, IdleHandlerDoesNotRunWhileAMessageBoxIsOpen) {
    CreateWindows();
    int callsDuringBox = -1;
    int calls = 0;
    MessageBoxHook = nullptr;
    Application->OnIdle = [&](TObject*, bool& done) {
        ++calls;
        done = false;
    };
    // A real box, closed from a timer of the box's own loop.
    Form1->Button3->OnClick = [&](TObject*) {
        const int before = calls;
        CloseNextMessageBox(200);
        MessageBox("text", "caption", MB_OK);
        callsDuringBox = calls - before;
    };
    Form1->Button3->Click();
    EXPECT_EQ(callsDuringBox, 0);
    RunFor(100);
    EXPECT_GT(calls, 0);
}

// A tool button takes its style icon when it is first shown, so a hidden one costs
// the start nothing; shown later, it has its icon like the others.
TEST_F(ApplicationTest, ToolButtonsShowTheirIconsAndAHiddenOneGetsItsOwnWhenShown) {
    CreateWindows();
    for (TToolButton* shown : {Form1->ToolButton1, Form1->ToolButton2, Form1->ToolButton4, Form1->ToolButton5,
                               Form1->ToolButton8})
        EXPECT_TRUE(ShowsIcon(*shown));
    EXPECT_FALSE(ShowsIcon(*Form1->ToolButton6));
    Form1->ToolButton6->SetVisible(true);
    EXPECT_TRUE(ShowsIcon(*Form1->ToolButton6));
}

// A caret that blinks wakes the program twice a second: after a while without
// input it stays on, and the next key brings the system's blink back.
TEST_F(ApplicationTest, TheCaretStopsBlinkingWithoutInputAndBlinksAgainAtAKey) {
    CreateWindows();
    TypeChar(*Form1, 'a');
    const int blink = CaretFlashTime();
    ASSERT_GT(blink, 0);
    EXPECT_TRUE(RunUntil([] { return CaretFlashTime() == 0; }, 30000));
    TypeChar(*Form1, 'a');
    EXPECT_EQ(CaretFlashTime(), blink);
}

}  // namespace
