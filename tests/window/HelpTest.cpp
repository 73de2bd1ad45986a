// The help viewer through the toolbar's "Help" button, with the pages in the Help
// folder of the test's own current folder.
#include "WindowTest.h"

#include "app/help/Help.h"
#include "base/Places.h"
#include "platform/Testing.h"
#include "app/shell/Unit1.h"
#include "app/settings/Unit2.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using L = std::vector<std::string>;

class HelpTest : public WindowTest {
protected:
    void Page(const char* file, const std::string& text) {
        fs::create_directories("Help");
        std::ofstream(std::string("Help/") + file, std::ios::binary) << text;
    }
    L Shown() const {
        L lines;
        for (int i = 0; i < Form3->Memo1->Lines->Count(); ++i) lines.push_back(Form3->Memo1->Lines->Strings(i));
        return lines;
    }
    // Chooses a tab as a person does, with a click on it.
    void ChooseTab(int index) {
        const TPoint at = Form3->TabControl1->TabCenter(index);
        DragMouse(*Form3->TabControl1, mbLeft, at.x, at.y, at.x, at.y);
    }
};

TEST_F(HelpTest, TheWindowAsDesigned) {
    CreateWindows();
    EXPECT_EQ(Form3->Caption(), " Help");
    EXPECT_EQ(Form3->Width(), 681);
    EXPECT_EQ(Form3->Height(), 533);
    EXPECT_FALSE(Form3->Visible());
    EXPECT_EQ(Shown(), L{"Empty"});
    EXPECT_EQ(Form3->TabControl1->Tabs->Count(), 3);
    EXPECT_EQ(Form3->TabControl1->Tabs->Strings(0), "First");
    EXPECT_EQ(Form3->TabControl1->Tabs->Strings(1), "Common");
    EXPECT_EQ(Form3->TabControl1->Tabs->Strings(2), "Settings");
    EXPECT_EQ(Form3->TabControl1->TabIndex(), 0);
    EXPECT_TRUE(Form3->Memo1->FixedPitch());
    EXPECT_EQ(Form3->Memo1->FontName(), "DejaVu Sans Mono");

    // The tabs across the top, at most 33 high, the text below them filling the rest,
    // also after a resize.
    Form1->ToolButton8->Click();
    for (int width : {681, 900}) {
        SCOPED_TRACE(width);
        Form3->SetWidth(width);
        EXPECT_EQ(Form3->TabControl1->Top(), 0);
        EXPECT_LE(Form3->TabControl1->Height(), 33);
        EXPECT_EQ(Form3->TabControl1->Width(), Form3->ClientWidth());
        EXPECT_EQ(Form3->Memo1->Top(), Form3->TabControl1->Height());
        EXPECT_EQ(Form3->Memo1->Width(), Form3->ClientWidth());
        EXPECT_EQ(Form3->Memo1->Top() + Form3->Memo1->Height(), Form3->ClientHeight());
    }
}

// The shipped "Settings" page describes every control of the settings dialog.
TEST_F(HelpTest, TheShippedSettingsPageNamesEveryControlOfTheDialog) {
    std::ifstream file(std::string(QUORVEL_SOURCE_DIR) + "/data/Help/settings.txt", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream page;
    page << file.rdbuf();
    CreateWindows();
    for (const std::string& caption :
         {Form2->LabelSize->Caption(), Form2->LabelPort->Caption(), Form2->LabelDevice->Caption(),
          Form2->LabelBaud->Caption(), Form2->LabelProgBaud->Caption(), std::string("Quit confirmation"),
          std::string("Fast transfer with Quorvel's bootloader"), std::string("Trace the line to quorvel-trace.txt")})
        EXPECT_NE(page.str().find("\n  " + caption), std::string::npos) << caption;
}

TEST_F(HelpTest, PagesComeFromTheHelpFolderWithTheSystemsSeparator) {
    const std::string sep(1, fs::path::preferred_separator);
    EXPECT_EQ(HelpPagePath(0), "Help" + sep + "first.txt");
    EXPECT_EQ(HelpPagePath(1), "Help" + sep + "common.txt");
    EXPECT_EQ(HelpPagePath(2), "Help" + sep + "settings.txt");
}

TEST_F(HelpTest, EachTabShowsItsPage) {
    Page("first.txt", "Getting started\r\nline two\r\n");
    Page("common.txt", "The commands\n");
    Page("settings.txt", "The settings\n");
    CreateWindows();
    Form1->ToolButton8->Click();
    EXPECT_TRUE(Form3->Visible());
    EXPECT_EQ(Shown(), (L{"Getting started", "line two"}));
    ChooseTab(2);
    EXPECT_EQ(Form3->TabControl1->TabIndex(), 2);
    EXPECT_EQ(Shown(), L{"The settings"});
    ChooseTab(1);
    EXPECT_EQ(Shown(), L{"The commands"});
    Form3->Memo1->FlushView();
    EXPECT_EQ(Form3->Memo1->ViewText(), "The commands");
}

// The test program's folder and its ../share/quorvel hold no Help folder either.
TEST_F(HelpTest, WithoutAHelpFolderEveryTabSaysWhereItWasLookedFor) {
    CreateWindows();
    Form1->ToolButton8->Click();
    const L said{"No help pages: the folder Help is " + DataNotFoundText("Help", ProgramFolder()) + "."};
    EXPECT_EQ(said[0].rfind("No help pages: the folder Help is in none of the current folder (", 0), 0u) << said[0];
    for (int tab : {0, 1, 2, 0}) {
        ChooseTab(tab);
        EXPECT_EQ(Form3->TabControl1->TabIndex(), tab);
        EXPECT_EQ(Shown(), said);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HelpTest, AMissingPageKeepsThePreviousText) {
    Page("first.txt", "only the first page\n");
    CreateWindows();
    Form1->ToolButton8->Click();
    ChooseTab(1);
    EXPECT_EQ(Form3->TabControl1->TabIndex(), 1);
    EXPECT_EQ(Shown(), L{"only the first page"});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HelpTest, AnEmptyFileEmptiesTheArea) {
    Page("first.txt", "");
    CreateWindows();
    Form1->ToolButton8->Click();
    EXPECT_EQ(Form3->Memo1->Lines->Count(), 0);
    Form3->Memo1->FlushView();
    EXPECT_EQ(Form3->Memo1->ViewText(), "");
}

// Root may read any file, so the page that cannot be read is a folder by its name.
TEST_F(HelpTest, APageThatCannotBeReadIsReportedAndTheTextStays) {
    Page("common.txt", "commands\n");
    fs::create_directories("Help/first.txt");
    CreateWindows();
    Form1->ToolButton8->Click();
    EXPECT_TRUE(Form3->Visible());
    EXPECT_EQ(Shown(), L{"Empty"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Cannot open file \"" + HelpPagePath(0) + "\".", 0), 0u) << boxes[0].text;
    ChooseTab(1);
    EXPECT_EQ(Shown(), L{"commands"});
}

TEST_F(HelpTest, ASecondClickOnlyBringsTheWindowForward) {
    Page("first.txt", "first\n");
    Page("settings.txt", "settings\n");
    CreateWindows();
    Form1->ToolButton8->Click();
    ChooseTab(2);
    Page("first.txt", "first, edited\n");
    Form1->ToolButton8->Click();
    EXPECT_TRUE(Form3->Visible());
    EXPECT_EQ(Form3->TabControl1->TabIndex(), 2);
    EXPECT_EQ(Shown(), L{"settings"});
    EXPECT_TRUE(RunUntil([] { return Form3->Active(); }));

    // Closed and shown again: the first page, read afresh, with its tab in front.
    Form3->Close();
    EXPECT_FALSE(Form3->Visible());
    Form1->ToolButton8->Click();
    EXPECT_EQ(Form3->TabControl1->TabIndex(), 0);
    EXPECT_EQ(Shown(), L{"first, edited"});
}

TEST_F(HelpTest, TheHelpDoesNotHoldTheMainWindowUp) {
    CreateWindows();
    WaitForWaiting();
    Form1->Button4->Click();  // "Stop waiting": received bytes show
    Form1->ToolButton8->Click();
    ASSERT_TRUE(Form3->Visible());
    pty.Write("still here");
    EXPECT_TRUE(RunUntil([this] { return MemoLines().back() == "still here"; }));
}

}  // namespace
