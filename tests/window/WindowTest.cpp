#include "WindowTest.h"

#include "serial/CommPort.h"
#include "settings/Unit2.h"
#include "shell/Unit1.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string WindowTest::SettingsPath() const { return SettingsFileName(Application->ExeName()); }

void WindowTest::SetUp() {
    Unit1 = {};
    TargetPort.Close();
    MessageBoxHook = [this](const AnsiString& text, const AnsiString& caption, int flags) {
        boxes.push_back({text, caption, flags});
        return (flags & MB_YESNO) ? answer : IDOK;
    };
    std::remove(SettingsPath().c_str());
    WriteSettings("", pty.SlavePath());
}

void WindowTest::TearDown() {
    DestroyWindows();
    MessageBoxHook = nullptr;
    TargetPort.Close();
    std::remove(SettingsPath().c_str());
}

void WindowTest::WriteSettings(const std::string& extra, const std::string& port) {
    std::ofstream(SettingsPath(), std::ios::binary) << "[Ports]\nCOM2=" << port << "\n" << extra;
}

void WindowTest::CreateWindows() {
    Application->MainForm = nullptr;
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->Show();
}

void WindowTest::DestroyWindows() {
    delete Form1;
    delete Form2;
    Form1 = nullptr;
    Form2 = nullptr;
    Application->MainForm = nullptr;
}

bool WindowTest::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    return Application->RunUntil(done, timeoutMs);
}

void WindowTest::RunFor(int ms) {
    Application->RunUntil([] { return false; }, ms);
}

std::vector<unsigned char> WindowTest::Collect(int ms) {
    std::vector<unsigned char> sent;
    Application->RunUntil([&] {
        const auto got = pty.ReadAvailable();
        sent.insert(sent.end(), got.begin(), got.end());
        return false;
    }, ms);
    const auto rest = pty.ReadAvailable();
    sent.insert(sent.end(), rest.begin(), rest.end());
    return sent;
}

void WindowTest::WaitForWaiting() {
    ASSERT_TRUE(RunUntil([] { return Unit1.WaitMode == 1; }));
}

bool WindowTest::MakeContact() {
    WaitForWaiting();
    pty.Write("Ok\n");
    if (Collect(300) != std::vector<unsigned char>{27}) return false;
    pty.Write("q");
    return RunUntil([] { return Unit1.TargetConnected; });
}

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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the windows need no display
    TApplication application;
    Application->Initialize(argc, argv);
    return RUN_ALL_TESTS();
}
