#include "WindowTest.h"

#include "shell/Unit1.h"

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

}  // namespace
