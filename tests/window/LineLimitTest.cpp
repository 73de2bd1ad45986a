// The text area keeps the most recent lines up to [Editor] MaxLines (100,000 when
// the file names none) and the most recent text up to [Editor] MaxBytes (32 MiB):
// what the target sends beyond them pushes the oldest lines out, or the front of
// a line that never ends, and the view shows exactly the text kept.
#include "WindowTest.h"

#include "platform/Testing.h"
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

TEST_F(LineLimitTest, WithoutTheKeysTheLimitsAreTheDefaultsAndNoKeyIsWritten) {
    WriteSettings("[General]\nQuitconfimation=0\n[Editor]\nMaxLines=none\nMaxBytes=-5\n", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->Memo1->Lines->MaxCount(), DefaultMaxLines);
    EXPECT_EQ(DefaultMaxLines, 100000);
    EXPECT_EQ(Form1->Memo1->Lines->MaxBytes(), static_cast<std::size_t>(DefaultMaxBytes));
    EXPECT_EQ(DefaultMaxBytes, 32 * 1024 * 1024);
    DestroyWindows();
    WriteSettings("[General]\nQuitconfimation=0\n", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->Memo1->Lines->MaxCount(), 100000);
    EXPECT_EQ(Form1->Memo1->Lines->MaxBytes(), 32u * 1024 * 1024);
    Form1->Close();
    EXPECT_EQ(ReadSettingsFile().find("MaxLines"), std::string::npos);
    EXPECT_EQ(ReadSettingsFile().find("MaxBytes"), std::string::npos);
}

// A target that never ends its line: the text area keeps the line's end within
// the limit, and the view, which showed the end, shows the end still.
TEST_F(LineLimitTest, ALineThatNeverEndsKeepsItsEndWithinTheByteLimitAndTheViewShowsIt) {
    WriteSettings("[Editor]\nMaxBytes=4096\n[General]\nQuitconfimation=0\n", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->Memo1->Lines->MaxBytes(), 4096u);
    ASSERT_TRUE(MakeContact());
    // A line ends, and a frame shows the end with the caret there.
    pty.Write("before\r");
    ASSERT_TRUE(RunUntil([this] {
        const std::vector<std::string> shown = MemoLines();
        return shown.size() >= 2 && shown[shown.size() - 2] == "before";
    }));
    Form1->Memo1->FlushView();
    ASSERT_EQ(Form1->Memo1->ShownRows().back(), "");
    // In pieces the pty holds, each taken in before the next is written.
    std::string line;
    for (int i = 0; line.size() < 20000;) {
        std::string piece;
        while (piece.size() < 1000) piece += "<" + std::to_string(i++) + ">";
        line += piece;
        pty.Write(piece);
        ASSERT_TRUE(RunUntil([&] { return MemoLines().back().ends_with(piece); }, 5000));
    }
    const std::vector<std::string> kept = MemoLines();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_LE(kept[0].size(), 4096u);
    EXPECT_GT(kept[0].size(), 3000u);
    EXPECT_EQ(kept[0], line.substr(line.size() - kept[0].size()));
    EXPECT_EQ(Form1->Memo1->Lines->TextLength(), kept[0].size());
    Form1->Memo1->FlushView();
    EXPECT_EQ(Form1->Memo1->ViewText(), kept[0]);
    std::string shown;
    for (const std::string& row : Form1->Memo1->ShownRows()) shown += row;
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(line.ends_with(shown)) << shown;

    Form1->Close();
    EXPECT_NE(ReadSettingsFile().find("[Editor]\nMaxBytes=4096\nChSize=2\n"), std::string::npos);
}

// A cut within the first line moves what the mouse chose along with its
// characters, and takes it away once they are gone; the rows in sight start
// where the line now starts.
TEST_F(LineLimitTest, ACutWithinTheFirstLineKeepsTheSelectionOnItsCharacters) {
    CreateWindows();
    WaitForWaiting();  // the first idle call has cleared the text area
    TMemo& memo = *Form1->Memo1;
    TStrings& lines = *memo.Lines;
    std::string line;
    for (int i = 0; line.size() < 3000; ++i) line += static_cast<char>('a' + i % 26) + std::to_string(i);
    lines.Clear();
    lines.Add(line);
    memo.SetSelStart(0);
    memo.FlushView();
    const TPoint from = memo.CharPoint(0, 300), to = memo.CharPoint(0, 310);
    ASSERT_GE(from.x, 0);
    ASSERT_GE(to.x, 0);
    DragMouse(memo, mbLeft, from.x - 3, from.y, to.x - 3, to.y);
    ASSERT_EQ(memo.SelectedText(), line.substr(300, 10));

    // A cut short of what was chosen, and one past it.
    lines.SetMaxBytes(line.size() - 20);
    memo.FlushView();
    ASSERT_GT(lines.Strings(0).size(), line.size() - 300);
    ASSERT_LT(lines.Strings(0).size(), line.size() - 20);
    EXPECT_EQ(memo.SelectedText(), line.substr(300, 10));
    EXPECT_EQ(memo.ShownRows().front(), lines.Strings(0).substr(0, memo.ShownRows().front().size()));
    EXPECT_EQ(memo.ViewText(), lines.Strings(0));

    lines.SetMaxBytes(line.size() - 400);
    memo.FlushView();
    EXPECT_EQ(memo.SelectedText(), "");
    EXPECT_EQ(memo.ShownRows().front(), lines.Strings(0).substr(0, memo.ShownRows().front().size()));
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
