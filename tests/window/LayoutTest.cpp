// The main window as designed: every designed control in its place and of its
// size, at the font sizes of the settings; what the program adds lies below them,
// and the window is taller by that. The same test runs again at QT_SCALE_FACTOR=2.
#include "WindowTest.h"

#include "app/shell/Unit1.h"
#include "platform/Controls.h"
#include "platform/Testing.h"

namespace {

using LayoutTest = WindowTest;

struct Place {
    const char* name;
    TControl* TForm1::*control;
    int left, top, width, height;
};

// A control's place in the window's client area.
TPoint InWindow(const TControl& control) {
    const TPoint at = control.ScreenOrigin();
    const TPoint origin = Form1->ScreenOrigin();
    return {at.x - origin.x, at.y - origin.y};
}

template <class T> TControl* TForm1::*Member(T* TForm1::*member) {
    return reinterpret_cast<TControl* TForm1::*>(member);
}

TEST_F(LayoutTest, DesignedControlsKeepTheirPlacesAndTheAdditionsLieBelow) {
    const Place designed[] = {
        {"Label1", Member(&TForm1::Label1), 2, 53, 506, 17},
        {"Label2", Member(&TForm1::Label2), 2, 74, 506, 21},
        {"Memo1", Member(&TForm1::Memo1), 2, 97, 506, 184},
        {"Wait for Pic", Member(&TForm1::Button2), 4, 284, 69, 25},
        {"Stop waiting", Member(&TForm1::Button4), 76, 284, 69, 25},
        {"Run", Member(&TForm1::Button8), 208, 284, 69, 25},
        {"Continue", Member(&TForm1::Button1), 284, 284, 69, 25},
        {"Clear", Member(&TForm1::Button3), 412, 284, 69, 25},
        {"Abort programming", Member(&TForm1::Panel1), 120, 144, 245, 45},
        {"Shape1", Member(&TForm1::Shape1), 488, 292, 25, 25},
    };
    for (const int size : {2, 5, 11}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        WriteSettings("[Editor]\nChSize=" + std::to_string(size) + "\n", pty.SlavePath());
        CreateWindows();
        Form1->Panel1->SetVisible(true);
        // The designed client area is the designed window less its frame.
        const int designBottom = 340 - TForm::FrameHeight;
        for (const Place& p : designed) {
            SCOPED_TRACE(p.name);
            const TControl& c = *(Form1->*p.control);
            const TPoint at = InWindow(c);
            EXPECT_EQ(at.x, p.left);
            EXPECT_EQ(at.y, p.top);
            EXPECT_EQ(c.Width(), p.width);
            EXPECT_EQ(c.Height(), p.height);
        }
        // The tool bar across the top.
        EXPECT_EQ(InWindow(*Form1->ToolBar1).y, 0);
        EXPECT_EQ(Form1->ToolBar1->Height(), 49);
        EXPECT_EQ(Form1->ToolBar1->Width(), Form1->ClientWidth());

        // Every addition below the designed area, inside the window, none over another.
        const std::vector<TControl*> added{Form1->InputLine, Form1->EchoBox, Form1->LineEndBox, Form1->SendButton,
                                           Form1->StatusLine};
        for (std::size_t i = 0; i < added.size(); ++i) {
            SCOPED_TRACE(i);
            const TPoint at = InWindow(*added[i]);
            EXPECT_GE(at.y, designBottom);
            EXPECT_LE(at.y + added[i]->Height(), Form1->ClientHeight());
            EXPECT_GE(at.x, 0);
            EXPECT_LE(at.x + added[i]->Width(), Form1->ClientWidth());
            for (std::size_t j = 0; j < i; ++j) {
                const TPoint other = InWindow(*added[j]);
                const bool apart = at.x >= other.x + added[j]->Width() || other.x >= at.x + added[i]->Width() ||
                                   at.y >= other.y + added[j]->Height() || other.y >= at.y + added[i]->Height();
                EXPECT_TRUE(apart) << j;
            }
        }
        // The window is the designed one, taller by the additions, and no smaller.
        const int addedHeight = Form1->ClientHeight() - designBottom;
        EXPECT_EQ(Form1->Width(), 520);
        EXPECT_EQ(Form1->Height(), 340 + addedHeight);
        Form1->SetWidth(100);
        Form1->SetHeight(100);
        EXPECT_EQ(Form1->Width(), 520);
        EXPECT_EQ(Form1->Height(), 340 + addedHeight);
        EXPECT_EQ(CutCaptions(*Form1), std::vector<std::string>{});
        DestroyWindows();
    }
}

// A caption too long for its button widens it into the free room beside it; no
// other designed control moves or changes its size.
TEST_F(LayoutTest, ALongerCaptionWidensItsButtonIntoFreeRoomAlone) {
    CreateWindows();
    const std::vector<TControl*> others{Form1->Button2, Form1->Button8, Form1->Button1, Form1->Button3,
                                        Form1->Memo1,   Form1->Shape1,  Form1->Label2};
    std::vector<TPoint> before;
    for (TControl* c : others) before.push_back({InWindow(*c).x, c->Width()});
    Form1->Button4->SetCaption("Stop waiting now");
    Form1->Show();
    EXPECT_EQ(InWindow(*Form1->Button4).x, 76);
    EXPECT_GT(Form1->Button4->Width(), 69);
    EXPECT_LT(InWindow(*Form1->Button4).x + Form1->Button4->Width(), 208);
    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(InWindow(*others[i]).x, before[i].x) << i;
        EXPECT_EQ(others[i]->Width(), before[i].y) << i;
    }
    EXPECT_EQ(CutCaptions(*Form1), std::vector<std::string>{});
}

// The real box, answered with Enter: its default button is No.
TEST_F(LayoutTest, TheQuitQuestionKeepsNoAsItsDefault) {
    CreateWindows();
    WaitForWaiting();
    const std::string before = ReadSettingsFile();
    const auto hook = MessageBoxHook;
    MessageBoxHook = nullptr;
    PressEnterInNextMessageBox(100);
    Form1->Close();
    MessageBoxHook = hook;
    EXPECT_TRUE(Form1->Visible());
    EXPECT_EQ(ReadSettingsFile(), before);
}

}  // namespace
