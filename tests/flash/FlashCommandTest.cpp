// quorvel-flash itself, run as a child process against the simulated board on a
// pty: what it does to the board's flash, what it prints, and its exit codes.
#include "FlashTestSupport.h"

#include "BootTestSupport.h"
#include "core/bootloader/HexImage.h"
#include "support/HeldFifo.h"
#include "support/WireTraceText.h"
#include "serial/CommPort.h"
#include "serial/PortHolders.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace flashtest;
using boottest::Pattern;
using boottest::QuietBoard;

namespace {

const std::string ProcList = QUORVEL_SOURCE_DIR "/data/proc.txt";
constexpr std::uint32_t AppStart = 0x0800;
constexpr std::size_t FlashSize = 32768;

sim::Fault FaultAt(sim::Fault::Kind kind, const char* place) { return *sim::ParseFaultPlace(kind, place); }

class FlashCommandTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(settings, ""); }
    void TearDown() override {
        process.reset();
        if (board) board->Stop();
    }

    void MakeBoard(sim::BoardOptions options = QuietBoard()) {
        options.log = [this](const std::string& event) {
            std::lock_guard lock(logMutex);
            log.push_back(event);
        };
        board = std::make_unique<sim::Board>(std::move(options));
    }

    // The flasher on the pty at 1200 baud, programming at 115200, with an empty
    // settings file and the shipped processor list; `more` comes last and wins.
    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> args{"--port",      pty.SlavePath(), "--settings", settings, "--proc", ProcList,
                                      "--baud",      "1200",          "--prog-baud", "115200", "--wait", "20"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Starts the flasher; once it waits for the greeting, the board powers up, or
    // resets when it runs already. The flasher empties the port's input before it
    // waits: a byte left there beforehand tells when, whatever it prints.
    FlashProcess& Start(const std::vector<std::string>& more, ChildSetUp setUp = {}) {
        const int input = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (board) {
            pty.Write(Bytes{0});
            // A byte written to the master reaches the slave's input a moment later.
            Queued(input, [](int n) { return n > 0; });
        }
        process = std::make_unique<FlashProcess>(Args(more), std::move(setUp));
        if (board && Queued(input, [](int n) { return n == 0; })) {
            if (board->Running()) board->PressReset();
            else board->Start(pty.Master());
        }
        if (input >= 0) close(input);
        return *process;
    }

    // Whether the count of bytes waiting in the slave's input comes to satisfy `wanted`.
    static bool Queued(int fd, bool (*wanted)(int)) {
        int queued = 0;
        for (int i = 0; i < 4000; ++i) {
            if (fd < 0 || ioctl(fd, FIONREAD, &queued) != 0) return false;
            if (wanted(queued)) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Runs the flasher to its end and gives its exit code.
    int Run(const std::vector<std::string>& more, ChildSetUp setUp = {}) { return Start(more, std::move(setUp)).Wait(); }

    std::string HexFile(std::uint32_t address, const Bytes& data, const std::string& name = "firmware.hex") const {
        const std::string path = folder / name;
        WriteFile(path, HexRecords(static_cast<int>(address), data));
        return path;
    }

    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex);
        return log;
    }
    bool Logged(const std::string& event) {
        const auto events = Log();
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // The board logs on its own thread, which may come a moment after the command ends.
    bool WaitLogged(const std::string& event, std::chrono::milliseconds limit = 2s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Logged(event) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        return Logged(event);
    }

    // The board's speed once its switch, which follows the completion it sent, is done.
    bool BoardAt(int speed) {
        for (int i = 0; i < 400; ++i) {
            if (std::fabs(board->Rate() - speed) < speed * 0.01) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The lock file of the pty, in the lock folder that the command inherits.
    std::string LockFile() const {
        return LockFolder() + "/" + LockFileName(std::filesystem::canonical(pty.SlavePath()).string());
    }

    TempFolder folder;
    std::string settings = folder / "quorvel.LOG";
    Pty pty;
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<FlashProcess> process;
    std::mutex logMutex;
    std::vector<std::string> log;
};

std::string Hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

}  // namespace

TEST_F(FlashCommandTest, ProgramsVerifiesAndSwitchesBack) {
    MakeBoard();
    const Bytes boot = board->ReadFlash(0, AppStart);
    const Bytes data = Pattern(0x1000 - 0x0803, 1);
    const std::string file = HexFile(0x0803, data);

    ASSERT_EQ(Run({file}), 0) << process->Err();

    EXPECT_EQ(board->ReadFlash(0x0803, data.size()), data);
    EXPECT_EQ(board->ReadFlash(AppStart, 3), Bytes(3, 0xFF));
    EXPECT_EQ(board->ReadFlash(0x1000, 64), Bytes(64, 0xFF));
    EXPECT_EQ(board->ReadFlash(0, AppStart), boot);
    EXPECT_TRUE(BoardAt(1200));
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);

    const std::string out = process->Out();
    EXPECT_EQ(process->Err(), "");
    // Not on a terminal: plain lines, nothing drawn in place.
    EXPECT_FALSE(Contains(out, "\r"));
    EXPECT_FALSE(Contains(out, "\033"));
    const auto lines = Lines(out);
    const std::vector<std::string> head{
        "Port " + pty.SlavePath() + " at 1200 baud, programming speed 115200",
        "Wait for pic... reset the board now (waiting at most 20 s)",
        "Contact !",
        "Processor PIC18F4520, ID 0x1087: memory 32768, boot area 2048, write row 32, erase block 64 bytes",
        "Transfer starting",
        "Address 2048  0%",
    };
    ASSERT_GE(lines.size(), head.size() + 3);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
    // 32 blocks: one plain line for each tenth of the run, the run's own figures first.
    std::vector<std::string> tenths;
    for (int a = 2048, last = -1; a <= 4032; a += 64) {
        const int percent = (a - 2048) * 100 / 1985;
        if (percent / 10 == last) continue;
        last = percent / 10;
        tenths.push_back("Address " + std::to_string(a) + "  " + std::to_string(percent) + "%");
    }
    const auto progress = Starting(lines, "Address ");
    ASSERT_EQ(progress.size(), tenths.size());
    EXPECT_EQ(progress[0], tenths[0]);
    for (std::size_t i = 1; i < tenths.size(); ++i) {
        EXPECT_EQ(progress[i].substr(0, tenths[i].size() + 2), tenths[i] + "  ");
        EXPECT_TRUE(Contains(progress[i], " bytes/s  ")) << progress[i];
        EXPECT_EQ(progress[i].substr(progress[i].size() - 7), " s left") << progress[i];
    }
    const std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail[0], "Memory used=4096 bytes ( bootloader included )");
    EXPECT_EQ(tail[1], "Transfer OK");
    EXPECT_EQ(tail[2].substr(0, 43), "Programmed 2048 bytes from address 2048 in ");
}

// With --no-end-ok a file without its end record is programmed, its warning after
// "Transfer starting".
TEST_F(FlashCommandTest, NoEndOkProgramsAFileWithoutEndRecordWithAWarning) {
    MakeBoard();
    const Bytes data = Pattern(64, 9);
    const std::string records = HexRecords(AppStart, data);
    const std::string file = folder / "cut.hex";
    WriteFile(file, records.substr(0, records.find(":00000001FF")));

    ASSERT_EQ(Run({"--no-end-ok", file}), 0) << process->Err();
    EXPECT_EQ(board->ReadFlash(AppStart, data.size()), data);
    EXPECT_EQ(process->Err(), "Warning - no end record: the file may be cut short\n");
    EXPECT_TRUE(Contains(process->Out(), "Transfer starting\n"));
    EXPECT_TRUE(Contains(process->Out(), "Transfer OK\n"));
}

// --fast: the board that offers the fast transfer gets it and says nothing more;
// one that does not gets one warning and the normal run.
TEST_F(FlashCommandTest, FastProgramsByBlocksOrSaysTheBoardDoesNotOfferIt) {
    for (const int fastBlocks : {16, 0}) {
        SCOPED_TRACE("blocks per turn offered: " + std::to_string(fastBlocks));
        sim::BoardOptions options = QuietBoard();
        options.fastBlocks = fastBlocks;
        MakeBoard(options);
        const Bytes data = Pattern(0x0400, 11);
        const std::string file = HexFile(AppStart, data);
        ASSERT_EQ(Run({"--fast", file}), 0) << process->Err();
        EXPECT_EQ(board->ReadFlash(AppStart, data.size()), data);
        EXPECT_EQ(process->Err(), fastBlocks > 0 ? ""
                                                 : "Warning - the bootloader does not offer the fast transfer: "
                                                   "the normal transfer follows\n");
        EXPECT_TRUE(Contains(process->Out(), "Transfer OK\n"));
        process.reset();
        board->Stop();
    }
}

// A firmware that writes every 10 ms holds the greeting's bytes in its text time
// and again: each such greeting whose identification fails is not the
// bootloader's, and the wait goes on to the board's reset 5 s later. Without a
// reset the wait runs out and says how many false greetings came.
TEST_F(FlashCommandTest, AChattyFirmwareIsWaitedOutUntilTheRealGreeting) {
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "the board resets 5 s later" : "no reset");
        sim::BoardOptions options = QuietBoard();
        options.greetingWindow = 100ms;
        options.textInterval = 10ms;
        options.resetEvery = reset ? 5000ms : 0ms;
        MakeBoard(options);
        board->Start(pty.Master());
        ASSERT_TRUE(WaitLogged("firmware runs"));
        const Bytes data = Pattern(0x0400, 12);
        process = std::make_unique<FlashProcess>(Args({"--wait", reset ? "20" : "4", HexFile(AppStart, data)}));
        const int code = process->Wait();
        const std::string out = process->Out();
        if (reset) {
            ASSERT_EQ(code, 0) << process->Err() << out;
            EXPECT_EQ(board->ReadFlash(AppStart, data.size()), data);
            EXPECT_TRUE(Contains(out, "Contact !\nProcessor PIC18F4520")) << out;
        } else {
            EXPECT_EQ(code, 2) << process->Err() << out;
            EXPECT_FALSE(Contains(out, "Contact !")) << out;
            EXPECT_TRUE(Contains(process->Err(), " false greetings came, not the bootloader's)\n")) << process->Err();
        }
        EXPECT_TRUE(Contains(out, "Not the bootloader's greeting: no prompt for the identification (0x")) << out;
        process.reset();
        board->Stop();
    }
}

TEST_F(FlashCommandTest, OnATerminalTheBarIsDrawnInPlace) {
    MakeBoard();
    const std::string file = HexFile(0x0800, Pattern(0x0800, 2));
    ChildSetUp terminal;
    terminal.terminal = true;

    ASSERT_EQ(Run({file}, terminal), 0) << process->Err();

    const std::string out = process->Out();
    EXPECT_TRUE(Contains(out, "\r[")) << out;
    EXPECT_TRUE(Contains(out, "Address 2048  0%\033[K")) << out;
    EXPECT_TRUE(Contains(out, "] 100%  2048 bytes in ")) << out;
    EXPECT_TRUE(Contains(out, "Transfer OK"));
    // Every progress figure is redrawn on the bar's line, never on a line of its own.
    EXPECT_FALSE(Contains(out, "\nAddress "));
    EXPECT_FALSE(Contains(out, "\r\nAddress "));
}

TEST_F(FlashCommandTest, VerifyErrorEndsWithExitCodeOneAndSaysWhere) {
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        std::string file;  // the HEX text
        std::vector<std::string> errors;
        bool fast = false;
    };
    const Bytes data = Pattern(0x0400, 3);
    // 'G' is no digit: the loader makes it 16, so the cell at 0x0816 holds 0x100,
    // which no byte read back can match.
    std::string badDigit = HexRecords(0x0800, data);
    badDigit.replace(badDigit.find(":10081000") + 9 + 12, 2, "G0");
    const Case cases[] = {
        {"a read-back byte garbled on the line",
         // Commands 1 to 3 identify, 4 switches, 5 to 8 are the first block: reply
         // byte 20 of its read-back is the data byte at 2048 + 18.
         {FaultAt(sim::Fault::Kind::Flip, "cmd:8+20")},
         HexRecords(0x0800, data),
         {"Transfer failed - verify error", "The read-back differed from the file, but a second one matched it: one "
                                            "of the two was garbled on the line, so the flash is not known to be right"}},
        {"a CRC of the fast transfer's closing check garbled on the line",
         // 4 switches, 5 asks for the offer, 6 reads the CRCs, 7 writes the blocks,
         // 8 reads the CRCs again: reply byte 3 is the first block's second.
         {FaultAt(sim::Fault::Kind::Flip, "cmd:8+3")},
         HexRecords(0x0800, data),
         {"Transfer failed - verify error",
          "The bootloader's CRCs said the flash differs from the file, but a read-back of every byte matched it: the "
          "board's answers disagree, so the flash is not known to be right"},
         true},
        {"a cell that no byte can match",
         {},
         badDigit,
         {"Warning - checksum error in line 2", "Transfer failed - verify error",
          "First difference at address 2070 (0x0816): the board holds 0x00, the file 0x100; 1 byte differs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = QuietBoard();
        options.faults = c.faults;
        MakeBoard(std::move(options));
        const std::string file = folder / "firmware.hex";
        WriteFile(file, c.file);

        EXPECT_EQ(Run(c.fast ? std::vector<std::string>{"--fast", file} : std::vector<std::string>{file}), 1);

        EXPECT_EQ(Lines(process->Err()), c.errors);
        EXPECT_FALSE(Contains(process->Out(), "Transfer OK"));
        Bytes expected = data;
        if (c.faults.empty()) expected[0x16] = 0x00;  // what went out: the cell's low 8 bits
        EXPECT_EQ(board->ReadFlash(AppStart, data.size()), expected);
        // Unlike the window, the command leaves the board at the default speed.
        EXPECT_TRUE(BoardAt(1200));
        board->Stop();
    }
}

TEST_F(FlashCommandTest, VerifyOnlyComparesAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint8_t>> changed;  // on the board
        int exitCode;
        std::vector<std::string> errors;
    };
    const Bytes data = Pattern(0x0800, 4);
    const Case cases[] = {
        {"the board holds the file", {}, 0, {}},
        {"three bytes differ",
         {{0x0900, 0x00}, {0x0905, 0x12}, {0x0A00, 0xFF}},
         1,
         {"Transfer failed - verify error", "First difference at address 2304 (0x0900): the board holds 0x00, the file " +
                                                Hex2(data[0x100]) + "; 3 bytes differ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBoard();
        board->LoadFlash(AppStart, data);
        for (const auto& [address, value] : c.changed) board->LoadFlash(address, {value});
        const Bytes before = board->ReadFlash(0, FlashSize);
        const std::string file = HexFile(AppStart, data);

        EXPECT_EQ(Run({"--verify-only", file}), c.exitCode);

        EXPECT_EQ(Lines(process->Err()), c.errors);
        EXPECT_EQ(board->ReadFlash(0, FlashSize), before);
        const auto lines = Lines(process->Out());
        if (c.exitCode == 0) {
            ASSERT_FALSE(lines.empty());
            const std::string done = "Verify OK: 2048 bytes from address 2048 match " + file + " (";
            EXPECT_EQ(lines.back().substr(0, done.size()), done);
        }
        EXPECT_TRUE(BoardAt(1200));
        board->Stop();
    }
}

TEST_F(FlashCommandTest, JsonGivesOneResultObject) {
    struct Case {
        const char* name;
        bool withBoard;
        bool differs;
        std::vector<std::string> args;
        int exitCode;
        std::string outcome;
    };
    const Bytes data = Pattern(0x0400, 5);
    const std::string file = HexFile(AppStart, data);
    const Case cases[] = {
        {"programmed", true, false, {file}, 0, "ok"},
        {"a board that differs", true, true, {"--verify-only", file}, 1, "verify-error"},
        {"a silent board", false, false, {"--wait", "1", file}, 2, "no-response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withBoard) {
            MakeBoard();
            board->LoadFlash(AppStart, data);
            if (c.differs) board->LoadFlash(0x0A10, {static_cast<std::uint8_t>(data[0x210] ^ 0x40)});
        }
        std::vector<std::string> args{"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());

        EXPECT_EQ(Run(args), c.exitCode);

        const auto lines = Lines(process->Out());
        ASSERT_EQ(lines.size(), 1u) << process->Out();
        Json result;
        ASSERT_TRUE(JsonReader(lines[0]).Read(result)) << lines[0];
        ASSERT_EQ(result.kind, Json::Kind::Object);
        EXPECT_EQ(result["outcome"].text, c.outcome);
        EXPECT_EQ(result["exit_code"].number, c.exitCode);
        EXPECT_EQ(result["port"].text, pty.SlavePath());
        EXPECT_EQ(result["file"].text, file);
        EXPECT_EQ(result["baud"].number, 1200);
        EXPECT_EQ(result["prog_baud"].number, 115200);
        if (c.withBoard) {
            EXPECT_EQ(result["processor"].text, "PIC18F4520");
            EXPECT_EQ(result["device_id"].text, "0x1087");
            EXPECT_EQ(result["memory"].number, 32768);
            EXPECT_EQ(result["boot"].number, 2048);
            EXPECT_EQ(result["write_row"].number, 32);
            EXPECT_EQ(result["erase_block"].number, 64);
            EXPECT_EQ(result["bytes"].number, 0x0400);
            EXPECT_GT(result["seconds"].number, 0);
            EXPECT_NEAR(result["bytes_per_second"].number, 0x0400 / result["seconds"].number,
                        0x0400 / result["seconds"].number * 0.01 + 1);
        } else {
            EXPECT_EQ(result["processor"].kind, Json::Kind::Null);
            EXPECT_EQ(result["bytes"].number, 0);
        }
        if (c.differs) {
            EXPECT_EQ(result["job"].text, "verify");
            EXPECT_EQ(result["first_difference"]["address"].number, 0x0A10);
            EXPECT_EQ(result["first_difference"]["board"].number, data[0x210] ^ 0x40);
            EXPECT_EQ(result["first_difference"]["expected"].number, data[0x210]);
            EXPECT_EQ(result["differing_bytes"].number, 1);
            EXPECT_EQ(result["message"].text.substr(0, 43), "First difference at address 2576 (0x0A10): ");
        } else {
            EXPECT_FALSE(result.Has("first_difference"));
            EXPECT_EQ(result["job"].text, "program");
        }
        if (c.exitCode == 0) EXPECT_EQ(result["message"].text.substr(0, 39), "Programmed 1024 bytes from address 2048");
        else EXPECT_EQ(result["message"].text + "\n", Lines(process->Err()).back() + "\n");
        if (board) board->Stop();
        board.reset();
    }
}

TEST_F(FlashCommandTest, SilentBoardEndsWithExitCodeTwo) {
    EXPECT_EQ(Run({"--wait", "1", "--identify"}), 2);
    EXPECT_EQ(process->Err(),
              "Transfer failed - Pic does not respond: no greeting within 1 s on " + pty.SlavePath() + " at 1200 baud\n");
    EXPECT_FALSE(Contains(process->Out(), "Contact !"));
}

// A wrong reply ends the run with exit code 2, a wrong reply to the switch back
// only with a line of its own; either way the board, which still answers, is back
// at the default speed.
TEST_F(FlashCommandTest, AWrongReplyEndsTheRunAndTheBoardIsSwitchedBack) {
    struct Case {
        const char* place;  // 1..3 identify, 4 switches, 5..12 the two blocks, 13 and 14 check them, 15 switches back
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {"cmd:5+2", 2, "Transfer failed - wrong reply to 'Y' at address 2048"},
        {"cmd:15+2", 0, "Warning - Pic not switched back to the default speed 1200 (wrong reply to 'B'): reset the board"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        auto options = QuietBoard();
        options.faults = {FaultAt(sim::Fault::Kind::WrongLetter, c.place)};
        MakeBoard(std::move(options));
        EXPECT_EQ(Run({HexFile(AppStart, Pattern(100, 6))}), c.exitCode);
        EXPECT_EQ(Lines(process->Err()), std::vector<std::string>{c.error});
        EXPECT_EQ(Contains(process->Out(), "Transfer OK"), c.exitCode == 0);
        EXPECT_TRUE(BoardAt(1200));
        board->Stop();
    }
}

// A line of its own, so that closing its master is a hang-up the command sees.
TEST_F(FlashCommandTest, APortThatFailsInMidRunEndsWithExitCodeFour) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    auto options = QuietBoard();
    // Command 6 is the first row of the first block: the line goes after its prompt.
    options.faults = {FaultAt(sim::Fault::Kind::HangUp, "cmd:6+1")};
    options.onHangUp = [master] { close(master); };
    MakeBoard(std::move(options));
    std::vector<std::string> args = Args({HexFile(AppStart, Pattern(0x400, 13))});
    args[1] = name;
    FlashProcess flash(args);
    ASSERT_TRUE(flash.WaitForOutput("Wait for pic..."));
    board->Start(master);

    EXPECT_EQ(flash.Wait(), 4);

    EXPECT_TRUE(board->HungUp());
    EXPECT_EQ(Lines(flash.Err()), (std::vector<std::string>{"Transfer failed - Pic does not respond",
                                                            "The port " + std::string(name) +
                                                                " failed: Input/output error"}));
}

TEST_F(FlashCommandTest, FilesAndPortsThatFailBeforeAnyByteIsSent) {
    const std::string file = HexFile(AppStart, Pattern(64, 7));
    const std::string missing = folder / "missing.hex";
    const std::string mapped = folder / "mapped.LOG";
    WriteFile(mapped, "[Ports]\nCOM5=/nonexistent/ttyX\n");
    const std::string cut = folder / "cut.hex";
    const std::string records = HexRecords(AppStart, Pattern(64, 7));
    WriteFile(cut, records.substr(0, records.find(":00000001FF")));
    // Held open by the test at its write end: a read that is not refused waits for good.
    const HeldFifo fifo(folder / "fifo");
    ASSERT_TRUE(fifo.Made());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string error;
        bool ownArguments = false;  // without the common ones, so without --port
    };
    const Case cases[] = {
        {"a HEX file that is not there", {missing}, 3,
         "Hexfile can NOT be opened: " + missing + " (No such file or directory)"},
        {"a HEX file that is a folder", {folder.path.string()}, 3,
         "Hexfile can NOT be opened: " + folder.path.string() + " (it is a folder)"},
        {"a HEX file to compare with that is not there", {"--verify-only", missing}, 3,
         "Hexfile can NOT be opened: " + missing + " (No such file or directory)"},
        {"a HEX file that is a FIFO", {folder / "fifo"}, 3,
         "Hexfile can NOT be opened: " + (folder / "fifo") + " (it is not a regular file)"},
        {"a HEX file that is a device", {"/dev/zero"}, 3, "Hexfile can NOT be opened: /dev/zero (it is not a regular file)"},
        {"a HEX file without its end record", {cut}, 3,
         "Hexfile has no end record: " + cut + " may be cut short (--no-end-ok flashes it all the same)"},
        {"a processor list that is a FIFO", {"--proc", folder / "fifo", file}, 3,
         "Processor list can NOT be read: " + (folder / "fifo") + " (it is not a regular file)"},
        {"a processor list that is a device", {"--proc", "/dev/zero", file}, 3,
         "Processor list can NOT be read: /dev/zero (it is not a regular file)"},
        {"no processor list", {"--proc", folder / "proc.txt", file}, 3,
         "Processor list can NOT be read: " + (folder / "proc.txt") + " (No such file or directory)"},
        {"no settings file", {"--settings", folder / "none.LOG", file}, 3,
         "Settings file can NOT be read: " + (folder / "none.LOG") + " (No such file or directory)"},
        {"a read-back into no folder", {"--read", folder / "no/out.hex"}, 3,
         "Can NOT write " + (folder / "no/out.hex") + ": there is no folder " + (folder / "no")},
        {"a device that is not there", {"--port", "/nonexistent/ttyUSB9", file}, 4,
         "Can't open /nonexistent/ttyUSB9\n/nonexistent/ttyUSB9 is not there: is the adapter plugged in?"},
        {"a port name mapped to a device that is not there", {"--settings", mapped, "--port", "COM5", file}, 4,
         "Can't open COM5\n/nonexistent/ttyX is not there: is the adapter plugged in?"},
        {"the settings file's own port, COM2 by default", {"--settings", mapped, "--proc", ProcList, file}, 4,
         "Can't open COM2\n/dev/ttyS1 is not there: is the adapter plugged in?", true},
        {"a reset line that does not exist", {"--reset", "sometimes", file}, 64,
         "quorvel-flash: --reset sometimes: dtr, rts or none (see --help)"},
        {"a speed the port does not take", {"--prog-baud", "250000", file}, 64,
         "quorvel-flash: --prog-baud 250000: one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 (see --help)"},
        {"two jobs", {"--erase", "--identify"}, 64,
         "quorvel-flash: one of --verify-only, --read, --erase and --identify at a time (see --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // COM2 is the machine's second serial port, which this machine may have.
        if (c.ownArguments && std::filesystem::exists("/dev/ttyS1")) continue;
        process = std::make_unique<FlashProcess>(c.ownArguments ? c.args : Args(c.args));
        EXPECT_EQ(process->Wait(), c.exitCode);
        EXPECT_EQ(process->Err(), c.error + "\n");
        EXPECT_EQ(process->Out(), "");
        EXPECT_EQ(pty.ReadAvailable(), Bytes{});
    }
}

TEST_F(FlashCommandTest, ReadBackOfAProgrammedBoardGivesTheFileAgain) {
    MakeBoard();
    Bytes data = Pattern(0x1800, 8);
    std::fill(data.begin() + 0x200, data.begin() + 0x300, 0xFF);  // an erased stretch inside
    const std::string file = HexFile(0x0900, data);
    ASSERT_EQ(Run({file}), 0) << process->Err();

    const std::string out = folder / "read.hex";
    ASSERT_EQ(Run({"--read", out}), 0) << process->Err();

    const std::string done = "Read 30720 bytes from address 2048 into " + out + " (";
    EXPECT_EQ(Lines(process->Out()).back().substr(0, done.size()), done);
    THexImage original;
    THexImage readBack;
    ASSERT_TRUE(LoadHexFile(file, original));
    std::vector<std::string> warnings;
    ASSERT_TRUE(LoadHexFile(out, readBack, [&](const std::string& w) { warnings.push_back(w); }));
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(readBack.cells, original.cells);
    EXPECT_EQ(readBack.LowestAddress, 0x0900);
    EXPECT_EQ(readBack.HighestAddress, 0x0900 + 0x1800 - 1);
    const Bytes flash = board->ReadFlash(AppStart, FlashSize - AppStart);
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), readBack.cells.begin() + AppStart));

    // An independent reader of the file sees the same bytes.
    if (std::system("command -v srec_cat >/dev/null 2>&1") == 0) {
        const std::string bin = folder / "read.bin";
        const std::string command = "srec_cat '" + out + "' -Intel -fill 0xFF 0x0800 0x8000 -crop 0x0800 0x8000 " +
                                    "-offset -0x0800 -o '" + bin + "' -Binary";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string bytes = ReadFile(bin);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), flash);
    }
}

TEST_F(FlashCommandTest, EraseBlanksTheApplicationAreaAndChecksIt) {
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        int exitCode;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"blank afterwards", {}, 0, {}},
        // Command 6 is the blank check of the first block: reply byte 4 is the byte at 2050.
        {"a byte that reads back changed",
         {FaultAt(sim::Fault::Kind::Flip, "cmd:6+4")},
         1,
         {"Transfer failed - not blank after the erase",
          "First difference at address 2050 (0x0802): the board holds 0xFE, blank is 0xFF; 1 byte differs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = QuietBoard();
        options.faults = c.faults;
        MakeBoard(std::move(options));
        board->LoadFlash(AppStart, Pattern(FlashSize - AppStart, 9));
        const Bytes boot = board->ReadFlash(0, AppStart);

        EXPECT_EQ(Run({"--erase"}), c.exitCode);

        EXPECT_EQ(Lines(process->Err()), c.errors);
        EXPECT_EQ(board->ReadFlash(AppStart, FlashSize - AppStart), Bytes(FlashSize - AppStart, 0xFF));
        EXPECT_EQ(board->ReadFlash(0, AppStart), boot);
        if (c.exitCode == 0) {
            EXPECT_EQ(Lines(process->Out()).back().substr(0, 51), "Erase OK: 30720 bytes from address 2048 read 0xFF (");
        }
        EXPECT_TRUE(BoardAt(1200));
        board->Stop();
    }
}

TEST_F(FlashCommandTest, IdentifyPrintsTheProcessorAndItsLayout) {
    const std::string shortList = folder / "short.txt";
    WriteFile(shortList, "heading\nheading\nPIC18F4620.0C0,64:64;64-2048\n");
    struct Case {
        const char* name;
        std::string chip;
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::string warning;
    };
    const Case cases[] = {
        {"in the list",
         sim::DefaultProcessorLine,
         {},
         {"Processor    PIC18F4520", "Device ID    0x1087", "Memory       32768 bytes",
          "Boot area    2048 bytes, from address 0", "Write row    32 bytes", "Erase block  64 bytes",
          "PIC18F4520      mem=32768      boot=2048      p/e=32/64"},
         ""},
        {"another chip of the list",
         "PIC18F4620.0C0,64:64;64-2048",
         {},
         {"Processor    PIC18F4620", "Device ID    0x0C07", "Memory       65536 bytes",
          "Boot area    2048 bytes, from address 0", "Write row    64 bytes", "Erase block  64 bytes",
          "PIC18F4620      mem=65536      boot=2048      p/e=64/64"},
         ""},
        {"not in the list: the window's defaults hold",
         sim::DefaultProcessorLine,
         {"--proc", shortList},
         {"Processor    not in " + shortList, "Device ID    0x1087", "Memory       32768 bytes",
          "Boot area    2048 bytes, from address 0", "Write row    32 bytes", "Erase block  64 bytes",
          "      mem=32768      boot=2048      p/e=32/64"},
         "Warning - processor ID 0x1087 (key .108,) is not in " + shortList + ": the default layout holds\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBoard(QuietBoard(c.chip));
        std::vector<std::string> args = c.args;
        args.push_back("--identify");

        EXPECT_EQ(Run(args), 0);

        const auto lines = Lines(process->Out());
        ASSERT_GE(lines.size(), c.lines.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.lines.size()), lines.end()), c.lines);
        EXPECT_EQ(lines[lines.size() - c.lines.size() - 1], "Contact !");
        EXPECT_EQ(process->Err(), c.warning);
        // Identifying needs no speed switch.
        for (const auto& event : Log()) EXPECT_EQ(event.rfind("speed", 0), std::string::npos) << event;
        board->Stop();
    }
}

TEST_F(FlashCommandTest, AProcessorLineThatCannotBeUsedEndsWithExitCodeThree) {
    const std::string list = folder / "list.txt";
    const std::pair<std::string, std::string> cases[] = {
        {"PIC18F4520.108,6x:32;32-2048", "Processor list: '6x' is not a decimal number (" + list + ", line 3)"},
        {"PIC18F4520.108,48:32;32-2048", "Processor list: unusable layout for PIC18F4520 in " + list +
                                             " (erase block 48, write row 32, boot area 2048)"},
    };
    for (const auto& [line, error] : cases) {
        SCOPED_TRACE(line);
        WriteFile(list, "heading\nheading\n" + line + "\n");
        MakeBoard();
        EXPECT_EQ(Run({"--proc", list, HexFile(AppStart, Pattern(64, 14))}), 3);
        EXPECT_EQ(Lines(process->Err()), std::vector<std::string>{error});
        // Nothing was switched or written.
        for (const auto& event : Log()) EXPECT_EQ(event.rfind("speed", 0), std::string::npos) << event;
        EXPECT_EQ(board->ReadFlash(AppStart, 64), Bytes(64, 0xFF));
        board->Stop();
    }
}

// A processor line that states a smaller erase block than the chip's (a typo), or
// a chip the list lacks on a part with larger blocks: the run's final check finds
// the blocks a later erase wiped, and the command ends with a verify error.
TEST_F(FlashCommandTest, ALayoutThatIsNotTheChipsEndsInAVerifyError) {
    const std::string list = folder / "list.txt";
    const struct {
        const char* name;
        std::string listLine;
        const char* chip;
    } cases[] = {
        {"an erase block typed as 32", "PIC18F4520.108,32:32;32-2048", "PIC18F4520.108,64:32;32-2048"},
        {"a 1024-byte part the list lacks", "PIC18F4520.108,64:32;32-2048", "PIC18F25J50.4C2,1024:64;32-2048"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(list, "heading\nheading\n" + c.listLine + "\n");
        auto options = QuietBoard(c.chip);
        MakeBoard(std::move(options));
        const Bytes data = Pattern(2048, 15);
        EXPECT_EQ(Run({"--proc", list, HexFile(AppStart, data)}), 1);
        const std::string err = process->Err();
        EXPECT_TRUE(Contains(err, "Warning - the block at 2048 was wiped by a later erase")) << err;
        EXPECT_TRUE(Contains(err, "Transfer failed - verify error")) << err;
        EXPECT_FALSE(Contains(process->Out(), "Transfer OK"));
        EXPECT_NE(board->ReadFlash(AppStart, 2048), data);
        board->Stop();
    }
}

TEST_F(FlashCommandTest, RunStartsTheFirmwareAfterTheJob) {
    struct Case {
        const char* name;
        bool program;
    };
    for (const Case& c : {Case{"after programming", true}, Case{"on its own", false}}) {
        SCOPED_TRACE(c.name);
        MakeBoard();
        std::vector<std::string> args{"--run"};
        if (c.program) args.push_back(HexFile(AppStart, Pattern(300, 10)));

        EXPECT_EQ(Run(args), 0) << process->Err();

        EXPECT_EQ(Lines(process->Out()).back(), "Firmware started");
        EXPECT_TRUE(WaitLogged("firmware runs"));
        // The firmware's output arrives whole at the default speed, to which both ends
        // went back. (Its banner follows the acknowledgement at once, so the command
        // has read part of it before it ended.)
        CommPort port;
        port.SetPortName(pty.SlavePath());
        ASSERT_TRUE(port.Open());
        port.PurgeReceive();
        board->RequestBurst();
        // Line 1 may still have been on its way: line 10 comes from the burst.
        const auto burstLine = [](const std::string& text) {
            const auto at = text.find("#10 u8=");
            return at != std::string::npos && text.find(" s16=", at) != std::string::npos;
        };
        std::string text;
        for (int i = 0; i < 20000 && !burstLine(text); ++i)
            if (const int b = port.ReadByte(); b >= 0) text += static_cast<char>(b);
        EXPECT_TRUE(burstLine(text)) << text;
        port.Close();
        EXPECT_EQ(c.program, Logged("speed 115942 baud (divisor 68)"));
        board->Stop();
        std::lock_guard lock(logMutex);
        log.clear();
    }
}

// --trace: every byte of the run on the line, from the greeting to the switch back,
// as the board's own log has it, each one at the speed the line ran then.
TEST_F(FlashCommandTest, TheTraceHoldsEveryByteOfTheRunAsTheBoardSawIt) {
    auto options = QuietBoard();
    options.logBytes = true;
    MakeBoard(std::move(options));
    const std::string trace = folder / "run.trace";
    ASSERT_EQ(Run({"--trace", trace, HexFile(AppStart, Pattern(256, 21))}), 0) << process->Err();
    bool ok = false;
    std::string bad;
    const auto lines = tracetest::ReadTrace(ReadFile(trace), ok, bad);
    ASSERT_TRUE(ok) << bad;
    const Bytes pc = tracetest::SentBy(lines, "pc");
    const Bytes fromBoard = tracetest::SentBy(lines, "board");
    // The board logs on its own thread, which may come a moment after the command ends.
    const auto logged = [&](const char* what, const Bytes& bytes) {
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (tracetest::BoardLogged(Log(), what) != bytes && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return tracetest::BoardLogged(Log(), what);
    };
    EXPECT_EQ(logged("received", pc), pc);
    EXPECT_EQ(logged("sent", fromBoard), fromBoard);
    ASSERT_FALSE(pc.empty());
    EXPECT_EQ(pc.front(), Wire::Esc);  // the answer to the greeting
    // The switch back's completion is the last byte, still at the programming speed.
    EXPECT_EQ(tracetest::Speeds(lines), (std::vector<int>{1200, 115200}));
    EXPECT_EQ(fromBoard.back(), 'b');
    EXPECT_TRUE(WaitLogged("speed 1200 baud (divisor 6665)"));
}

TEST_F(FlashCommandTest, ATraceThatCannotBeWrittenEndsTheJobBeforeThePortOpens) {
    const std::string nowhere = folder / "none/run.trace";
    EXPECT_EQ(Run({"--trace", nowhere, HexFile(AppStart, Pattern(64, 22))}), 3);
    EXPECT_EQ(process->Err(), "Can NOT write the trace " + nowhere + ": No such file or directory\n");
}

TEST_F(FlashCommandTest, StopSignalEndsTheJobAtTheNextBlockAndLeavesThePortUsable) {
    struct Case {
        const char* name;
        int signal;
        bool program;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"Ctrl+C while programming", SIGINT, true,
         {"quorvel-flash: stopping at the next block (a second signal stops at once)", "Programming aborted by user",
          "Stopped by SIGINT; the board is back at 1200 baud"}},
        {"SIGTERM while reading", SIGTERM, false,
         {"quorvel-flash: stopping at the next block (a second signal stops at once)", "Read aborted by user",
          "Stopped by SIGTERM; the board is back at 1200 baud"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = QuietBoard();
        options.eraseTime = 20ms;   // 32 blocks of about 20 ms: long enough to stop half way
        options.replyLatency = 1ms;
        MakeBoard(std::move(options));
        const Bytes data = Pattern(0x0800, 11);
        std::vector<std::string> args;
        if (c.program) args = {HexFile(AppStart, data)};
        else args = {"--read", folder / "read.hex"};

        FlashProcess& flash = Start(args);
        ASSERT_TRUE(flash.WaitForOutput("Address 2048  0%"));
        EXPECT_TRUE(std::filesystem::exists(LockFile()));
        flash.Signal(c.signal);
        EXPECT_EQ(flash.Wait(), 5);
        EXPECT_FALSE(std::filesystem::exists(LockFile()));

        EXPECT_EQ(Lines(flash.Err()), c.errors);
        if (c.program) {
            int written = 0;
            while (written < 32 && board->ReadFlash(AppStart + 64u * written, 64) ==
                                       Bytes(data.begin() + 64 * written, data.begin() + 64 * (written + 1)))
                ++written;
            EXPECT_GE(written, 1);
            EXPECT_LT(written, 32);
            EXPECT_EQ(board->ReadFlash(AppStart + 64u * written, 64), Bytes(64, 0xFF));
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder / "read.hex"));
        }
        EXPECT_TRUE(BoardAt(1200));
        // The port is not left in exclusive use, and the board answers at 1200 baud.
        const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        int exclusive = 1;
        EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        close(fd);
        CommPort port;
        port.SetPortName(pty.SlavePath());
        ASSERT_TRUE(port.Open());
        CommPortLink link(port);
        boottest::RecordingReport quiet;
        ViewEvents words(quiet);
        Bootloader probe(link, words);
        EXPECT_TRUE(probe.Command(Wire::UpperAddress, 0, 0));
        port.Close();
        board->Stop();
    }
}

// With --json the object comes all the same, from the run as far as it came.
TEST_F(FlashCommandTest, SecondSignalEndsAtOnceAndGivesThePortBack) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "plain");
        auto options = QuietBoard();
        options.faults = {FaultAt(sim::Fault::Kind::Silence, "cmd:5")};  // the first erase gets no prompt
        MakeBoard(std::move(options));
        const std::string file = HexFile(AppStart, Pattern(256, 12));
        std::vector<std::string> args{file};
        if (json) args.insert(args.begin(), "--json");

        FlashProcess& flash = Start(args);
        ASSERT_TRUE(WaitLogged("fault: silent until reset", 20s));
        EXPECT_TRUE(std::filesystem::exists(LockFile()));
        // Two signals at once: a first one alone would now end the silent wait itself
        // within a read time-out, and two of one kind may arrive as one.
        flash.Signal(SIGINT);
        flash.Signal(SIGTERM);
        EXPECT_EQ(flash.Wait(), 5);

        EXPECT_TRUE(Contains(flash.Err(), "quorvel-flash: stopped at once by a second signal")) << flash.Err();
        EXPECT_FALSE(Contains(flash.Err(), "does not respond"));
        EXPECT_FALSE(std::filesystem::exists(LockFile()));
        EXPECT_FALSE(TtyExclusive(pty.SlavePath()));
        if (json) {
            const auto lines = Lines(flash.Out());
            ASSERT_EQ(lines.size(), 1u) << flash.Out();
            Json result;
            ASSERT_TRUE(JsonReader(lines[0]).Read(result)) << lines[0];
            EXPECT_EQ(result["outcome"].text, "aborted");
            EXPECT_EQ(result["exit_code"].number, 5);
            EXPECT_EQ(result["job"].text, "program");
            EXPECT_EQ(result["file"].text, file);
            EXPECT_EQ(result["port"].text, pty.SlavePath());
            EXPECT_EQ(result["processor"].text, "PIC18F4520");
            EXPECT_EQ(result["message"].text, "quorvel-flash: stopped at once by a second signal");
        }
        board->Stop();
        log.clear();
    }
}

// The object comes for a command line that does not make sense too, wherever
// --json stands on it.
TEST_F(FlashCommandTest, JsonAfterACommandLineThatDoesNotMakeSense) {
    const std::string file = HexFile(AppStart, Pattern(64, 7));
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--json", "--reset", "sometimes", file}, "quorvel-flash: --reset sometimes: dtr, rts or none (see --help)"},
        {{"--erase", "--identify", "--json"},
         "quorvel-flash: one of --verify-only, --read, --erase and --identify at a time (see --help)"},
        {{"--no-such-option", "--json"}, "quorvel-flash: unknown option --no-such-option (see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        process = std::make_unique<FlashProcess>(Args(c.args));
        EXPECT_EQ(process->Wait(), 64);
        EXPECT_EQ(process->Err(), c.error + "\n");
        const auto lines = Lines(process->Out());
        ASSERT_EQ(lines.size(), 1u) << process->Out();
        Json result;
        ASSERT_TRUE(JsonReader(lines[0]).Read(result)) << lines[0];
        EXPECT_EQ(result["outcome"].text, "usage-error");
        EXPECT_EQ(result["exit_code"].number, 64);
        EXPECT_EQ(result["job"].kind, Json::Kind::Null);
        EXPECT_EQ(result["message"].text, c.error);
    }
}

// A name goes into the object as the file system holds it: UTF-8 as it is, a byte
// that is not UTF-8 as the character of its value.
TEST_F(FlashCommandTest, JsonGivesNamesAsTheFileSystemHoldsThem) {
    const struct {
        std::string name;
        std::string read;  // the name as the object gives it
    } cases[] = {
        {"pr\xC3\xBC" "f.hex", "pr\xC3\xBC" "f.hex"},
        {"pr\xFC" "f.hex", "pr\xC3\xBC" "f.hex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        const std::string missing = folder / c.name;
        EXPECT_EQ(Run({"--json", missing}), 3);
        const auto lines = Lines(process->Out());
        ASSERT_EQ(lines.size(), 1u) << process->Out();
        Json result;
        ASSERT_TRUE(JsonReader(lines[0]).Read(result)) << lines[0];
        EXPECT_EQ(result["file"].text, folder / c.read);
        EXPECT_EQ(result["message"].text,
                  "Hexfile can NOT be opened: " + (folder / c.read) + " (No such file or directory)");
    }
}

// A port that another program locks names that program and its lock file, as the
// window's box does.
TEST_F(FlashCommandTest, ALockedPortNamesItsHolder) {
    WriteFile(LockFile(), std::to_string(getpid()) + "\n");
    EXPECT_EQ(Run({"--json", HexFile(AppStart, Pattern(64, 7))}), 4);
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    const std::string error = "Can't open " + pty.SlavePath() + "\n" + pty.SlavePath() + " is locked by " + name +
                              " (process " + std::to_string(getpid()) + ") in " + LockFile() + ".";
    EXPECT_EQ(process->Err(), error + "\n");
    Json result;
    ASSERT_TRUE(JsonReader(process->Out()).Read(result)) << process->Out();
    EXPECT_EQ(result["message"].text, error);
    std::filesystem::remove(LockFile());
}

// A board fallen silent for good, and a signal while the job waits for it: the wait
// ends at its next empty read, the board is tried at the default speed once, and
// the job ends with exit code 5. A wait that did not ask for the stop would end ten
// seconds on with "Pic does not respond" and exit code 2.
TEST_F(FlashCommandTest, StopSignalEndsAWaitForASilentBoard) {
    struct Case {
        const char* wait;
        std::vector<std::string> args;
        const char* silentAt;
        const char* started;  // the job's line just before the silence
    };
    const Case cases[] = {
        {"the prompt of the run's first erase", {HexFile(AppStart, Pattern(256, 13))}, "cmd:5", "Transfer starting"},
        {"a byte of the read-back", {"--read", folder / "read.hex"}, "cmd:5+10", "Read starting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        auto options = QuietBoard();
        options.faults = {FaultAt(sim::Fault::Kind::Silence, c.silentAt)};
        MakeBoard(std::move(options));
        FlashProcess& flash = Start(c.args);
        ASSERT_TRUE(flash.WaitForOutput(c.started)) << flash.Out() << flash.Err();
        ASSERT_TRUE(WaitLogged("fault: silent until reset"));
        flash.Signal(SIGTERM);
        EXPECT_EQ(flash.Wait(), 5);
        EXPECT_EQ(Lines(flash.Err()),
                  (std::vector<std::string>{"quorvel-flash: stopping at the next block (a second signal stops at once)",
                                            "Transfer failed - stopped",
                                            "Warning - Pic not switched back to the default speed 1200 (stopped): "
                                            "reset the board",
                                            "Stopped by SIGTERM"}));
        EXPECT_FALSE(std::filesystem::exists(LockFile()));
        EXPECT_FALSE(std::filesystem::exists(folder / "read.hex"));
        board->Stop();
        // The ESC of the switch back, which the silent board left on the line.
        EXPECT_EQ(pty.ReadAll(), Bytes{Wire::Esc});
        std::lock_guard lock(logMutex);
        log.clear();
    }
}

// A pty has no modem lines: the system refuses to switch them, and the command says
// so and waits for a reset by hand. The shim that the next test preloads stands in
// for the lines the pty lacks.
TEST_F(FlashCommandTest, ResetOnALineThePortLacksIsAWarning) {
    EXPECT_EQ(Run({"--reset", "dtr", "--wait", "1", "--identify"}), 2);
    EXPECT_EQ(Lines(process->Err()),
              (std::vector<std::string>{"Warning - no reset: DTR of " + pty.SlavePath() +
                                            " cannot be switched (Inappropriate ioctl for device); reset the board by hand",
                                        "Transfer failed - Pic does not respond: no greeting within 1 s on " +
                                            pty.SlavePath() + " at 1200 baud"}));
}

// The board's reset is wired to a modem line: it resets when the line comes back
// to rest after a pulse of at least 10 ms, as behind an RC network (the glitches of
// opening a port are far shorter). It is running its firmware before the command
// starts, so only a reset makes it greet.
TEST_F(FlashCommandTest, ResetPulseOnDtrOrRtsMakesTheBoardGreet) {
    struct Case {
        const char* name;
        const char* option;
        std::string line;
        int rest;  // the line's state while the port is open
    };
    for (const Case& c : {Case{"DTR", "dtr", "DTR", 1}, Case{"RTS", "rts", "RTS", 0}}) {
        SCOPED_TRACE(c.name);
        auto options = QuietBoard();
        options.greetingWindow = 50ms;
        MakeBoard(std::move(options));
        board->Start(pty.Master());
        ASSERT_TRUE(WaitLogged("firmware runs"));

        int events[2];
        ASSERT_EQ(pipe(events), 0);
        fcntl(events[0], F_SETFD, FD_CLOEXEC);
        struct Change {
            std::string line;
            int state;
            long long ms;
        };
        std::mutex changesMutex;
        std::vector<Change> changes;
        std::thread wiring([&, fd = events[0]] {
            std::string pending;
            long long awaySince = -1;
            char buffer[256];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
                pending.append(buffer, static_cast<std::size_t>(n));
                for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                    std::istringstream fields(pending.substr(0, end));
                    pending.erase(0, end + 1);
                    Change change;
                    fields >> change.line >> change.state >> change.ms;
                    {
                        std::lock_guard lock(changesMutex);
                        changes.push_back(change);
                    }
                    if (change.line != c.line) continue;
                    if (change.state != c.rest) awaySince = change.ms;
                    else if (awaySince >= 0 && change.ms - awaySince >= 10) board->PressReset();
                }
            }
            close(fd);
        });
        ChildSetUp preload;
        preload.environment = {std::string("LD_PRELOAD=") + QUORVEL_MODEM_PRELOAD,
                               "QUORVEL_MODEM_EVENTS=" + std::to_string(events[1])};
        preload.inheritFd = events[1];
        process = std::make_unique<FlashProcess>(Args({"--reset", c.option, "--reset-ms", "40", "--identify"}), preload);
        close(events[1]);
        EXPECT_EQ(process->Wait(), 0) << process->Err();
        wiring.join();

        EXPECT_TRUE(Contains(process->Out(), "Reset by a 40 ms pulse on " + c.line + "\n")) << process->Out();
        EXPECT_TRUE(Contains(process->Out(), "Processor    PIC18F4520\n"));
        std::vector<Change> line;
        for (const Change& change : changes)
            if (change.line == c.line) line.push_back(change);
        ASSERT_GE(line.size(), 2u);
        const Change& away = line[line.size() - 2];
        const Change& back = line.back();
        EXPECT_EQ(away.state, 1 - c.rest);
        EXPECT_EQ(back.state, c.rest);
        EXPECT_GE(back.ms - away.ms, 40);
        board->Stop();
    }
}
