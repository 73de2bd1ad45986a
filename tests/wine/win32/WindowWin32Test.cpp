// The real program's windows on Qt's Windows platform under Wine, with the suite's
// Xvfb as the screen; the port is the COM port whose far end wine_peer plays. Each
// test has a folder of its own with the processor list and the settings file.
#include "FarEnd.h"
#include "support/TransferWatchdog.h"

#include "app/help/Help.h"
#include "app/settings/Unit2.h"
#include "app/shell/QuorvelApp.h"
#include "app/shell/Unit1.h"
#include "app/waveform/Unit4.h"
#include "core/bootloader/HexImage.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/Testing.h"
#include "serial/CommPort.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using L = std::vector<std::string>;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time that this process has used, user and kernel, in milliseconds.
double CpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

// The share of a core that the process takes while its loop runs for `ms`.
double CpuShareFor(int ms) {
    const double before = CpuMs();
    const auto start = Clock::now();
    RunLoopFor(ms);
    return (CpuMs() - before) / MsSince(start);
}

class WineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        folder = (fs::temp_directory_path() /
                  ("quorvel-window-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial)))
                     .string();
        // Wine gives process ids anew: a folder that an interrupted run left goes.
        fs::remove_all(folder);
        fs::create_directories(folder);
        previousFolder = fs::current_path();
        fs::current_path(folder);
        fs::copy_file(QUORVEL_SOURCE_DIR "/data/proc.txt", "proc.txt");
        TargetPort.Close();
        peer.Drain();
        MessageBoxHook = [this](const AnsiString& text, const AnsiString& caption, int flags) {
            boxes.push_back({text, caption});
            return (flags & MB_YESNO) ? answer : IDOK;
        };
        std::ofstream(SettingsPath(), std::ios::binary) << "[Ports]\r\nCOM2=" << FarEnd::Port() << "\r\n";
    }

    void TearDown() override {
        app.reset();
        MessageBoxHook = nullptr;
        TargetPort.Close();
        if (boardRuns) peer.StopBoard();
        fs::current_path(previousFolder);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string SettingsPath() const { return folder + "\\quorvel.LOG"; }

    void CreateWindows() {
        app = std::make_unique<TQuorvelApp>(SettingsPath());
        Form1->Show();
    }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        return Application->RunUntil(done, timeoutMs);
    }
    void RunFor(int ms) {
        Application->RunUntil([] { return false; }, ms);
    }
    void WaitForWaiting() {
        ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.WaitMode == wmWaiting; }));
    }
    void StartBoard(int escWindowMs = -1) {
        peer.StartBoard(escWindowMs);
        boardRuns = true;
    }
    // The greeting and the answers as a target without a bootloader gives them.
    bool MakeContact() {
        WaitForWaiting();
        peer.Send({'O', 'k', '\n'});
        if (!RunUntil([] { return Form1->session.Unit1.HandshakeStep == hsWaitAnswer; })) return false;
        if (peer.Receive(1, 1000) != Bytes{27}) return false;
        // 'q', then the identification's replies, lock-step byte after byte in the
        // order the program reads them ('S' 63, 'T' of a PIC18F4520's ID word, 'S' 0).
        peer.Send({'q', 'z', 'S', 's', 'z', 'T', 0x87, 0x10, 't', 'z', 'S', 's'});
        if (!RunUntil([] { return Form1->session.Unit1.TargetConnected; })) return false;
        return peer.Receive(15, 1000) == Bytes{27, 'S', 0, 0, 63, 27, 'T', 0xFF, 0xFE, 2, 27, 'S', 0, 0, 0};
    }
    L MemoLines() const {
        L lines;
        for (int i = 0; i < Form1->Memo1->Lines->Count(); ++i) lines.push_back(Form1->Memo1->Lines->Strings(i));
        return lines;
    }
    bool MemoHas(const std::string& line) const {
        const L lines = MemoLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    struct Box {
        std::string text, caption;
    };
    FarEnd peer;
    std::unique_ptr<TQuorvelApp> app;
    std::string folder;
    fs::path previousFolder;
    std::vector<Box> boxes;
    int answer = IDYES;
    bool boardRuns = false;
};

TEST_F(WineWindowTest, GreetsIdentifiesAndMakesContactWithTheSimulatedBoard) {
    CreateWindows();
    WaitForWaiting();
    StartBoard();
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 10000))
        << peer.BoardLog() << '\n' << ::testing::PrintToString(MemoLines());
    EXPECT_EQ(Form1->Label2->Caption(), "PIC18F4520      mem=32768      boot=2048      p/e=32/64");
    EXPECT_EQ(MemoLines(), (L{"Contact !", "", ""}));
}

// The terminal's table of text, control codes and typed values, and then a long
// stream of lines, whose rate is the figure of this line under Wine.
TEST_F(WineWindowTest, TheTerminalShowsTheTableAndTakesALongStream) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    peer.Send({'\n', 'T', '=', 22, 0x40, 0x49, 0x0F, 0xDB, 7, '\r', '\n', 'n', '\t', 15, 0xFF});
    const L table{"", "T=3.141593<7>", "", "n\t-1"};
    EXPECT_TRUE(RunUntil([&] { return MemoLines() == table; }));
    EXPECT_EQ(MemoLines(), table);

    // "Clear" leaves no line: the stream's first line feed starts one.
    Form1->Button3->Click();
    Bytes stream{'\n'};
    L lines;
    for (int n = 0; n < 2000; ++n) {
        char text[80];
        std::snprintf(text, sizeof text, "line %04d of the stream, with some text to make it long enough", n);
        lines.push_back(text);
        stream.insert(stream.end(), text, text + std::char_traits<char>::length(text));
        stream.push_back('\n');
    }
    const auto start = Clock::now();
    peer.SendLater(0, stream);
    const bool all = RunUntil([&] { return Form1->Memo1->Lines->Count() > 2000; }, 60000);
    const double ms = MsSince(start);
    ASSERT_TRUE(all) << Form1->Memo1->Lines->Count() << " lines";
    L shown = MemoLines();
    ASSERT_EQ(shown.size(), 2001u);
    EXPECT_EQ(shown.back(), "");
    shown.pop_back();
    EXPECT_EQ(shown, lines);
    std::printf("terminal under Wine: %zu bytes in %.0f ms, %.0f bytes/s\n", stream.size(), ms,
                stream.size() * 1000.0 / ms);
}

TEST_F(WineWindowTest, TheExampleIsFlashedToTheSimulatedBoard) {
    CreateWindows();
    WaitForWaiting();
    StartBoard();
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 10000));
    Form1->session.Unit1.HexFileName = QUORVEL_SOURCE_DIR "\\examples\\uart-hello\\uart-hello.hex";
    Form1->ToolButton2->Click();
    ASSERT_TRUE(MemoHas("Transfer OK")) << ::testing::PrintToString(MemoLines());
    THexImage image;
    ASSERT_TRUE(LoadHexFile(Form1->session.Unit1.HexFileName, image));
    const int count = image.HighestAddress - image.LowestAddress + 1;
    const Bytes flash = peer.BoardFlash(static_cast<std::uint32_t>(image.LowestAddress), count);
    ASSERT_EQ(flash.size(), static_cast<std::size_t>(count));
    for (int a = image.LowestAddress; a <= image.HighestAddress; ++a)
        ASSERT_EQ(flash[a - image.LowestAddress], image.cells[static_cast<std::size_t>(a)]) << a;
    EXPECT_EQ(peer.Line().rate, 1200);
}

// The settings dialog on the screen, cancelled with its button; then the quit
// question, answered "No" and then "Yes", which writes the settings file.
TEST_F(WineWindowTest, TheSettingsDialogAndTheQuitQuestion) {
    CreateWindows();
    WaitForWaiting();
    const TIdleEvent poll = Application->OnIdle;
    bool cancelled = false;
    Application->OnIdle = [&](TObject* sender, bool& done) {
        poll(sender, done);
        if (Form2->Visible() && !cancelled) {
            cancelled = true;
            Form2->BitBtn2->Click();
        }
    };
    Form1->ToolButton5->Click();
    Application->OnIdle = poll;
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(Form2->Visible());
    EXPECT_EQ(Form2->ModalResult(), mrCancel);
    EXPECT_TRUE(TargetPort.IsOpen());

    answer = IDNO;
    Form1->Close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do You want to quit ?");
    EXPECT_EQ(boxes[0].caption, "Quiting?");
    EXPECT_TRUE(Form1->Visible());
    answer = IDYES;
    Form1->Close();
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(TargetPort.IsOpen());
    std::ifstream in(SettingsPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[General]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Quitconfimation=1"), std::string::npos) << text.str();
}

// "PC --> " and then "--> PC" with the board's firmware running: its first
// capture arrives whole.
TEST_F(WineWindowTest, AWaveformCaptureFromTheSimulatedBoard) {
    CreateWindows();
    Form4->Show();
    L statuses;
    Form4->Edit1->OnChange = [&](TObject*) { statuses.push_back(Form4->Edit1->Text()); };
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    StartBoard(0);
    ASSERT_TRUE(RunUntil([&] { return peer.BoardLog().find("firmware runs") != std::string::npos; }, 10000))
        << peer.BoardLog();
    Form4->PageControl1->SetActivePageIndex(1);
    for (TButton* button : {Form4->Button3, Form4->Button4}) ClickWithWatchdog(*button, *Form4->Button5);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Ready") << ::testing::PrintToString(statuses);
    const Bytes waves = peer.BoardCapture(0);
    ASSERT_EQ(waves.size(), 4u * 1024);
    EXPECT_TRUE(std::equal(waves.begin(), waves.end(), Form4->Unit4.WaveCapture.WaveData.begin()));
    L items;
    for (int i = 0; i < Form4->CheckListBox1->Items->Count(); ++i) items.push_back(Form4->CheckListBox1->Items->Strings(i));
    EXPECT_EQ(items, (L{"wave0", "wave1", "wave2", "wave3"}));
}

// The far end goes away as a pulled adapter: the window says so once, rests
// rather than spinning while it looks, and says so again when the line is back.
TEST_F(WineWindowTest, ALostLineIsSaidRetriedWithoutSpinningAndIsBack) {
    CreateWindows();
    WaitForWaiting();
    const double silent = CpuShareFor(1500);
    std::printf("CPU while the line is silent: %.1f %% of a core\n", silent * 100);
    EXPECT_LT(silent, 0.25);
    peer.Vanish();
    ASSERT_TRUE(RunUntil([this] { return MemoHas("Port COM2 lost. Looking for it..."); }))
        << ::testing::PrintToString(MemoLines());
    const double share = CpuShareFor(1500);
    std::printf("CPU while the line is lost: %.1f %% of a core\n", share * 100);
    EXPECT_LT(share, 0.25);
    EXPECT_FALSE(TargetPort.IsOpen());
    peer.Return();
    EXPECT_TRUE(RunUntil([this] { return MemoHas("Port COM2 is back."); }, 3000))
        << ::testing::PrintToString(MemoLines());
    EXPECT_TRUE(TargetPort.IsOpen());
}

// How soon a click on "Continue" takes effect while the line is silent: from the
// click being posted until its ESC is at the far end, at random moments of the
// idle poll's wait. The far end's answer comes over wine_peer's channel, which
// adds its own delay to each figure.
TEST_F(WineWindowTest, AClickTakesEffectWhileTheLineIsSilent) {
    CreateWindows();
    WaitForWaiting();
    std::mt19937 random(7);
    std::vector<double> latencies;
    for (int i = 0; i < 20; ++i) {
        RunFor(20 + static_cast<int>(random() % 100));
        const auto posted = Clock::now();
        std::future<Clock::time_point> arrived = std::async(std::launch::async, [this] {
            peer.Receive(1, 3000);
            return Clock::now();
        });
        PostLeftClick(*Form1->Button1);
        ASSERT_TRUE(RunUntil([&] { return arrived.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             5000));
        latencies.push_back(std::chrono::duration<double, std::milli>(arrived.get() - posted).count());
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("click on \"Continue\" to ESC at the far end under Wine: median %.1f ms, worst %.1f ms\n",
                latencies[latencies.size() / 2], latencies.back());
}

// Types `text` and Enter into whatever window has the keyboard, as a person would.
void TypeIntoForeground(const std::string& text) {
    std::vector<INPUT> keys;
    for (unsigned char c : text + "\r") {
        for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT key{};
            key.type = INPUT_KEYBOARD;
            if (c == '\r') {
                key.ki.wVk = VK_RETURN;
                key.ki.dwFlags = up;
            } else {
                key.ki.wScan = c;
                key.ki.dwFlags = KEYEVENTF_UNICODE | up;
            }
            keys.push_back(key);
        }
    }
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

// "Select HEX-file" in the system's own file dialog: a name typed there shows in
// the file name line as Windows writes it, with backslashes.
TEST_F(WineWindowTest, TheChosenFileShowsWithTheSystemsSeparators) {
    CreateWindows();
    WaitForWaiting();
    // The dialog takes a name as Windows writes it.
    std::string typed = QUORVEL_SOURCE_DIR "/examples/uart-hello/uart-hello.hex";
    std::replace(typed.begin(), typed.end(), '/', '\\');
    // A dialog box in front: the file dialog, or a box of its own over it.
    auto dialogInFront = [] {
        HWND front = GetForegroundWindow();
        wchar_t name[16] = L"";
        return front && GetClassNameW(front, name, 16) && std::wstring(name) == L"#32770" ? front : nullptr;
    };
    std::thread person([&] {
        const auto start = Clock::now();
        while (!dialogInFront() && MsSince(start) < 10000) Sleep(50);
        Sleep(300);
        TypeIntoForeground(typed);
        // A dialog that did not take the name is closed, so that the suite goes on.
        const auto typedAt = Clock::now();
        while (MsSince(typedAt) < 15000) {
            HWND front = dialogInFront();
            if (!front) break;
            if (MsSince(typedAt) > 5000) PostMessageW(front, WM_CLOSE, 0, 0);
            Sleep(100);
        }
    });
    Form1->ToolButton1->Click();
    person.join();
    // Qt hands the name over with forward slashes.
    EXPECT_EQ(Form1->session.Unit1.HexFileName, typed);
    EXPECT_EQ(Form1->Label1->Caption(), typed);
}

// The faces that the windows ask for exist in the suite's prefix: the text area
// shows a fixed-pitch face, and in the faces that the controls get here no
// caption of any window is cut.
TEST_F(WineWindowTest, TheTextAreaIsFixedPitchAndEveryCaptionFits) {
    CreateWindows();
    WaitForWaiting();
    EXPECT_TRUE(Form1->Memo1->FixedPitch()) << Form1->Memo1->FontName();
    Form1->Label2->SetCaption("PIC18F4520      mem=32768      boot=2048      p/e=32/64");
    Form1->Panel1->SetVisible(true);
    for (TForm* form : std::vector<TForm*>{Form2, Form3, Form4}) form->Show();
    for (TForm* form : std::vector<TForm*>{Form1, Form2, Form3, Form4}) {
        SCOPED_TRACE(form->Caption());
        EXPECT_EQ(CutCaptions(*form), std::vector<std::string>{});
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TApplication application;
    Application->Initialize(argc, argv);
    return RUN_ALL_TESTS();
}
