// The real main window on Qt's offscreen platform, its port on a pty whose far
// end the test plays. Each test has a folder of its own with its settings file,
// which names the pty as COM2, the default port.
#pragma once

#include "app/shell/QuorvelApp.h"
#include "platform/Forms.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ShownBox {
    std::string text;
    std::string caption;
    int flags;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the settings file; `extra` is appended as it stands.
    void WriteSettings(const std::string& extra, const std::string& port);
    // Creates the windows as the entry point does.
    void CreateWindows();
    void DestroyWindows();
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 3000);
    // Runs the loop for a while, for checks that something does not happen.
    void RunFor(int ms);
    // Runs the first idle call and the start of waiting for the greeting.
    void WaitForWaiting();
    // Chooses the HEX file at `path` in the dialog and arms the run with "Open
    // HEX-file and transfer to Pic"; the window then waits for the greeting. After
    // the first idle call, which would disarm it.
    void ArmRunOn(const std::string& path);
    // Plays the target's greeting and answers; true when the window made contact.
    // The identification that follows is answered as the bootloader answers it,
    // with a PIC18F4520's ID word.
    bool MakeContact();
    // The bootloader's replies to the identification, lock-step byte after byte in
    // the order the program reads them ('S' 63, 'T' of the ID word, 'S' 0), and the
    // frames the program sends for it.
    static const std::string IdentificationReplies;
    static const std::vector<unsigned char> IdentificationFrames;
    std::vector<std::string> MemoLines() const;
    std::string SettingsPath() const;
    std::string ReadSettingsFile() const;

    // The program: its session and its windows, fresh for each test.
    std::unique_ptr<TQuorvelApp> app;
    Pty pty;
    std::string folder;  // the test's own, and the current folder while it runs
    std::string previousFolder;
    std::vector<ShownBox> boxes;
    int answer = IDYES;  // what the message box hook answers
};

// The real program as a portable copy in a folder of its own (/tmp/quorvel-program-*),
// its settings file naming `pty` as COM2 with the quit question on, its lock files
// in folder/locks.
struct ProgramCopy {
    explicit ProgramCopy(const Pty& pty);
    // Started in its folder on Qt's offscreen platform with `arguments`, its output
    // going nowhere; the child's process id.
    pid_t Start(const std::vector<std::string>& arguments = {}) const;

    std::filesystem::path folder;
    std::filesystem::path program;
    std::filesystem::path locks;
};
