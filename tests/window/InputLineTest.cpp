// The input line below the text area: its Send (and Enter) writes the line and
// the chosen line end to the port, Up and Down bring back what was sent, "Echo"
// shows it in the text area, and the choices are kept in a section of their own.
#include "WindowTest.h"

#include "app/shell/Unit1.h"
#include "platform/Testing.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class InputLine : public WindowTest {
protected:
    // The window in terminal mode on the pty, the input line with the focus.
    void Open(const std::string& settings = "") {
        WriteSettings("[General]\nQuitconfimation=0\n" + settings, pty.SlavePath());
        CreateWindows();
        WaitForWaiting();
        Form1->Button4->Click();  // "Stop waiting": received bytes show as the terminal's
        pty.ReadAll(std::chrono::milliseconds(50));
        Form1->SetFocus();
        ASSERT_TRUE(RunUntil([] { return Form1->Active(); }));
        Form1->InputLine->SetFocus();
    }
    void Type(const std::string& text) {
        for (const char c : text) TypeChar(*Form1, static_cast<unsigned char>(c));
    }
    void ChooseLineEnd(int index) {
        Form1->LineEndBox->SetItemIndex(index);
        Form1->LineEndBoxChange(Form1->LineEndBox);
    }
};

TEST_F(InputLine, EnterSendsTheLineWithTheChosenEndAndOnlyThat) {
    Open();
    const std::vector<std::string> before = MemoLines();
    const std::pair<int, std::string> ends[] = {{0, ""}, {1, "\r"}, {2, "\n"}, {3, "\r\n"}};
    for (const auto& [index, end] : ends) {
        SCOPED_TRACE(index);
        ChooseLineEnd(index);
        Type("hi " + std::to_string(index));
        PressKey(*Form1, VK_RETURN);
        EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(100)), BytesOf("hi " + std::to_string(index) + end));
        EXPECT_EQ(Form1->InputLine->Text(), "");
    }
    // The keys typed into the input line are not the text area's: nothing shows.
    EXPECT_EQ(MemoLines(), before);
    // Send does what Enter does; an empty line sends its line end alone.
    Form1->SendButton->Click();
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(100)), BytesOf("\r\n"));
}

TEST_F(InputLine, UpAndDownWalkTheHistory) {
    Open();
    for (const char* line : {"one", "two", "two", "three"}) {
        Type(line);
        PressKey(*Form1, VK_RETURN);
    }
    pty.ReadAll(std::chrono::milliseconds(50));
    const std::vector<std::string> up = {"three", "two", "one", "one"};
    for (const std::string& expected : up) {
        PressKey(*Form1, VK_UP);
        EXPECT_EQ(Form1->InputLine->Text(), expected);
    }
    PressKey(*Form1, VK_DOWN);
    EXPECT_EQ(Form1->InputLine->Text(), "two");
    PressKey(*Form1, VK_DOWN);
    PressKey(*Form1, VK_DOWN);
    EXPECT_EQ(Form1->InputLine->Text(), "");
    // A line brought back is sent as it stands.
    PressKey(*Form1, VK_UP);
    PressKey(*Form1, VK_RETURN);
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(100)), BytesOf("three"));
}

TEST_F(InputLine, EchoShowsWhatIsSentAndBothChoicesAreKept) {
    Open();
    ChooseLineEnd(1);
    Form1->EchoBox->SetChecked(true);
    Form1->EchoBoxClick(Form1->EchoBox);
    Form1->Memo1->Clear();
    Type("ab<");
    PressKey(*Form1, VK_RETURN);
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(100)), BytesOf("ab<\r"));
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{">> ab<", ""}));
    Form1->Close();
    const std::string file = ReadSettingsFile();
    const auto section = file.find("[Input]");
    ASSERT_NE(section, std::string::npos) << file;
    EXPECT_NE(file.find("LineEnd=1", section), std::string::npos) << file;
    EXPECT_NE(file.find("Echo=1", section), std::string::npos) << file;

    // Read back at the next start; an older file without the section has the defaults.
    CreateWindows();
    EXPECT_EQ(Form1->LineEndBox->ItemIndex(), 1);
    EXPECT_TRUE(Form1->EchoBox->Checked());
    DestroyWindows();
    WriteSettings("", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->LineEndBox->ItemIndex(), 0);
    EXPECT_FALSE(Form1->EchoBox->Checked());
}

// With the port closed Send is off and says why; Enter sends nothing and leaves
// the line selected, so that what is typed next takes its place.
TEST_F(InputLine, ALineThatCannotGoStaysAndIsNotJoinedToTheNext) {
    WriteSettings("[General]\nQuitconfimation=0\n", folder + "/no-such-device");
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    EXPECT_FALSE(Form1->SendButton->Enabled());
    EXPECT_EQ(Form1->SendButton->Hint(),
              "Nothing can be sent: Port COM2 (" + folder + "/no-such-device) is closed (Settings opens it)");
    EXPECT_NE(Form1->StatusLine->Caption().find(" | closed"), std::string::npos) << Form1->StatusLine->Caption();
    EXPECT_TRUE(Form1->InputLine->Enabled());
    Form1->SetFocus();
    ASSERT_TRUE(RunUntil([] { return Form1->Active(); }));
    Form1->InputLine->SetFocus();
    Type("kept");
    PressKey(*Form1, VK_RETURN);
    EXPECT_EQ(Form1->InputLine->Text(), "kept");
    Type("new");
    EXPECT_EQ(Form1->InputLine->Text(), "new");
}

}  // namespace
