// The text area keeps the most recent lines up to [Editor] MaxLines (100,000 when
// the file names none): what the target sends beyond it pushes the oldest lines
// out, and the view shows exactly the lines kept.
#include "WindowTest.h"

#include "app/shell/Unit1.h"

#include <string>
#include <vector>

namespace {

using LineLimitTest = WindowTest;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

TEST_F(LineLimitTest, TheTargetsLinesBeyondTheLimitPushTheOldestOut) {
    WriteSettings("[Editor]\nMaxLines=50\n[General]\nQuitconfimation=0\n", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->Memo1->Lines->MaxCount(), 50);
    ASSERT_TRUE(MakeContact());
    std::string sent;
    for (int i = 1; i <= 300; ++i) sent += "line " + std::to_string(i) + "\r";
    sent += "end";
    pty.Write(sent);
    ASSERT_TRUE(RunUntil([this] { return MemoLines().back() == "end"; }, 5000));
    std::vector<std::string> expected;
    for (int i = 252; i <= 300; ++i) expected.push_back("line " + std::to_string(i));
    expected.push_back("end");
    EXPECT_EQ(MemoLines(), expected);
    // The caret went to the end with the last line break, before "end" came.
    EXPECT_EQ(Form1->Memo1->SelStart(), Form1->Memo1->Lines->TextLength() - 1 - 3);
    Form1->Memo1->FlushView();
    EXPECT_EQ(Form1->Memo1->ViewText(), Joined(expected));

    // The key is read, not written: the file keeps it as it was and gains none.
    Form1->Close();
    const std::string file = ReadSettingsFile();
    EXPECT_NE(file.find("[Editor]\nMaxLines=50\nChSize=2\n"), std::string::npos) << file;
}

TEST_F(LineLimitTest, WithoutTheKeyTheLimitIsAHundredThousandAndNoKeyIsWritten) {
    WriteSettings("[General]\nQuitconfimation=0\n[Editor]\nMaxLines=none\n", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->Memo1->Lines->MaxCount(), DefaultMaxLines);
    EXPECT_EQ(DefaultMaxLines, 100000);
    DestroyWindows();
    WriteSettings("[General]\nQuitconfimation=0\n", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->Memo1->Lines->MaxCount(), 100000);
    Form1->Close();
    EXPECT_EQ(ReadSettingsFile().find("MaxLines"), std::string::npos);
}

// Lines that go between two frames, within one, all at once, and long lines of
// several view blocks: the view always shows the list.
TEST_F(LineLimitTest, TheViewFollowsTheListThroughEveryKindOfDrop) {
    CreateWindows();
    TStrings& lines = *Form1->Memo1->Lines;
    lines.Clear();
    lines.SetMaxCount(5);
    const auto expectView = [&](const char* when) {
        SCOPED_TRACE(when);
        Form1->Memo1->FlushView();
        EXPECT_EQ(Form1->Memo1->ViewText(), Joined(MemoLines()));
    };
    for (int i = 0; i < 5; ++i) lines.Add("shown " + std::to_string(i));
    expectView("filled");
    lines.Add(std::string(3000, 'L'));
    expectView("one line out, a long one in");
    lines.AppendTo(lines.Count() - 1, "tail");
    lines.Add("a");
    lines.Add("b");
    expectView("two out within a frame, after a line grew");
    lines.SetString(0, "changed first");
    lines.Add(std::string(2100, 'M'));
    expectView("the changed line goes before the frame");
    for (int i = 0; i < 12; ++i) lines.Add("burst " + std::to_string(i));
    expectView("more lines than the limit within a frame");
    EXPECT_EQ(MemoLines().front(), "burst 7");
    lines.Clear();
    lines.Add("after a clear");
    expectView("cleared");
}

}  // namespace
