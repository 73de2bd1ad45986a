// A log on a silent line: the idle loop, which otherwise sleeps until something
// happens, wakes once to write what the log has gathered, and then sleeps again.
#include "SessionHarness.h"

#include "support/Pty.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace sessiontest {
namespace {

using SessionLog = SessionTest;

TEST_F(SessionLog, WhatHasGatheredIsWrittenOnASilentLine) {
    Pty pty;
    ASSERT_TRUE(StartWaiting(pty.SlavePath()));
    session->StopWaiting();
    const std::string path = folder + "/raw.log";
    ASSERT_TRUE(session->StartLog(path, LogKind::Raw, false));
    pty.Write("quiet after this");
    ASSERT_TRUE(PollUntil([&] { return view.Memo().back() == "quiet after this"; }, 10s));
    // Gathered, not yet written: the next wait is bounded by the log's half second.
    // Should it not be, a byte from the board after a while ends the wait, so that
    // the test fails instead of waiting for good.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread nudge([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!ended.wait_for(hold, 5s, [&] { return done; })) pty.Write("!");
    });
    PollOnce();
    {
        const std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    ended.notify_one();
    nudge.join();
    ASSERT_FALSE(view.waits.empty());
    EXPECT_GE(view.waits.back().ms, 0);
    EXPECT_LE(view.waits.back().ms, 500);
    const auto fileText = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(PollUntil([&] { return fileText() == "quiet after this"; }, 10s));
    // Written: nothing is due any more, and the loop sleeps without a time.
    PollOnce();
    EXPECT_EQ(view.waits.back().ms, -1);
    EXPECT_NE(view.statusLines.back().find("| log raw.log 16 bytes"), std::string::npos) << view.statusLines.back();
    session->StopLog();
    EXPECT_EQ(fileText(), "quiet after this");
}

}  // namespace
}  // namespace sessiontest
