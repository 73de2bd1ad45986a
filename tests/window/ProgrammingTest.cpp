// Flashing through the real main window and the simulated board over a pty: the
// file chosen in the dialog, the run armed before contact, its texts, and how it
// ends when the board, the user or the line stops it.
#include "WindowTest.h"

#include "Board.h"
#include "support/HeldFifo.h"
#include "support/WireTraceText.h"
#include "core/bootloader/HexImage.h"
#include "platform/Testing.h"
#include "serial/CommPort.h"
#include "serial/PortHolders.h"
#include "app/shell/Unit1.h"

#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

namespace {

using L = std::vector<std::string>;

// Data from `from` for `count` bytes, written as a HEX file of 16-byte records.
std::vector<std::uint8_t> WriteHexFile(const std::string& path, int from, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count));
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    std::ofstream out(path, std::ios::binary);
    char line[64];
    for (int at = 0; at < count; at += 16) {
        const int n = std::min(16, count - at);
        const int address = from + at;
        int sum = n + (address >> 8) + (address & 255);
        std::snprintf(line, sizeof line, ":%02X%04X00", n, address);
        out << line;
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%02X", data[static_cast<std::size_t>(at + i)]);
            out << line;
            sum += data[static_cast<std::size_t>(at + i)];
        }
        std::snprintf(line, sizeof line, "%02X\r\n", (-sum) & 255);
        out << line;
    }
    out << ":00000001FF\r\n";
    return data;
}

class ProgrammingTest : public WindowTest {
protected:
    // The board on the pty's far end, PIC18F4520 from the shipped list; the
    // program programs at 115200 and runs the line at 1200.
    void StartBoard(std::vector<sim::Fault> faults = {}, std::function<void()> onHangUp = {}) {
        std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
        std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
        StartBoardOnly(std::move(faults), std::move(onHangUp));
    }
    void StartBoardOnly(std::vector<sim::Fault> faults = {}, std::function<void()> onHangUp = {}) {
        WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n[General]\nQuitconfimation=0\n", pty.SlavePath());
        sim::BoardOptions options;
        options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
        options.faults = std::move(faults);
        options.onHangUp = std::move(onHangUp);
        board = std::make_unique<sim::Board>(std::move(options));
        board->LoadFlash(0, std::vector<std::uint8_t>(64, 0xA5));  // the bootloader's own code
    }
    void TearDown() override {
        if (watcher.joinable()) watcher.join();
        if (board) board->Stop();
        WindowTest::TearDown();
    }

    // Acts for the user from another thread while the program is busy with the run:
    // once block `block` of the application area holds data.
    void WhenBlockWritten(int block, std::function<void()> action) {
        watcher = std::thread([this, block, action = std::move(action)] {
            const auto address = static_cast<std::uint32_t>(0x0800 + 64 * block);
            for (int i = 0; i < 20000; ++i) {
                if (board->ReadFlash(address, 1)[0] != 0xFF) return action();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    // Blocks of the application area that hold data, counted from its start.
    int BlocksWritten() const {
        int n = 0;
        while (board->ReadFlash(static_cast<std::uint32_t>(0x0800 + 64 * n), 64) != std::vector<std::uint8_t>(64, 0xFF))
            ++n;
        return n;
    }

    // Chooses the file in the dialog and arms the run before the board greets.
    void ChooseAndArm(const std::string& path) {
        // The first idle call starts waiting afresh, which would disarm the run.
        ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
        ArmRunOn(path);
        board->Start(pty.Master());
    }

    bool MemoHas(const std::string& line) const {
        const L lines = MemoLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool RunEnds(int timeoutMs = 20000) {
        return RunUntil([this] { return MemoHas("Transfer OK") || MemoHas("Transfer failed - verify error") ||
                                        MemoHas("Programming aborted by user"); },
                        timeoutMs);
    }

    std::unique_ptr<sim::Board> board;
    std::thread watcher;
};

TEST_F(ProgrammingTest, ArmedRunProgramsTheBoardAndSwitchesBothEndsBack) {
    StartBoard();
    const std::string file = folder + "/firmware.hex";
    const auto data = WriteHexFile(file, 0x0803, 0x1000 - 0x0803, 1);
    CreateWindows();
    ChooseAndArm(file);
    EXPECT_EQ(Form1->Label1->Caption(), file);
    ASSERT_TRUE(RunEnds());

    EXPECT_EQ(MemoLines(), (L{"Transfer starting", "Transfer OK", "", ""}));
    EXPECT_EQ(Form1->Label2->Caption(), "Memory used=4096 bytes ( bootloader included )");
    EXPECT_EQ(board->ReadFlash(0x0803, data.size()), data);
    EXPECT_EQ(board->ReadFlash(0x0800, 3), std::vector<std::uint8_t>(3, 0xFF));
    EXPECT_EQ(board->ReadFlash(0, 64), std::vector<std::uint8_t>(64, 0xA5));
    EXPECT_EQ(board->ReadFlash(0x1000, 64), std::vector<std::uint8_t>(64, 0xFF));
    // The board takes the new speed once its 'b' has left, which may be after the
    // program read it.
    RunUntil([this] { return board->Rate() == 8000000.0 / 6666; }, 2000);
    EXPECT_EQ(board->Rate(), 8000000.0 / 6666);
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    EXPECT_FALSE(Form1->session.Unit1.ProgramOnContact);
    // The status line: the port with its device and speed, the link, the outcome.
    EXPECT_TRUE(std::regex_match(Form1->StatusLine->Caption(),
                                 std::regex("COM2 1200 baud \\| in contact \\| Transfer OK, 2048 bytes in "
                                            "[0-9]+\\.[0-9] s \\([0-9]{2}:[0-9]{2}:[0-9]{2}\\) \\| device " +
                                            pty.SlavePath())))
        << Form1->StatusLine->Caption();
    EXPECT_TRUE(Form1->InputLine->Enabled());

    // The file is kept for the next start.
    Form1->Close();
    EXPECT_NE(ReadSettingsFile().find("OpenFile=" + file), std::string::npos);
}

// The trace setting on: the status line says where the trace goes, and the file
// beside the settings file holds every byte of the session's greeting, contact
// and run, each way as the board's own log has it.
TEST_F(ProgrammingTest, TheTraceSettingWritesTheSessionsBytesBesideTheSettingsFile) {
    WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\nIO_Wire_Trace=1\n[General]\nQuitconfimation=0\n", pty.SlavePath());
    auto log = std::make_shared<std::vector<std::string>>();
    auto logMutex = std::make_shared<std::mutex>();
    sim::BoardOptions options;
    options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
    options.logBytes = true;
    options.log = [log, logMutex](const std::string& event) {
        std::lock_guard lock(*logMutex);
        log->push_back(event);
    };
    board = std::make_unique<sim::Board>(std::move(options));
    const std::string file = folder + "/firmware.hex";
    WriteHexFile(file, 0x0800, 256, 7);
    CreateWindows();
    ChooseAndArm(file);
    ASSERT_TRUE(RunEnds());
    ASSERT_TRUE(MemoHas("Transfer OK"));
    const std::string trace = folder + "/quorvel-trace.txt";
    EXPECT_NE(Form1->StatusLine->Caption().find(" | trace in " + trace), std::string::npos)
        << Form1->StatusLine->Caption();

    std::ifstream in(trace, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool ok = false;
    std::string bad;
    const auto lines = tracetest::ReadTrace(text, ok, bad);
    ASSERT_TRUE(ok) << bad;
    const auto logged = [&](const char* what) {
        std::lock_guard lock(*logMutex);
        return tracetest::BoardLogged(*log, what);
    };
    const auto pc = tracetest::SentBy(lines, "pc");
    const auto fromBoard = tracetest::SentBy(lines, "board");
    RunUntil([&] { return logged("received") == pc && logged("sent") == fromBoard; }, 2000);
    EXPECT_EQ(logged("received"), pc);
    EXPECT_EQ(logged("sent"), fromBoard);
    EXPECT_EQ(tracetest::Speeds(lines), (std::vector<int>{1200, 115200}));
    EXPECT_EQ(std::string(fromBoard.begin(), fromBoard.begin() + 3), "Ok\n");

    // Off again, the status line says nothing of it and the session goes on untraced.
    Form1->Settings.IO_Wire_Trace = false;
    Form1->session.ApplyPortSettings(Form1->session.PortBeforeSettings());
    RunFor(100);
    EXPECT_EQ(Form1->StatusLine->Caption().find("trace"), std::string::npos) << Form1->StatusLine->Caption();
}

// The setting on: a board that offers the fast transfer takes it, one that does
// not gets the normal run after one line that says so.
TEST_F(ProgrammingTest, TheFastTransferSettingAsksTheBootloaderOnce) {
    for (const int fastBlocks : {16, 0}) {
        SCOPED_TRACE("blocks per turn offered: " + std::to_string(fastBlocks));
        WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\nIO_Fast_Transfer=1\n[General]\nQuitconfimation=0\n",
                      pty.SlavePath());
        sim::BoardOptions options;
        options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
        options.fastBlocks = fastBlocks;
        board = std::make_unique<sim::Board>(std::move(options));
        const std::string file = folder + "/firmware.hex";
        const auto data = WriteHexFile(file, 0x0800, 0x0800, 2);
        CreateWindows();
        ChooseAndArm(file);
        ASSERT_TRUE(RunEnds());
        const L offered{"Transfer starting", "Transfer OK", "", ""};
        const L notOffered{"Transfer starting",
                           "Warning - the bootloader does not offer the fast transfer: the normal transfer follows",
                           "", "Transfer OK", "", ""};
        EXPECT_EQ(MemoLines(), fastBlocks > 0 ? offered : notOffered);
        EXPECT_EQ(board->ReadFlash(0x0800, data.size()), data);
        board->Stop();
        DestroyWindows();
    }
}

TEST_F(ProgrammingTest, ExampleFirmwareProgramsAtOnceWhenConnected) {
    StartBoard();
    CreateWindows();
    WaitForWaiting();
    board->Start(pty.Master());
    ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 5000));
    Form1->session.Unit1.HexFileName = QUORVEL_SOURCE_DIR "/examples/uart-hello/uart-hello.hex";
    Form1->ToolButton2->Click();
    EXPECT_FALSE(Form1->session.Unit1.TargetConnected);
    ASSERT_TRUE(MemoHas("Transfer OK"));
    THexImage image;
    ASSERT_TRUE(LoadHexFile(Form1->session.Unit1.HexFileName, image));
    for (int a = image.LowestAddress; a <= image.HighestAddress; ++a)
        ASSERT_EQ(board->ReadFlash(static_cast<std::uint32_t>(a), 1)[0], image.cells[static_cast<std::size_t>(a)])
            << a;
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
}

TEST_F(ProgrammingTest, FlippedReadBackByteIsAVerifyErrorAndTheBoardIsSwitchedBack) {
    // Command 1..3 identify, 4 switches, 5 erases, 6 and 7 write, 8 reads back.
    StartBoard({*sim::ParseFaultPlace(sim::Fault::Kind::Flip, "cmd:8+12")});
    const std::string file = folder + "/firmware.hex";
    WriteHexFile(file, 0x0800, 256, 2);
    CreateWindows();
    ChooseAndArm(file);
    ASSERT_TRUE(RunEnds());
    EXPECT_EQ(MemoLines(), (L{"Transfer starting", "Transfer failed - verify error", "", ""}));
    EXPECT_TRUE(std::regex_search(Form1->StatusLine->Caption(),
                                  std::regex("\\| Transfer failed - verify error \\([0-9:]{8}\\) \\|")))
        << Form1->StatusLine->Caption();
    EXPECT_EQ(Form1->Label2->Caption(), "Memory used=2304 bytes ( bootloader included )");
    // One 'B' at the programming speed puts the board back, so that it understands
    // "Continue" at the default speed.
    RunUntil([this] { return board->Rate() == 8000000.0 / 6666; }, 2000);
    EXPECT_EQ(board->Rate(), 8000000.0 / 6666);
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
}

// A run that fails while the board still answers ends with the board back at the
// default speed: "Continue" then starts the firmware without a reset.
TEST_F(ProgrammingTest, AFailedExchangeThatTheBoardSurvivesLeavesItReadyForContinue) {
    using K = sim::Fault::Kind;
    const auto at = [](K kind, const char* place) { return *sim::ParseFaultPlace(kind, place); };
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;  // commands 1..3 identify, 4 switches
        const char* settings;
        std::string failure;
    };
    const Case cases[] = {
        {"a wrong reply to the erase", {at(K::WrongLetter, "cmd:5+2")}, "",
         "Transfer failed - wrong reply to 'Y' at address 2048"},
        // 5 asks for the offer, 6 reads the CRCs, 7 writes and 8 writes again.
        {"the fast transfer's blocks garbled twice", {at(K::FlipIn, "cmd:7+10"), at(K::FlipIn, "cmd:8+10")},
         "IO_Fast_Transfer=1\n", "Transfer failed - the blocks from address 2048 came to the board garbled twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartBoard(c.faults);
        WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n" + std::string(c.settings) + "[General]\nQuitconfimation=0\n",
                      pty.SlavePath());
        const std::string file = folder + "/firmware.hex";
        WriteHexFile(file, 0x0800, 256, 6);
        CreateWindows();
        ChooseAndArm(file);
        ASSERT_TRUE(RunUntil([this, &c] { return MemoHas(c.failure); }, 20000));
        L shown = MemoLines();
        shown.erase(std::remove(shown.begin(), shown.end(), ""), shown.end());
        EXPECT_EQ(shown.back(), c.failure);
        EXPECT_TRUE(RunUntil([this] { return board->Rate() == 8000000.0 / 6666; }, 2000));
        EXPECT_EQ(pty.SlaveBaudRate(), 1200);
        Form1->Button1->Click();
        EXPECT_TRUE(RunUntil([this] {
            const L lines = MemoLines();
            return std::any_of(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("Quorvel demo firmware on", 0) == 0; });
        }));
        DestroyWindows();
        board->Stop();
    }
}

TEST_F(ProgrammingTest, AClickOnTheAbortPanelEndsTheRunAtTheNextBlock) {
    StartBoard();
    const std::string file = folder + "/firmware.hex";
    WriteHexFile(file, 0x0800, 0x4000, 3);
    CreateWindows();
    MoveCursorOver(*Form1->Panel1);
    TControl& panel = *Form1->Panel1;
    WhenBlockWritten(4, [&panel] { PostLeftClick(panel); });
    ChooseAndArm(file);
    ASSERT_TRUE(RunUntil([this] { return MemoHas("Programming aborted by user"); }, 20000));
    // The blocks done so far stay programmed; none after the click.
    const int done = BlocksWritten();
    EXPECT_GE(done, 5);
    EXPECT_LT(done, 0x4000 / 64);
    EXPECT_EQ(MemoLines().front(), "Transfer starting");
    EXPECT_FALSE(MemoHas("Transfer OK"));
    // The board is back at the default speed once its completion has gone: "Continue"
    // starts the firmware, whose first byte clears the text area but not the status line.
    RunUntil([this] { return board->Rate() == 8000000.0 / 6666; }, 2000);
    EXPECT_EQ(board->Rate(), 8000000.0 / 6666);
    Form1->Button1->Click();
    EXPECT_TRUE(RunUntil([this] {
        const L lines = MemoLines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("Quorvel demo firmware on", 0) == 0; });
    }));
    EXPECT_FALSE(MemoHas("Programming aborted by user"));
    EXPECT_TRUE(std::regex_search(Form1->StatusLine->Caption(),
                                  std::regex("\\| terminal \\| Programming aborted by user \\([0-9:]{8}\\) \\|")))
        << Form1->StatusLine->Caption();
}

TEST_F(ProgrammingTest, ClicksElsewhereDuringTheRunAreDiscarded) {
    StartBoard();
    const std::string file = folder + "/firmware.hex";
    WriteHexFile(file, 0x0800, 0x800, 4);
    CreateWindows();
    TControl& clear = *Form1->Button3;
    TControl& panel = *Form1->Panel1;
    MoveCursorOver(clear);
    WhenBlockWritten(2, [&] {
        PostLeftClick(clear);
        PostLeftClick(panel);  // a press that the cursor, over "Clear", does not confirm
    });
    ChooseAndArm(file);
    ASSERT_TRUE(RunUntil([this] { return MemoHas("Transfer OK"); }, 20000));
    EXPECT_EQ(MemoLines().front(), "Transfer starting");
}

// A close request during the run waits for the run's end, then is answered as the
// close box would be: with the question. "No" leaves the window, and the board at
// the default speed; "Yes" then closes it.
TEST_F(ProgrammingTest, ACloseRequestDuringTheRunWaitsForItsEndThenAsks) {
    StartBoard();
    WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n[General]\nQuitconfimation=1\n", pty.SlavePath());
    const std::string file = folder + "/firmware.hex";
    WriteHexFile(file, 0x0800, 0x1000, 5);
    CreateWindows();
    answer = IDNO;
    TForm& window = *Form1;
    WhenBlockWritten(3, [&window] { PostCloseRequest(window); });
    ChooseAndArm(file);
    ASSERT_TRUE(RunUntil([this] { return !boxes.empty(); }, 20000));
    EXPECT_EQ(boxes[0].text, "Do You want to quit ?");
    EXPECT_TRUE(MemoHas("Transfer OK"));
    EXPECT_EQ(BlocksWritten(), 0x1000 / 64);
    RunFor(100);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(TargetPort.IsOpen());
    EXPECT_EQ(board->Rate(), 8000000.0 / 6666);

    answer = IDYES;
    Form1->Close();
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(TargetPort.IsOpen());
    EXPECT_NE(ReadSettingsFile().find("OpenFile=" + file), std::string::npos);
}

// SIGTERM in the program's own loop: the run ends at its next block as at a close
// request, then the window closes without the question and gives the port back.
TEST_F(ProgrammingTest, AStopSignalDuringTheRunEndsItAndThenTheProgram) {
    StartBoard();
    WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n[General]\nQuitconfimation=1\n", pty.SlavePath());
    const std::string file = folder + "/firmware.hex";
    WriteHexFile(file, 0x0800, 0x4000, 7);
    CreateWindows();
    ChooseAndArm(file);
    // Should the loop still run long after the signal, a close request ends it, and
    // its question fails the test.
    std::atomic<bool> ended{false};
    TForm& window = *Form1;
    watcher = std::thread([this, &ended, &window] {
        for (int i = 0; i < 20000 && board->ReadFlash(0x0800 + 64 * 3, 1)[0] == 0xFF; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(getpid(), SIGTERM);
        for (int i = 0; i < 20000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended) PostCloseRequest(window);
    });
    Application->Run();
    ended = true;
    watcher.join();

    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(TargetPort.IsOpen());
    EXPECT_FALSE(MemoHas("Transfer OK"));
    EXPECT_LT(BlocksWritten(), 0x4000 / 64);
    EXPECT_FALSE(std::filesystem::exists(LockFolder() + "/" +
                                         LockFileName(std::filesystem::canonical(pty.SlavePath()).string())));
    EXPECT_NE(ReadSettingsFile().find("OpenFile=" + file), std::string::npos);
}

// A line of its own, so that closing its master is a hang-up the program sees.
TEST_F(ProgrammingTest, AHangUpInMidRunLeavesTheProgramRunningAndSaysSo) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    StartBoard({*sim::ParseFaultPlace(sim::Fault::Kind::HangUp, "cmd:6+1")}, [master] { close(master); });
    WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n", name);
    const std::string file = folder + "/firmware.hex";
    WriteHexFile(file, 0x0800, 0x400, 6);
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    Form1->session.Unit1.HexFileName = file;
    Form1->ToolButton2->Click();
    // The wait empties the line when it begins: the board greets after that.
    WaitForWaiting();
    board->Start(master);
    ASSERT_TRUE(RunUntil([this] { return MemoHas("Transfer failed - Pic does not respond"); }, 20000))
        << testing::PrintToString(MemoLines()) << " | " << Form1->StatusLine->Caption();
    EXPECT_TRUE(board->HungUp());
    EXPECT_FALSE(TargetPort.IsOpen());
    EXPECT_FALSE(MemoHas("Transfer OK"));
    // The loop goes on: a click still takes effect.
    Form1->Button3->Click();
    EXPECT_TRUE(RunUntil([this] { return MemoLines().empty(); }));
    EXPECT_TRUE(Form1->Visible());
}

// A FIFO, whose write end the test holds, and a device that never ends are not
// read at all: the run ends at once with the reason.
TEST_F(ProgrammingTest, AFileThatCannotBeOpenedEndsBeforeTheSpeedSwitch) {
    const HeldFifo fifo(folder + "/fifo.hex");
    ASSERT_TRUE(fifo.Made());
    // A file the system does not open keeps the plain line; one that is no file to
    // flash says what it is.
    const std::pair<std::string, std::string> cases[] = {
        {folder + "/missing.hex", "Hexfile can NOT be opened"},
        {folder + "/fifo.hex", "Hexfile can NOT be opened: " + folder + "/fifo.hex (it is not a regular file)"},
        {"/dev/zero", "Hexfile can NOT be opened: /dev/zero (it is not a regular file)"},
    };
    for (const auto& [path, line] : cases) {
        SCOPED_TRACE(path);
        StartBoard();
        CreateWindows();
        ChooseAndArm(path);
        ASSERT_TRUE(RunUntil([&] { return MemoHas(line); }, 5000));
        EXPECT_EQ(board->Rate(), 1200);
        board->Stop();
        board.reset();
        DestroyWindows();
    }
}

// A file without its end record is flashed, and the one line after "Transfer
// starting" says that it may be cut short.
TEST_F(ProgrammingTest, AFileWithoutEndRecordIsFlashedWithAWarning) {
    StartBoard();
    const std::string file = folder + "/cut.hex";
    const auto data = WriteHexFile(file, 0x0800, 64, 8);
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    text.resize(text.find(":00000001FF"));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    CreateWindows();
    ChooseAndArm(file);
    ASSERT_TRUE(RunEnds());
    const L memo = MemoLines();
    ASSERT_GE(memo.size(), 3u);
    EXPECT_EQ(memo[0], "Transfer starting");
    EXPECT_EQ(memo[1], "Warning - no end record: the file may be cut short");
    EXPECT_TRUE(MemoHas("Transfer OK"));
    EXPECT_EQ(board->ReadFlash(0x0800, 64), data);
}

}  // namespace

// The processor list is what the run trusts: a chip it lacks is said in a line, and
// a line whose numbers cannot be read is named in the box and leaves no layout
// that a run would use.
TEST_F(ProgrammingTest, AChipTheListLacksOrMisstatesIsSaid) {
    struct Case {
        const char* name;
        const char* chipLine;  // the list's line for the board's chip, if any
        std::string memo;      // the line after "Contact !"
        std::string box;       // the exception display's text, if any
    };
    const Case cases[] = {
        {"missing", nullptr,
         "Warning - processor ID 0x1087 (key .108,) is not in proc.txt: the default layout holds", ""},
        {"damaged", "PIC18F4520.108,6x:32;32-2048", "",
         "Processor list: '6x' is not a decimal number (proc.txt, line 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream list("proc.txt", std::ios::binary);
        list << "Processor list\r\nname.key,erase:row;size-boot\r\nPIC18F2520.10C,64:32;32-2048\r\n";
        if (c.chipLine) list << c.chipLine << "\r\n";
        list.close();
        StartBoardOnly();
        boxes.clear();
        CreateWindows();
        WaitForWaiting();
        board->Start(pty.Master());
        ASSERT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 5000));
        RunFor(100);
        const L memo = MemoLines();
        ASSERT_GE(memo.size(), 2u);
        EXPECT_EQ(memo[0], "Contact !");
        if (!c.memo.empty()) {
            EXPECT_EQ(memo[2], c.memo);
        }
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(boxes[0].caption, "Processor list");
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
            // A run in this contact refuses the layout it could not read.
            Form1->session.Unit1.HexFileName = QUORVEL_SOURCE_DIR "/examples/uart-hello/uart-hello.hex";
            Form1->ToolButton2->Click();
            EXPECT_TRUE(MemoHas("Transfer failed - unusable processor layout (erase block 0, write row 32)"));
            EXPECT_EQ(board->ReadFlash(0x0800, 64), std::vector<std::uint8_t>(64, 0xFF));
        }
        board->Stop();
        board.reset();
        DestroyWindows();
    }
}

// A processor list that is no regular file (a FIFO with a writer, a link to a
// device that never ends) is not read: a box says so at the start, and the program
// goes on to wait for the board.
TEST_F(ProgrammingTest, AProcessorListThatIsNoRegularFileIsSaidAtTheStart) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "/dev/zero");
        std::filesystem::remove("proc.txt");
        std::unique_ptr<HeldFifo> held;
        if (fifo) {
            held = std::make_unique<HeldFifo>("proc.txt");
            ASSERT_TRUE(held->Made());
        } else {
            ASSERT_EQ(symlink("/dev/zero", "proc.txt"), 0);
        }
        StartBoardOnly();
        boxes.clear();
        CreateWindows();
        WaitForWaiting();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Processor list can NOT be read: proc.txt (it is not a regular file)");
        EXPECT_TRUE(Form1->session.ProcessorList.empty());
        board.reset();
        DestroyWindows();
    }
}

// A line that states a smaller erase block than the chip's: each erase wipes the
// block checked before it, and the run's final check says so instead of
// "Transfer OK".
TEST_F(ProgrammingTest, AnEraseBlockTypedTooSmallEndsInAVerifyError) {
    std::ofstream("proc.txt", std::ios::binary)
        << "Processor list\r\nname.key,erase:row;size-boot\r\nPIC18F4520.108,32:32;32-2048\r\n";
    StartBoardOnly();
    const std::string file = folder + "/firmware.hex";
    const auto data = WriteHexFile(file, 0x0800, 1024, 3);
    CreateWindows();
    ChooseAndArm(file);
    ASSERT_TRUE(RunEnds());
    EXPECT_TRUE(MemoHas("Warning - the block at 2048 was wiped by a later erase: the chip's erase block is larger "
                        "than the processor list says"));
    EXPECT_TRUE(MemoHas("Transfer failed - verify error"));
    EXPECT_FALSE(MemoHas("Transfer OK"));
    EXPECT_NE(board->ReadFlash(0x0800, data.size()), data);
}

// A file with nothing above the boot area: the run says so, and the board is back
// at the default speed.
TEST_F(ProgrammingTest, AFileWithNothingToProgramSaysSo) {
    StartBoard();
    const std::string file = folder + "/boot-only.hex";
    WriteHexFile(file, 0x0100, 256, 8);
    CreateWindows();
    ChooseAndArm(file);
    ASSERT_TRUE(RunUntil([this] { return MemoHas("Transfer failed - nothing to program"); }, 20000));
    EXPECT_EQ(MemoLines(),
              (L{"Transfer starting", "Warning - code in bootsector", "", "Transfer failed - nothing to program", "", ""}));
    RunUntil([this] { return board->Rate() == 8000000.0 / 6666; }, 2000);
    EXPECT_EQ(board->Rate(), 8000000.0 / 6666);
}

// A run armed before the greeting, on a processor line whose numbers cannot be
// read: the box names the file and the line, and the run ends with its line.
TEST_F(ProgrammingTest, AnArmedRunOnADamagedProcessorLineEndsWithItsLine) {
    std::ofstream("proc.txt", std::ios::binary)
        << "Processor list\r\nname.key,erase:row;size-boot\r\nPIC18F4520.108,6x:32;32-2048\r\n";
    StartBoardOnly();
    CreateWindows();
    ChooseAndArm(QUORVEL_SOURCE_DIR "/examples/uart-hello/uart-hello.hex");
    ASSERT_TRUE(RunUntil([this] { return MemoHas("Transfer failed - unusable processor layout (erase block 0, write row 32)"); },
                         20000));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Processor list: '6x' is not a decimal number (proc.txt, line 3)");
    EXPECT_FALSE(Form1->session.Unit1.ProgramOnContact);
    EXPECT_EQ(board->ReadFlash(0x0800, 64), std::vector<std::uint8_t>(64, 0xFF));
}

// "firmware" typed in the dialog chooses firmware.hex.
TEST_F(ProgrammingTest, TheFileDialogAddsTheExtensionBeforeItLooksForTheFile) {
    const std::string file = folder + "/firmware.hex";
    WriteHexFile(file, 0x0800, 16, 9);
    CreateWindows();
    TypeInNextFileDialog(folder + "/firmware", 300);
    Form1->ToolButton1->Click();
    EXPECT_EQ(Form1->Label1->Caption(), file);
}
