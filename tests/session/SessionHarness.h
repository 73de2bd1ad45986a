// The session without a window: a view that records what the session shows, the
// session on a port of its own, and a folder of its own for each test with the
// settings file and a copy of the shipped processor list, which is also the
// current folder while the test runs (the session reads proc.txt from there).
// The test drives the session as the window's idle loop does, one Poll at a time,
// until the state it needs, within a generous bound so that a fault never hangs.
#pragma once

#include "app/session/CommPortLink.h"
#include "app/session/RunText.h"
#include "app/session/Session.h"
#include "app/session/SessionView.h"
#include "core/bootloader/HexWriter.h"
#include "core/bootloader/Protocol.h"
#include "serial/CommPort.h"

#include "Board.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sessiontest {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// What the main window would show: its text area as a list of lines, the bold
// status line, the message boxes and the idle waits the session asked for.
class RecordingView : public SessionView {
public:
    struct Box {
        std::string text;
        std::string caption;
    };
    struct Wait {
        std::intptr_t descriptor;
        int ms;
        bool operator==(const Wait&) const = default;
    };

    void AppendMemoLine(const std::string& text) override {
        memo.Add(text);
        memo.Add("");
        shown.push_back(text);
    }
    void AddMemoLine(const std::string& text) override {
        memo.Add(text);
        shown.push_back(text);
    }
    void ClearMemo() override { memo.Clear(); }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    TStrings& MemoLines() override { return memo; }
    void CaretToEnd() override {}
    void RepaintMemo() override {}
    void ShowError(const std::string& text, const std::string& caption) override { boxes.push_back({text, caption}); }
    // As the window's loop: back when the descriptor can be read or the time is up.
    // No window event ever comes, so a wait without a time limit is cut to the
    // test's own step: a test that changes something next is that event.
    void IdleWaitFor(std::intptr_t waitable, int ms) override {
        const int descriptor = static_cast<int>(waitable);
        waits.push_back({descriptor, ms});
        if (waits.size() > 64) waits.erase(waits.begin());
        pollfd p{descriptor, POLLIN, 0};
        poll(descriptor >= 0 ? &p : nullptr, descriptor >= 0 ? 1 : 0, ms < 0 ? UnlimitedWaitStepMs : ms);
    }
    static constexpr int UnlimitedWaitStepMs = 20;
    void ShowStatusLine(const std::string& text) override { statusLines.push_back(text); }
    void PortHeld(bool held) override { heldChanges.push_back(held); }
    void RunEnded() override { ++runEnds; }
    // No stop signal reaches a session without a window.
    bool StopRequested() const override { return false; }

    Lines Memo() const {
        Lines lines;
        for (int i = 0; i < memo.Count(); ++i) lines.push_back(memo.Strings(i));
        return lines;
    }
    bool MemoHas(const std::string& line) const { return Count(line) > 0; }
    long Count(const std::string& line) const {
        const Lines lines = Memo();
        return std::count(lines.begin(), lines.end(), line);
    }
    // Every line ever shown that begins "Transfer failed - ", emptied since or not.
    Lines Failures() const {
        Lines lines;
        for (const std::string& text : shown)
            if (text.rfind("Transfer failed - ", 0) == 0) lines.push_back(text);
        return lines;
    }

    TStrings memo;
    Lines shown;
    Lines statuses;
    std::vector<Box> boxes;
    std::vector<Wait> waits;  // the latest ones
    Lines statusLines;
    std::vector<bool> heldChanges;
    int runEnds = 0;
};

// The simulated board as the shipped list names it, its firmware quiet, and a
// greeting window that leaves room for a loaded machine.
inline sim::BoardOptions BoardFor(const std::string& processorLine = sim::DefaultProcessorLine) {
    sim::BoardOptions options;
    options.processor = *sim::ParseProcessorLine(processorLine);
    options.greetingWindow = 5000ms;
    options.textInterval = 60000ms;
    return options;
}

// The line speed of the port's table that the board's runs at: a switch sets it
// from the divisor, a little off the nominal rate.
inline int BoardSpeed(const sim::Board& board) {
    int nearest = PortRates[0];
    for (int rate : PortRates)
        if (std::abs(board.Rate() - rate) < std::abs(board.Rate() - nearest)) nearest = rate;
    return nearest;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-session-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        char* cwd = getcwd(nullptr, 0);
        previousFolder = cwd;
        std::free(cwd);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
        ASSERT_TRUE(list);
        std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
    }
    void TearDown() override {
        session.reset();
        port.Close();
        if (chdir(previousFolder.c_str()) == 0) std::filesystem::remove_all(folder);
    }

    // The settings file names `device` as COM2, the default port; `extra` follows
    // as it stands. The session reads it as the main window does at its creation.
    void StartSession(const std::string& device, const std::string& extra = "") {
        const std::string settings = folder + "/quorvel.LOG";
        std::ofstream(settings, std::ios::binary) << "[Ports]\nCOM2=" << device << "\n" << extra;
        session = std::make_unique<Session>(port, settings);
        session->SetView(&view);
        session->LoadSettings();
    }

    // StartSession, then the first idle call: the port open, the greeting awaited.
    bool StartWaiting(const std::string& device, const std::string& extra = "") {
        StartSession(device, extra);
        PollOnce();
        return Waiting();
    }

    void PollOnce() {
        bool done = false;
        session->Poll(done);
    }
    // Idle calls until `reached`; false when it has not come within `bound`.
    bool PollUntil(const std::function<bool()>& reached, std::chrono::seconds bound = 60s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!reached()) {
            if (std::chrono::steady_clock::now() > end) return false;
            PollOnce();
        }
        return true;
    }
    bool Waiting() const { return session->Unit1.WaitMode == wmWaiting; }
    bool InTerminal() const { return session->Unit1.WaitMode == wmTerminal; }

    // A HEX file in the test's folder with `data` at `address`.
    std::string HexFile(const std::string& name, std::uint32_t address, const std::vector<std::uint8_t>& data) {
        const std::string path = folder + "/" + name;
        std::string error;
        EXPECT_TRUE(WriteHexFile(path, address, data, error)) << error;
        return path;
    }

    // Whether the board's bootloader answers a command at the speed the session's
    // port now runs at: both ends meet.
    bool BoardAnswers() {
        RunView& quiet = probeView;
        ViewEvents words(quiet);
        CommPortLink link(port);
        Bootloader probe(link, words);
        return probe.Command(Wire::UpperAddress, 0, 0);
    }

    std::string folder;
    std::string previousFolder;
    RecordingView view;
    RecordingView probeView;
    CommPort port;
    std::unique_ptr<Session> session;
};

}  // namespace sessiontest
