// Every window at the font sizes of the settings: no caption is cut, every button
// says what it does in its tooltip, and in a dark palette the texts that have no
// colour of their own stay readable. The same test runs again at QT_SCALE_FACTOR=2.
#include "WindowTest.h"

#include "app/help/Help.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"
#include "platform/Testing.h"

namespace {

using CaptionTest = WindowTest;
using Texts = std::vector<std::string>;

// The four windows as the program shows them, the shell's long texts in place.
std::vector<TForm*> ShownWindows() {
    Form1->Label2->SetCaption("PIC18F4520      mem=32768      boot=2048      p/e=32/64");
    Form1->Panel1->SetVisible(true);
    for (TForm* form : std::vector<TForm*>{Form2, Form3, Form4}) form->Show();
    return {Form1, Form2, Form3, Form4};
}

TEST_F(CaptionTest, EveryCaptionFitsAtEveryFontSize) {
    for (const int size : {0, 5, 11}) {
        SCOPED_TRACE("font size " + std::to_string(size));
        WriteSettings("[Editor]\nChSize=" + std::to_string(size) + "\n", pty.SlavePath());
        CreateWindows();
        for (TForm* form : ShownWindows()) {
            SCOPED_TRACE(form->Caption());
            EXPECT_EQ(CutCaptions(*form), Texts{});
            EXPECT_EQ(ButtonsWithoutHint(*form), Texts{});
        }
        // The main window's bottom row keeps its order, no button over another.
        const std::vector<TControl*> row{Form1->Button2, Form1->Button4, Form1->Button8, Form1->Button1,
                                         Form1->Button3};
        for (std::size_t i = 1; i < row.size(); ++i)
            EXPECT_LE(row[i - 1]->Left() + row[i - 1]->Width(), row[i]->Left()) << i;
        // Shown again, nothing moves or grows further.
        const int width = Form1->Width();
        const int clearLeft = Form1->Button3->Left();
        Form1->Show();
        Form2->Show();
        EXPECT_EQ(Form1->Width(), width);
        EXPECT_EQ(Form1->Button3->Left(), clearLeft);
        EXPECT_GE(Form1->Panel1->Width(), 245);
        EXPECT_GE(Form1->Button4->Width(), 69);
        DestroyWindows();
    }
}

TEST_F(CaptionTest, TextsWithoutAColourOfTheirOwnFollowADarkPalette) {
    UseDarkPalette(true);
    CreateWindows();
    for (TForm* form : ShownWindows()) {
        SCOPED_TRACE(form->Caption());
        EXPECT_EQ(FaintTexts(*form), Texts{});
    }
    DestroyWindows();
    UseDarkPalette(false);
}

}  // namespace
