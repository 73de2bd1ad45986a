// Every window on a screen smaller than its design (the tests run it again at
// QT_SCALE_FACTOR=2 on a 1280 × 1024 screen, 640 × 512 for the windows): no window
// asks for more than the screen's area, each lies wholly on the screen, and what
// does not fit is reached by scrolling, with every part of the window inside it.
#include "WindowTest.h"

#include "app/help/Help.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"
#include "platform/Graphics.h"

#include <algorithm>

namespace {

using ScreenFitTest = WindowTest;

// The part of `control` that lies outside the client area of its window, in pixels
// beyond its right and bottom edges.
int BeyondWindow(const TForm& form, const TControl& control) {
    const TPoint at = control.ScreenOrigin(), origin = form.ScreenOrigin();
    const int right = at.x - origin.x + control.Width() - form.ClientWidth();
    const int bottom = at.y - origin.y + control.Height() - form.ClientHeight();
    return std::max({0, right, bottom});
}

TEST_F(ScreenFitTest, EveryWindowFitsTheScreenAndItsContentsScroll) {
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    for (TForm* form : std::vector<TForm*>{Form1, Form2, Form3, Form4}) {
        SCOPED_TRACE(form->Caption());
        form->Show();
        EXPECT_GE(form->Left(), 0);
        EXPECT_GE(form->Top(), 0);
        EXPECT_LE(form->Left() + form->Width(), ScreenWidth());
        EXPECT_LE(form->Top() + form->Height(), ScreenHeight());
        // Made as small as it may be, it is no larger than the screen's area.
        form->SetWidth(1);
        form->SetHeight(1);
        EXPECT_LE(form->Width(), ScreenWidth());
        EXPECT_LE(form->Height(), ScreenHeight());
    }
    // Smaller than its design, the waveform window keeps its controls inside it and
    // scrolls the plot and the wave list, drawn at their designed size.
    Form4->SetWidth(1);
    Form4->SetHeight(1);
    Form4->PageControl1->SetActivePageIndex(0);
    for (TControl* c : std::vector<TControl*>{Form4->Button1, Form4->Button5, Form4->Edit1, Form4->PageControl1,
                                              Form4->ScrollBox1, Form4->Label3, Form4->Label4, Form4->Button7})
        EXPECT_EQ(BeyondWindow(*Form4, *c), 0);
    // The captions closed up, none over another.
    for (const std::string& caption : TimeLabels)
        EXPECT_LT(Form4->Label1->Left() + TextWidth(*Form4->Label1, caption), Form4->Label3->Left()) << caption;
    EXPECT_LT(Form4->Label2->Left() + Form4->Label2->Width(), Form4->Label1->Left());
    EXPECT_EQ(Form4->Image1->Width(), plot::Width);
    EXPECT_EQ(Form4->Image1->Height(), plot::Height);
    // The help's text scrolls in its own area, which lies inside the window.
    Form3->SetWidth(ScreenWidth());
    Form3->SetHeight(ScreenHeight());
    for (TControl* c : std::vector<TControl*>{Form3->TabControl1, Form3->Memo1}) EXPECT_EQ(BeyondWindow(*Form3, *c), 0);
}

}  // namespace
