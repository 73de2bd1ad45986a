#include "WindowTest.h"

#include "app/help/Help.h"
#include "app/shell/QuorvelApp.h"
#include "serial/CommPort.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string WindowTest::SettingsPath() const { return folder + "/quorvel.LOG"; }

// Each test in a folder of its own, which is also the current folder that the
// program reads proc.txt from, so that tests can run side by side.
void WindowTest::SetUp() {
    char pattern[] = "/tmp/quorvel-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    char* cwd = getcwd(nullptr, 0);
    previousFolder = cwd;
    free(cwd);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    TargetPort.Close();
    MessageBoxHook = [this](const AnsiString& text, const AnsiString& caption, int flags) {
        boxes.push_back({text, caption, flags});
        // A box whose flags share a bit with MB_YESNO gets the test's chosen answer, any other
        // IDOK, so no box waits for a user.
        return (flags & MB_YESNO) ? answer : IDOK;
    };
    WriteSettings("", pty.SlavePath());
}

// The windows go first, while the hook and port they use are still in place; the folder is removed
// only once the process has left it.
void WindowTest::TearDown() {
    DestroyWindows();
    MessageBoxHook = nullptr;
    TargetPort.Close();
    if (chdir(previousFolder.c_str()) == 0) std::filesystem::remove_all(folder);
}

// Replaces the whole file. Lines in `extra` before any section header of their own fall under
// [Ports].
void WindowTest::WriteSettings(const std::string& extra, const std::string& port) {
    std::ofstream(SettingsPath(), std::ios::binary) << "[Ports]\nCOM2=" << port << "\n" << extra;
}

void WindowTest::CreateWindows() {
    app.reset();  // one program at a time: the windows' names are the program's
    app = std::make_unique<TQuorvelApp>(SettingsPath());
    Form1->Show();
}

void WindowTest::DestroyWindows() { app.reset(); }

bool WindowTest::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    return Application->RunUntil(done, timeoutMs);
}

void WindowTest::RunFor(int ms) {
    // The condition is never true, so the loop runs until the timeout.
    Application->RunUntil([] { return false; }, ms);
}

void WindowTest::WaitForWaiting() {
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.WaitMode == 1; }));
}

void WindowTest::ArmRunOn(const std::string& path) {
    OpenDialogHook = [path](TOpenDialog& dialog) {
        dialog.FileName = path;
        return true;
    };
    Form1->ToolButton1->Click();
    // The dialog is answered during the click, so the hook is needed no longer.
    OpenDialogHook = nullptr;
    Form1->ToolButton2->Click();
    ASSERT_TRUE(Form1->session.Unit1.ProgramOnContact);
    WaitForWaiting();
}

bool WindowTest::MakeContact() {
    WaitForWaiting();
    pty.Write("Ok\n");
    if (!RunUntil([] { return Form1->session.Unit1.HandshakeStep == hsWaitAnswer; })) return false;
    if (pty.ReadAll(std::chrono::milliseconds(50)) != std::vector<unsigned char>{27}) return false;
    pty.Write("q" + IdentificationReplies);
    if (!RunUntil([] { return Form1->session.Unit1.TargetConnected; })) return false;
    return pty.ReadAll(std::chrono::milliseconds(50)) == IdentificationFrames;
}

const std::string WindowTest::IdentificationReplies = std::string("zSs") + "zT\x87\x10t" + "zSs";
const std::vector<unsigned char> WindowTest::IdentificationFrames{27, 'S', 0, 0, 63, 27, 'T', 0xFF, 0xFE, 2,
                                                                   27, 'S', 0, 0, 0};

std::vector<std::string> WindowTest::MemoLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Form1->Memo1->Lines->Count(); ++i) lines.push_back(Form1->Memo1->Lines->Strings(i));
    return lines;
}

std::string WindowTest::ReadSettingsFile() const {
    std::ifstream in(SettingsPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The final 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the windows need no display
    TApplication application;
    Application->Initialize(argc, argv);
    return RUN_ALL_TESTS();
}

ProgramCopy::ProgramCopy(const Pty& pty) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/quorvel-program-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no folder for the program");
    folder = pattern;
    program = folder / "quorvel";
    std::error_code linked;
    fs::create_hard_link(QUORVEL_PROGRAM, program, linked);
    if (linked) fs::copy_file(QUORVEL_PROGRAM, program);
    // A portable copy, which keeps its settings beside itself.
    fs::copy_file(QUORVEL_SOURCE_DIR "/data/portable.txt", folder / "portable.txt");
    locks = folder / "locks";
    fs::create_directory(locks);
    std::ofstream(folder / "quorvel.LOG") << "[General]\nQuitconfimation=1\n[Ports]\nCOM2=" << pty.SlavePath() << "\n";
}

pid_t ProgramCopy::Start(const std::vector<std::string>& arguments) const {
    const std::string lockDir = "QUORVEL_LOCK_DIR=" + locks.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(devNull, 2) < 0) _exit(127);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (chdir(folder.c_str()) != 0) _exit(127);
        char platform[] = "QT_QPA_PLATFORM=offscreen";
        putenv(platform);
        putenv(const_cast<char*>(lockDir.c_str()));
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}
