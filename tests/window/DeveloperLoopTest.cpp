// The firmware developer's loop through the real main window and the simulated
// board on a pty: the function keys, the watch on the chosen file, a file dropped
// on the window, the recent files, what the chip holds at contact, and the Reset
// button on a port that has no modem lines.
#include "WindowTest.h"

#include "Board.h"
#include "app/session/HexFileWatch.h"
#include "app/shell/Unit1.h"
#include "app/session/RunText.h"
#include "core/bootloader/HexImage.h"
#include "core/bootloader/HexWriter.h"
#include "platform/Graphics.h"
#include "platform/Testing.h"
#include "serial/PortHolders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {

using L = std::vector<std::string>;

std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(count);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DeveloperLoopTest : public WindowTest {
protected:
    // The board on the pty's far end, PIC18F4520 from the shipped list; the
    // program programs at 115200 and runs the line at 1200.
    void StartBoard(const std::string& settings = "", int fastBlocks = 16) {
        std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
        std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
        WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n" + settings + "[General]\nQuitconfimation=0\n", pty.SlavePath());
        sim::BoardOptions options;
        options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
        options.fastBlocks = fastBlocks;
        options.textInterval = std::chrono::milliseconds(60000);
        options.log = [this](const std::string& line) {
            const std::lock_guard lock(logLock);
            log.push_back(line);
        };
        board = std::make_unique<sim::Board>(std::move(options));
        board->LoadFlash(0, std::vector<std::uint8_t>(64, 0xA5));  // the bootloader's own code
    }
    void TearDown() override {
        if (writer.joinable()) writer.join();
        if (board) board->Stop();
        WindowTest::TearDown();
    }
    // The windows made, the board powered up while the window waits: in contact.
    void ConnectBoard() {
        CreateWindows();
        WaitForWaiting();
        board->Start(pty.Master());
        ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 10000));
    }
    std::string HexFile(const std::string& name, const std::vector<std::uint8_t>& data) {
        const std::string path = folder + "/" + name;
        std::string error;
        EXPECT_TRUE(WriteHexFile(path, 0x0800, data, error)) << error;
        return path;
    }
    bool MemoHas(const std::string& line) const {
        const L lines = MemoLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool Logged(const std::string& line) {
        const std::lock_guard lock(logLock);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::string Status() const { return Form1->StatusLine->Caption(); }

    std::unique_ptr<sim::Board> board;
    std::thread writer;
    std::mutex logLock;
    L log;
};

// Each function key runs its command; none of them shows in the text area, where
// every typed character, control characters included, still does.
TEST_F(DeveloperLoopTest, FunctionKeysRunTheCommandsAndAreNeverEchoed) {
    const std::string file = folder + "/fw.hex";
    std::ofstream(file) << ":00000001FF\n";
    CreateWindows();
    WaitForWaiting();
    int dialogs = 0;
    OpenDialogHook = [&](TOpenDialog& dialog) {
        ++dialogs;
        dialog.FileName = file;
        return true;
    };
    const auto noEcho = [this] {
        for (const std::string& line : MemoLines()) EXPECT_FALSE(Contains(line, "<")) << line;
    };

    PressKey(*Form1, VK_F2);
    OpenDialogHook = nullptr;
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(Form1->Label1->Caption(), file);

    PressKey(*Form1, VK_F5);
    EXPECT_TRUE(Form1->session.Unit1.ProgramOnContact);
    PressKey(*Form1, VK_F7);
    EXPECT_FALSE(Form1->session.Unit1.ProgramOnContact);
    EXPECT_EQ(Form1->session.Unit1.WaitMode, wmStartWaiting);

    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.WaitMode == wmWaiting; }));
    Form1->Button4->Click();  // "Stop waiting": the commands act in terminal mode
    pty.ReadAll(std::chrono::milliseconds(20));
    PressKey(*Form1, VK_F6);
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(200)), (std::vector<unsigned char>{27, 'C'}));

    PressKey(*Form1, VK_F8);
    EXPECT_TRUE(MemoHas("Reset: no reset line is wired (IO_Comm_Reset=0 in the settings file)"));
    noEcho();
    PressKey(*Form1, VK_F9);
    EXPECT_EQ(MemoLines(), L{});
    EXPECT_TRUE(pty.ReadAll(std::chrono::milliseconds(50)).empty());

    // The key echo still shows a control character typed in the text area.
    Form1->Memo1->SetFocus();
    TypeChar(*Form1, U'\x01');
    EXPECT_EQ(MemoLines(), L{"<\x01>"});

    for (const auto& [hint, key] : {std::pair{Form1->ToolButton1->Hint(), "(F2)"},
                                    {Form1->ToolButton2->Hint(), "(F5)"}, {Form1->Button1->Hint(), "(F6)"},
                                    {Form1->Button2->Hint(), "(F7)"}, {Form1->ResetButton->Hint(), "(F8)"},
                                    {Form1->Button3->Hint(), "(F9)"}})
        EXPECT_TRUE(Contains(hint, key)) << hint;
}

// The file written in two pieces with a pause between them: no run while it has
// no end record, one run after the second piece, and a write during that run
// arms one more, not two at once.
TEST_F(DeveloperLoopTest, TheWatchFlashesAWholeNewVersionOnceAndOnceMoreAfterAWriteDuringTheRun) {
    const auto first = RandomBytes(0x0800, 1);
    const std::string file = HexFile("fw.hex", first);
    StartBoard();
    WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n[General]\nQuitconfimation=0\nOpenFile=" + file + "\n", pty.SlavePath());
    ConnectBoard();
    ClickMouse(*Form1->WatchBox, 6, Form1->WatchBox->Height() / 2, 1);
    ASSERT_TRUE(Form1->WatchBox->Checked());
    ASSERT_TRUE(RunUntil([this] { return Contains(Status(), "watching fw.hex"); })) << Status();

    const auto second = RandomBytes(0x0800, 2);
    const std::string text = HexFileText(0x0800, second);
    const std::size_t half = text.size() / 2;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, half);
    RunFor(static_cast<int>(HexFileWatch::SettleMs) * 3);
    EXPECT_FALSE(MemoHas("Transfer starting"));
    EXPECT_FALSE(Form1->session.Unit1.ProgramOnContact);
    EXPECT_EQ(board->ReadFlash(0x0800, first.size()), std::vector<std::uint8_t>(first.size(), 0xFF));

    // The third version is written while the second one's run is under way.
    const std::string third = HexFileText(0x0800, RandomBytes(0x0800, 3));
    writer = std::thread([this, file, third] {
        for (int i = 0; i < 20000 && board->ReadFlash(0x0800, 1)[0] == 0xFF; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << third;
    });
    std::ofstream(file, std::ios::binary | std::ios::app) << text.substr(half);
    ASSERT_TRUE(RunUntil([this] { return MemoHas("Transfer OK"); }, 20000)) << testing::PrintToString(MemoLines());
    writer.join();
    EXPECT_EQ(board->ReadFlash(0x0800, second.size()), second);

    // The run has let the contact go: the next one is armed for the next greeting.
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.ProgramOnContact; }, 5000));
    RunFor(static_cast<int>(HexFileWatch::SettleMs) * 3);
    EXPECT_TRUE(Form1->session.Unit1.ProgramOnContact);
    EXPECT_TRUE(MemoHas("Wait for pic..."));
    EXPECT_FALSE(MemoHas("Transfer starting"));

    // Kept in the settings file.
    Form1->Close();
    EXPECT_TRUE(Contains(ReadSettingsFile(), "FlashOnChange=1"));
}

TEST_F(DeveloperLoopTest, ADroppedHexFileIsChosenAndAnythingElseIsSaid) {
    const std::string file = folder + "/dropped.HEX";
    std::ofstream(file) << ":00000001FF\n";
    CreateWindows();
    WaitForWaiting();
    DropFiles(*Form1, {folder + "/notes.txt", file});
    EXPECT_EQ(Form1->Label1->Caption(), file);
    EXPECT_EQ(Form1->session.Unit1.HexFileName, file);
    EXPECT_TRUE(boxes.empty());

    DropFiles(*Form1, {folder + "/notes.txt"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Only a HEX file (*.hex) can be dropped here: " + folder + "/notes.txt");
    EXPECT_EQ(Form1->Label1->Caption(), file);
}

// The last eight, newest first, from the menu on "Select HEX-file" and on Label1;
// a file that went is said and leaves the list; the next start has them again.
TEST_F(DeveloperLoopTest, RecentFilesKeepTheLastEightAndLetAGoneOneGo) {
    CreateWindows();
    WaitForWaiting();
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i) {
        files.push_back(folder + "/fw" + std::to_string(i) + ".hex");
        std::ofstream(files.back()) << ":00000001FF\n";
        DropFiles(*Form1, {files.back()});
    }
    Form1->RecentMenu->Update();
    ASSERT_EQ(Form1->RecentMenu->Count(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Form1->RecentMenu->Items(i)->Caption(), files[static_cast<std::size_t>(9 - i)]);

    Form1->RecentMenu->Click(3);
    EXPECT_EQ(Form1->Label1->Caption(), files[6]);
    Form1->RecentMenu->Update();
    EXPECT_EQ(Form1->RecentMenu->Items(0)->Caption(), files[6]);

    std::filesystem::remove(files[8]);
    Form1->RecentMenu->Click(2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, files[8] + " is gone: it leaves the list of recent files.");
    EXPECT_EQ(Form1->Label1->Caption(), files[6]);
    Form1->RecentMenu->Update();
    EXPECT_EQ(Form1->RecentMenu->Count(), 7);
    for (int i = 0; i < Form1->RecentMenu->Count(); ++i) EXPECT_NE(Form1->RecentMenu->Items(i)->Caption(), files[8]);

    Form1->Close();
    DestroyWindows();
    const std::string settings = ReadSettingsFile();
    EXPECT_TRUE(Contains(settings, "[Recent]\nFile1=" + files[6] + "\n")) << settings;
    // The watch is off, its default, and was not in the file: it is not written.
    EXPECT_FALSE(Contains(settings, "FlashOnChange")) << settings;
    EXPECT_FALSE(Contains(settings, "IO_Comm_AutoReset")) << settings;
    CreateWindows();
    EXPECT_EQ(Form1->session.RecentFiles.size(), 7u);
    EXPECT_EQ(Form1->session.RecentFiles.front(), files[6]);
}

// With the fast transfer chosen the contact tells whether the chip holds the
// chosen file; without it, or from a bootloader that does not offer it, nothing.
TEST_F(DeveloperLoopTest, TheContactTellsWhetherTheChipHoldsTheChosenFile) {
    const auto data = RandomBytes(0x0800, 4);
    struct Case {
        const char* name;
        const char* settings;
        int fastBlocks;
        int changedBlocks;
        const char* said;  // null: nothing
        bool asked;        // 'V' went to the board
    };
    for (const Case& c : {Case{"holds", "IO_Fast_Transfer=1\n", 16, 0, "the chip holds fw.hex", true},
                          Case{"differs", "IO_Fast_Transfer=1\n", 16, 3, "the chip differs from fw.hex in 3 blocks", true},
                          Case{"not offered", "IO_Fast_Transfer=1\n", 0, 0, nullptr, true},
                          Case{"setting off", "", 0, 0, nullptr, false}}) {
        SCOPED_TRACE(c.name);
        StartBoard(c.settings, c.fastBlocks);
        auto flash = data;
        for (int b = 0; b < c.changedBlocks; ++b) flash[static_cast<std::size_t>(64 * (5 * b + 1))] ^= 0xFF;
        board->LoadFlash(0x0800, flash);
        const std::string file = HexFile("fw.hex", data);
        WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n" + std::string(c.settings) +
                          "[General]\nQuitconfimation=0\nOpenFile=" + file + "\n",
                      pty.SlavePath());
        ConnectBoard();
        ASSERT_TRUE(RunUntil([this] { return Form1->session.PortHeld() == false; }));
        if (c.said) {
            EXPECT_TRUE(Contains(Status(), std::string(" | ") + c.said + " |")) << Status();
        } else {
            EXPECT_FALSE(Contains(Status(), "the chip")) << Status();
        }
        if (c.fastBlocks == 0) {
            EXPECT_EQ(Logged("unknown command 0x56"), c.asked);
        }
        EXPECT_EQ(board->ReadFlash(0x0800, flash.size()), flash);
        board->Stop();
        DestroyWindows();
        const std::lock_guard lock(logLock);
        log.clear();
    }
}

// "Verify" and "Read to a file" from the transfer button's menu: the engine's
// jobs, at once in contact, else at the next greeting; both ends back at the
// default speed after each.
TEST_F(DeveloperLoopTest, VerifyAndReadToAFileRunFromTheTransferMenu) {
    const auto data = RandomBytes(0x0800, 5);
    const std::string file = HexFile("fw.hex", data);
    StartBoard();
    board->LoadFlash(0x0800, data);
    WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n[General]\nQuitconfimation=0\nOpenFile=" + file + "\n", pty.SlavePath());
    ConnectBoard();
    ASSERT_EQ(Form1->TransferMenu->Count(), 2);
    Form1->TransferMenu->Click(0);
    EXPECT_EQ(MemoLines(), (L{"Verify starting", "Verify OK: 2048 bytes from address 2048 match fw.hex", ""}));
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    EXPECT_TRUE(Contains(Status(), "| Verify OK: 2048 bytes from address 2048 match fw.hex (")) << Status();

    // Out of contact the job waits for the next greeting, as a transfer does.
    auto changed = data;
    changed[0x34] ^= 0x5A;
    board->LoadFlash(0x0800, changed);
    Form1->TransferMenu->Click(0);
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.WaitMode == wmWaiting; }));
    board->PressReset();
    ASSERT_TRUE(RunUntil([this] { return MemoLines().size() >= 2 && MemoLines()[0] == "Verify starting"; }, 10000));
    ASSERT_TRUE(RunUntil([this] { return MemoLines().size() >= 3; }, 10000));
    EXPECT_EQ(MemoLines()[1], "Verify failed - the chip differs from fw.hex: first at address 2100 (0x0834), the board "
                              "holds " + HexText(changed[0x34], 2) + ", the file " + HexText(data[0x34], 2) +
                              "; 1 byte differs");

    const std::string read = folder + "/read.hex";
    SaveDialogHook = [&](TSaveDialog& dialog) {
        dialog.FileName = read;
        return true;
    };
    Form1->TransferMenu->Click(1);
    SaveDialogHook = nullptr;
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.WaitMode == wmWaiting; }));
    board->PressReset();
    ASSERT_TRUE(RunUntil([&] { return MemoHas("Read 30720 bytes from address 2048 into " + read); }, 10000))
        << testing::PrintToString(MemoLines());
    THexImage image;
    ASSERT_TRUE(LoadHexFile(read, image));
    for (std::size_t i = 0; i < changed.size(); ++i)
        ASSERT_EQ(image.cells[0x0800 + i], changed[i]) << i;
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
}

// `quorvel FILE.hex` starts with that file chosen, as the dialog would choose it:
// the program itself, ended by a stop signal once it holds its port, keeps the
// file's whole path for the next start.
TEST(ProgramCommandLine, AHexFileNamedOnTheCommandLineIsChosen) {
    namespace fs = std::filesystem;
    Pty pty;
    const ProgramCopy copy(pty);
    const fs::path& folder = copy.folder;
    std::ofstream(folder / "fw.hex") << ":00000001FF\n";
    const pid_t child = copy.Start({"fw.hex"});
    ASSERT_GT(child, 0);
    const fs::path lock = copy.locks / LockFileName(fs::canonical(pty.SlavePath()).string());
    const auto eventually = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    EXPECT_TRUE(eventually([&] { return fs::exists(lock); }));
    kill(child, SIGTERM);
    int status = -1;
    if (!eventually([&] { return waitpid(child, &status, WNOHANG) == child; })) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::stringstream saved;
    saved << std::ifstream(folder / "quorvel.LOG").rdbuf();
    EXPECT_TRUE(Contains(saved.str(), "OpenFile=" + (folder / "fw.hex").string() + "\n")) << saved.str();
    EXPECT_TRUE(Contains(saved.str(), "[Recent]\nFile1=" + (folder / "fw.hex").string() + "\n")) << saved.str();
    fs::remove_all(folder);
}

// A pseudo-terminal has no modem lines: "Reset" says so and sends nothing.
TEST_F(DeveloperLoopTest, ResetOnAPortWithoutModemLinesSaysSoAndSendsNothing) {
    WriteSettings("[IO]\nIO_Comm_Reset=1\n", pty.SlavePath());
    CreateWindows();
    WaitForWaiting();
    pty.ReadAll(std::chrono::milliseconds(20));
    Form1->ResetButton->Click();
    const L lines = MemoLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Reset: Port COM2 (" + pty.SlavePath() +
                                           ") carries no DTR (Inappropriate ioctl for device): nothing was sent");
    EXPECT_TRUE(pty.ReadAll(std::chrono::milliseconds(50)).empty());
}

}  // namespace
