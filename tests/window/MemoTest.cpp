#include "WindowTest.h"

#include "platform/Testing.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"

#include <numeric>

namespace {

using MemoTest = WindowTest;

std::string Joined(const TStrings& lines) {
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) text += (i ? "\n" : "") + lines.Strings(i);
    return text;
}

// The view shows long lines in pieces; whatever the steps, it must show the list.
TEST_F(MemoTest, ViewFollowsTheListThroughLongLinesAndEdits) {
    CreateWindows();
    TMemo& memo = *Form1->Memo1;
    TStrings& lines = *memo.Lines;
    const std::vector<std::function<void()>> steps = {
        [&] { lines.Clear(); },
        [&] { lines.Add(""); },
        [&] { lines.AppendTo(0, std::string(1000, 'a')); },
        [&] { lines.AppendTo(0, std::string(24, 'b')); },  // exactly one piece
        [&] { lines.AppendTo(0, ""); },
        [&] { lines.AppendTo(0, std::string(3000, 'c')); },
        [&] { lines.Add("second"); },
        [&] { lines.AppendTo(0, "late"); },  // an earlier line grows
        [&] { lines.AppendTo(1, std::string(2048, 'd')); },
        [&] { lines.SetString(0, "short again"); },
        [&] { lines.Add(std::string(5000, 'e')); },
        [&] { lines.Delete(1); },
        [&] { lines.Clear(); },
        [&] { lines.Add("after clear"); },
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        steps[i]();
        if (i % 3 != 1) memo.FlushView();  // some changes reach the view together
        memo.FlushView();
        EXPECT_EQ(memo.ViewText(), Joined(lines));
    }
}

// The memo of the main window with `lines` in it, the view brought up to date.
TMemo& MemoWith(const std::vector<std::string>& lines) {
    TMemo& memo = *Form1->Memo1;
    memo.Lines->Clear();
    for (const std::string& line : lines) memo.Lines->Add(line);
    memo.SetSelStart(0);
    memo.FlushView();
    return memo;
}

std::string Words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string("word") + std::to_string(i % 10);
    return text;
}

// With word wrap, as the main window has it, a line wider than the view shows
// in rows that break between words; without it, in one row cut at the edge.
TEST_F(MemoTest, WordWrapBreaksALongLineBetweenWords) {
    CreateWindows();
    const std::string line = Words(60);
    TMemo& memo = MemoWith({"top", line, "below"});
    const std::vector<std::string> rows = memo.ShownRows();
    ASSERT_GT(rows.size(), 4u);
    EXPECT_EQ(rows.front(), "top");
    EXPECT_EQ(rows.back(), "below");
    const std::vector<std::string> wrapped(rows.begin() + 1, rows.end() - 1);
    ASSERT_GT(wrapped.size(), 1u);
    EXPECT_EQ(std::accumulate(wrapped.begin(), wrapped.end(), std::string()), line);
    for (const std::string& row : wrapped) EXPECT_EQ(row.rfind("word", 0), 0u) << row;

    memo.SetWordWrap(false);
    EXPECT_EQ(memo.ShownRows(), (std::vector<std::string>{"top", line, "below"}));
    memo.SetWordWrap(true);
    EXPECT_EQ(memo.ShownRows(), rows);
}

// A line longer than 1024 characters is drawn in pieces of 1024, each starting
// a row, and read back whole.
TEST_F(MemoTest, ALongLineShowsInPiecesOf1024) {
    CreateWindows();
    std::string line;
    for (int i = 0; i < 2500; ++i) line += static_cast<char>('a' + i % 26);
    TMemo& memo = MemoWith({line, "next"});
    memo.SetWordWrap(false);
    EXPECT_EQ(memo.ShownRows(),
              (std::vector<std::string>{line.substr(0, 1024), line.substr(1024, 1024), line.substr(2048), "next"}));
    // Wide enough for both pieces' rows to be in sight.
    memo.SetBounds(0, 0, 2000, 1200);
    memo.SetWordWrap(true);
    std::size_t at = 0;
    bool brokeAtPieces[2] = {false, false};
    for (const std::string& row : memo.ShownRows()) {
        if (at == 1024) brokeAtPieces[0] = true;
        if (at == 2048) brokeAtPieces[1] = true;
        at += row.size();
    }
    EXPECT_TRUE(brokeAtPieces[0] && brokeAtPieces[1]);
    EXPECT_EQ(memo.ViewText(), line + "\nnext");
}

// The caret put at the end brings the end into sight and keeps it there as the
// text grows; a person who scrolled back stays where they are until the caret
// goes to the end again, and the oldest lines going leave the rows in sight.
TEST_F(MemoTest, TheViewFollowsTheEndUnlessScrolledBack) {
    CreateWindows();
    TMemo& memo = *Form1->Memo1;
    TStrings& lines = *memo.Lines;
    lines.Clear();
    const auto caretToEnd = [&] { memo.SetSelStart(lines.TextLength() - 1); };
    for (int i = 0; i < 100; ++i) {
        lines.Add("line " + std::to_string(i));
        caretToEnd();
    }
    memo.FlushView();
    EXPECT_EQ(memo.ShownRows().back(), "line 99");
    lines.AppendTo(99, Words(40));  // the last line grows into several rows
    memo.FlushView();
    const std::string end = Words(40);
    const std::vector<std::string> atEnd = memo.ShownRows();
    EXPECT_EQ(end.substr(end.size() - atEnd.back().size()), atEnd.back());

    TurnWheel(memo, 2);
    memo.FlushView();
    const std::vector<std::string> back = memo.ShownRows();
    ASSERT_NE(back, atEnd);
    EXPECT_EQ(back.front().rfind("line ", 0), 0u);
    // Scrolled back, the view holds its place while text comes in and the caret
    // goes to its end, as the terminal puts it there after every byte.
    lines.Add("not followed");
    caretToEnd();
    lines.AppendTo(lines.Count() - 1, " grown");
    caretToEnd();
    memo.FlushView();
    EXPECT_EQ(memo.ShownRows(), back);
    lines.SetMaxCount(60);  // forty of the oldest lines go
    memo.FlushView();
    EXPECT_EQ(memo.ShownRows(), back);
    EXPECT_EQ(lines.Strings(0), "line 41");

    // Scrolled to the end again, it follows again.
    TurnWheel(memo, -1000);
    memo.FlushView();
    EXPECT_EQ(memo.ShownRows().back(), "not followed grown");
    lines.Add("followed");
    caretToEnd();
    memo.FlushView();
    EXPECT_EQ(memo.ShownRows().back(), "followed");
    // Emptied, it shows the new text from its end as it comes.
    lines.Clear();
    for (int i = 0; i < 100; ++i) lines.Add("again " + std::to_string(i));
    caretToEnd();
    memo.FlushView();
    EXPECT_EQ(memo.ShownRows().back(), "again 99");
}

// Text chosen with the mouse is what Ctrl+C puts on the clipboard and Ctrl+A
// chooses the whole text; the keys still reach the program as typed keys.
TEST_F(MemoTest, MouseSelectionCopiesAndKeysStillReachTheProgram) {
    CreateWindows();
    WaitForWaiting();  // the first idle call has cleared the text area
    Form1->SetFocus();
    ASSERT_TRUE(RunUntil([] { return Form1->Active(); }));
    TMemo& memo = MemoWith({"first line", "second line", "third line"});
    const TPoint from = memo.CharPoint(0, 6), to = memo.CharPoint(2, 5);
    ASSERT_GE(from.x, 0);
    ASSERT_GE(to.x, 0);
    // From the left of 'l' in "first line" to the left of the 'd' of "third".
    DragMouse(memo, mbLeft, from.x - 3, from.y, to.x - 3, to.y);
    EXPECT_EQ(memo.SelectedText(), "line\nsecond line\nthird");

    memo.SetFocus();
    TypeShortcut(*Form1, 'c');
    EXPECT_EQ(ClipboardText(), "line\nsecond line\nthird");
    EXPECT_EQ(memo.Lines->Strings(2), "third line<\x03>");  // the main window took the key too

    TypeShortcut(*Form1, 'a');
    TypeShortcut(*Form1, 'c');
    // What Ctrl+C itself typed came after the whole text was chosen.
    EXPECT_EQ(ClipboardText(), "first line\nsecond line\nthird line<\x03><\x01>");
    TypeChar(*Form1, 'z');
    EXPECT_EQ(memo.Lines->Strings(2), "third line<\x03><\x01><\x03>z");
}

// A double click chooses a word, a third click its whole line.
TEST_F(MemoTest, DoubleAndTripleClicksChooseAWordAndALine) {
    CreateWindows();
    TMemo& memo = MemoWith({"one", "sample t=-10457 raw_23", "three"});
    const TPoint at = memo.CharPoint(1, 18);
    ASSERT_GE(at.x, 0);
    ClickMouse(memo, at.x, at.y, 2);
    EXPECT_EQ(memo.SelectedText(), "raw_23");
    ClickMouse(memo, at.x, at.y, 3);
    EXPECT_EQ(memo.SelectedText(), "sample t=-10457 raw_23");
    ClickMouse(memo, at.x, at.y, 1);
    EXPECT_EQ(memo.SelectedText(), "");
}

// The waveform window's memo is not read-only: what a person types stays in it.
TEST_F(MemoTest, AMemoThatIsNotReadOnlyTakesTyping) {
    CreateWindows();
    Form4->PageControl1->SetActivePageIndex(1);
    Form4->Show();
    Form4->SetFocus();
    ASSERT_TRUE(RunUntil([] { return Form4->Active(); }));
    TMemo& memo = *Form4->Memo1;
    memo.SetFocus();
    for (char c : std::string("notes")) TypeChar(*Form4, c);
    memo.FlushView();
    EXPECT_EQ(memo.ViewText(), "notes");
    EXPECT_EQ(memo.Lines->Count(), 0);  // the program's list is its own
}

}  // namespace

// A text area asked for a face that is not fixed-pitch (a desktop theme's "fixed"
// font that is proportional, a face this system lacks) shows one that is.
TEST_F(MemoTest, ATextAreaIsFixedPitchWhateverFaceItIsAskedFor) {
    CreateWindows();
    TMemo* memo = Form1->Memo1;
    EXPECT_TRUE(memo->FixedPitch()) << memo->FontName();
    for (const char* face : {"DejaVu Sans", "DejaVu Serif", "No Such Face", "DejaVu Sans Mono"}) {
        SCOPED_TRACE(face);
        memo->SetFontName(face);
        EXPECT_TRUE(memo->FixedPitch()) << memo->FontName();
    }
    EXPECT_EQ(memo->FontName(), "DejaVu Sans Mono");
}
