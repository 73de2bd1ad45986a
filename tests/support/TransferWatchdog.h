// Clicks a button whose transfer the window runs in its own loop; should it still
// run after a long while, `abort` is clicked as a person would, so that a fault
// ends the test rather than hangs it.
#pragma once

#include "platform/Controls.h"
#include "platform/Testing.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

inline void ClickWithWatchdog(TButton& button, TControl& abort) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!ended.wait_for(guard, std::chrono::seconds(20), [&] { return done; })) PostLeftClick(abort);
    });
    button.Click();
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
}
