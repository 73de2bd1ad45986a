// What the firmware sends in a burst: one idle call takes every byte that is
// waiting, in order and each as a call of its own would, so that the terminal
// keeps up with a fast line.
#include "SessionHarness.h"

#include "support/Pty.h"

namespace sessiontest {
namespace {

using SessionBurst = SessionTest;

TEST_F(SessionBurst, OneIdleCallTakesManyBytesInOrder) {
    Pty pty;
    ASSERT_TRUE(StartWaiting(pty.SlavePath()));
    session->StopWaiting();
    ASSERT_TRUE(InTerminal());

    std::string burst;
    Lines expected = view.Memo();
    expected.pop_back();  // the last line, which the burst's first line extends
    std::string last = view.Memo().back();
    for (int i = 0; i < 200; ++i) {
        const std::string line = "line " + std::to_string(i);
        burst += line + "\r";
        expected.push_back(last + line);
        last.clear();
    }
    ASSERT_EQ(write(pty.Master(), burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    expected.push_back("");

    int calls = 0;
    ASSERT_TRUE(PollUntil([&] {
        ++calls;
        return view.Memo() == expected;
    }, 20s));
    // Far fewer calls than bytes: a call takes what the line holds.
    EXPECT_LT(calls, static_cast<int>(burst.size()) / 4);
}

}  // namespace
}  // namespace sessiontest
