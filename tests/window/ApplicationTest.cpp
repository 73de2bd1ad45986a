#include "WindowTest.h"

#include "base/Exception.h"
#include "platform/Testing.h"
#include "app/shell/Unit1.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// One menu of items serves every opener: captions stand as written ('&' in a path
// is no mnemonic), separators are no items, a greyed note does nothing when chosen,
// and an item may clear its own menu and fill it anew.
TEST_F(ApplicationTest, AMenusItemsStandAsGivenAndOneMayRefillItsOwnMenu) {
    CreateWindows();
    TPopupMenu menu;
    std::vector<std::string> chosen;
    int popups = 0;
    menu.OnPopup = [&](TObject*) { ++popups; };
    menu.Add("R&D/fw.hex", [&](TObject* s) { chosen.push_back(static_cast<TMenuItem*>(s)->Caption()); });
    menu.AddSeparator();
    menu.Add("No recent files", nullptr);
    menu.Add("Refill", [&](TObject*) {
        menu.Clear();
        menu.Add("new", nullptr);
    });
    ASSERT_EQ(menu.Count(), 3);
    EXPECT_EQ(menu.Items(0)->Caption(), "R&D/fw.hex");
    EXPECT_FALSE(menu.Items(1)->Enabled());
    EXPECT_EQ(menu.Items(3), nullptr);
    menu.Click(0);
    menu.Click(1);
    EXPECT_EQ(chosen, std::vector<std::string>{"R&D/fw.hex"});
    EXPECT_EQ(popups, 2);  // each choice as the menu opens
    menu.Click(2);
    ASSERT_EQ(menu.Count(), 1);
    EXPECT_EQ(menu.Items(0)->Caption(), "new");
}

// Every tool button, hidden or not, has an image of its own, painted at the size
// it is shown at on a screen of one and of two pixels to a unit, and greyed on a
// disabled button.
TEST_F(ApplicationTest, EachToolButtonShowsAnImageOfItsOwnAtEveryPixelDensity) {
    CreateWindows();
    TToolButton* const buttons[] = {Form1->ToolButton1, Form1->ToolButton2, Form1->ToolButton4, Form1->ToolButton5,
                                    Form1->ToolButton6, Form1->ToolButton7, Form1->ToolButton8, Form1->PlotButton};
    auto opaque = [](const std::vector<std::uint32_t>& image) {
        return std::count_if(image.begin(), image.end(), [](std::uint32_t argb) { return argb >> 24 >= 128; });
    };
    auto grey = [](std::uint32_t argb) {
        const int r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
        return argb >> 24 == 0 || std::max({r, g, b}) - std::min({r, g, b}) <= 12;
    };
    for (const double scale : {1.0, 2.0}) {
        const auto side = static_cast<std::size_t>(32 * scale);
        std::vector<std::vector<std::uint32_t>> seen;
        for (TToolButton* button : buttons) {
            SCOPED_TRACE(button->Hint() + " at " + std::to_string(scale));
            const auto image = ToolImagePixels(*button, 32, scale, false);
            ASSERT_EQ(image.size(), side * side);
            EXPECT_GT(opaque(image), static_cast<long>(image.size() / 4));
            for (const auto& other : seen) EXPECT_NE(image, other);
            seen.push_back(image);
            const auto greyed = ToolImagePixels(*button, 32, scale, true);
            ASSERT_EQ(greyed.size(), image.size());
            EXPECT_NE(greyed, image);
            EXPECT_GT(opaque(greyed), static_cast<long>(greyed.size() / 4));
            EXPECT_TRUE(std::all_of(greyed.begin(), greyed.end(), grey));
        }
    }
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
