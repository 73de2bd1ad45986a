// The command and the window program a board alike: for the same file and the same
// settings, every byte either sends to the simulated board is the same, from the
// answer to the greeting to the switch back to the default speed. The command's
// other jobs go by the same blocks: what they send is stated here in terms of what
// the window's run sent, so that a change to the block rule, the read-back or the
// speed switch in one front end shows up as a difference.
#include "FlashTestSupport.h"
#include "TapLine.h"
#include "WindowTest.h"

#include "Board.h"
#include "platform/Forms.h"
#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

using namespace flashtest;

namespace {

// The simulated PIC18F4520 as the processor list gives it.
constexpr int ChipMemory = 32768;
constexpr int BootArea = 2048;
constexpr int EraseBlock = 64;
constexpr int WriteRow = 32;

// The line's two speeds, as the settings file names them; by default programming at
// 115200, the line at 1200.
struct LineSpeeds {
    int normal = 1200;
    int programming = 115200;

    static int Index(int rate) {
        return static_cast<int>(std::find(PortRates.begin(), PortRates.end(), rate) - PortRates.begin());
    }
    std::string Settings() const {
        return "[IO]\nIO_Comm_Baud=" + std::to_string(Index(normal)) +
               "\nIO_Comm_Prog_Baud=" + std::to_string(Index(programming)) + "\n[General]\nQuitconfimation=0\n";
    }
    // The 'B' frame that puts the board at `rate`: the UART runs at 8 MHz / (divisor + 1).
    static std::string Switch(int rate) { return "B " + std::to_string(8000000 / rate - 1) + " 0"; }
    // The board's speed after that switch.
    static double BoardRate(int rate) { return 8000000.0 / (8000000 / rate); }
};

sim::BoardOptions BoardOptions(int resetRate = 1200) {
    sim::BoardOptions options;
    options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
    options.resetRate = resetRate;
    options.textInterval = std::chrono::milliseconds(60000);
    // The program answers the greeting at once; a loaded machine must not see the
    // firmware start instead.
    options.greetingWindow = std::chrono::milliseconds(30000);
    return options;
}

// Lines of "ESC letter value last" and the data bytes, for a readable difference.
std::vector<std::string> Frames(const Bytes& sent) {
    std::vector<std::string> frames;
    char text[64];
    for (std::size_t i = 0; i < sent.size();) {
        if (sent[i] == 27 && i + 4 < sent.size() && sent[i + 1] >= 'A' && sent[i + 1] <= 'Z') {
            std::snprintf(text, sizeof text, "%c %d %d", sent[i + 1], sent[i + 2] << 8 | sent[i + 3], sent[i + 4]);
            frames.push_back(text);
            std::size_t data = sent[i + 1] == 'P' ? sent[i + 4] : 0;
            std::string bytes;
            for (i += 5; data > 0 && i < sent.size(); --data, ++i) {
                std::snprintf(text, sizeof text, "%02X", sent[i]);
                bytes += text;
            }
            if (!bytes.empty()) frames.push_back("  " + bytes);
        } else {
            std::snprintf(text, sizeof text, "byte %d", sent[i++]);
            frames.push_back(text);
        }
    }
    return frames;
}

using FrameList = std::vector<std::string>;

// The command letter of a frame line; 0 for a lone byte or a data line.
char Letter(const std::string& frame) {
    return frame.size() > 2 && frame[0] >= 'A' && frame[0] <= 'Z' && frame[1] == ' ' ? frame[0] : 0;
}

int FrameAddress(const std::string& frame) { return std::stoi(frame.substr(2)); }

std::string Frame(char letter, int value, int last) {
    return std::string(1, letter) + " " + std::to_string(value) + " " + std::to_string(last);
}

FrameList operator+(FrameList a, const FrameList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The frames with the exchanges of the given letters left out, a 'P' with its data.
FrameList Without(const FrameList& frames, const std::string& letters) {
    FrameList kept;
    bool dropping = false;
    for (const auto& frame : frames) {
        const char letter = Letter(frame);
        if (letter) dropping = letters.find(letter) != std::string::npos;
        else if (frame.rfind("  ", 0) != 0) dropping = false;
        if (!dropping) kept.push_back(frame);
    }
    return kept;
}

// What a run sent, in four parts: everything before the first erase (the greeting's
// answer, the identification, the switch to the programming speed), the blocks, the
// final check of one byte a block after the last erase, and the switch back when
// the run ended with one.
struct RunParts {
    FrameList head;
    FrameList blocks;
    FrameList check;
    FrameList switchBack;

    explicit RunParts(const FrameList& frames) {
        const auto firstErase = std::find_if(frames.begin(), frames.end(), [](auto& f) { return Letter(f) == 'Y'; });
        head.assign(frames.begin(), firstErase);
        blocks.assign(firstErase, frames.end());
        if (!blocks.empty() && Letter(blocks.back()) == 'B') {
            switchBack.push_back(blocks.back());
            blocks.pop_back();
        }
        while (!blocks.empty() && Letter(blocks.back()) == 'T' && blocks.back().substr(blocks.back().rfind(' ')) == " 1") {
            check.insert(check.begin(), blocks.back());
            blocks.pop_back();
        }
    }

    // The read-back of one block as the run does it: its 'T' frames, at addresses
    // from the block's start.
    FrameList ReadBackOf(int block) const {
        FrameList frames;
        const auto first = std::find_if(blocks.begin(), blocks.end(), [](auto& f) { return Letter(f) == 'Y'; });
        if (first == blocks.end()) return frames;
        const int start = FrameAddress(*first);
        for (auto f = first + 1; f != blocks.end() && Letter(*f) != 'Y'; ++f)
            if (Letter(*f) == 'T')
                frames.push_back(Frame('T', block + FrameAddress(*f) - start, std::stoi(f->substr(f->rfind(' ')))));
        return frames;
    }
};

// The board's flash within the chip's memory as a programming run leaves it on a
// board that came fresh: the boot area as it was, every other byte the image's,
// erased where the image has none.
Bytes ExpectedFlash(const std::vector<int>& cells) {
    Bytes flash = sim::Board(BoardOptions()).ReadFlash(0, ChipMemory);
    for (int a = BootArea; a < ChipMemory; ++a)
        flash[static_cast<std::size_t>(a)] = static_cast<unsigned char>(cells[a]);
    return flash;
}

// Data records into a byte map; every address the file does not name reads 0xFF.
std::vector<int> ReadHexCells(const std::string& text) {
    std::vector<int> cells(0x10000, 0xFF);
    for (const std::string& line : Lines(text)) {
        if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") continue;
        const int count = std::stoi(line.substr(1, 2), nullptr, 16);
        const int address = std::stoi(line.substr(3, 4), nullptr, 16);
        for (int i = 0; i < count; ++i) cells[address + i] = std::stoi(line.substr(9 + 2 * i, 2), nullptr, 16);
    }
    return cells;
}

// Waits for a state that another thread brings about; false if it does not come.
bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct WindowRun {
    Bytes sent;
    Bytes flash;
    std::vector<std::string> memo;  // its lines of text
    std::string status;             // the status line under the tool bar
    double boardRate = 0;           // the board's speed once the run has ended
};

struct CommandRun {
    Bytes sent;
    int code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> Output() const { return Lines(out + err); }
};

class WindowAlikeTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
        std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
    }

    bool MemoHas(const std::string& line) const { return HasLine(MemoLines(), line); }

    // "Open HEX-file and transfer to Pic" for `file` on a fresh board, to the last
    // line the run shows.
    void RunWindow(const std::string& file, const LineSpeeds& line, WindowRun& run) {
        TapLine tap;
        sim::Board board(BoardOptions(line.normal));
        WriteSettings(line.Settings(), tap.ProgramPath());
        CreateWindows();
        ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
        ArmRunOn(file);
        tap.FollowSpeed();
        board.Start(tap.BoardFd());
        // Every byte the run sends is on the tap before the reply that lets the run
        // show its last line.
        ASSERT_TRUE(RunUntil(
            [this] {
                for (const auto& l : MemoLines())
                    if (l == "Transfer OK" || l.rfind("Transfer failed - ", 0) == 0) return true;
                return false;
            },
            20000));
        // The lines of text; the memo's empty lines between them are left out.
        for (const auto& l : MemoLines())
            if (!l.empty()) run.memo.push_back(l);
        run.status = Form1->Label2->Caption();
        run.sent = tap.Sent();
        run.flash = board.ReadFlash(0, ChipMemory);
        // The board's switch back follows the completion it sent, after a failure
        // too; a board that is not switched back stays where it is.
        RunUntil([&] { return board.Rate() == LineSpeeds::BoardRate(line.normal); },
                 HasLine(run.memo, "Transfer OK") ? 10000 : 2000);
        run.boardRate = board.Rate();
        board.Stop();
        DestroyWindows();
        TargetPort.Close();
    }

    // quorvel-flash with `arguments` against `board`, on a tap of its own.
    void RunCommand(sim::Board& board, const LineSpeeds& line, const std::vector<std::string>& arguments,
                    CommandRun& run) {
        TapLine tap;
        const std::string settings = folder + "/flash.LOG";
        std::ofstream(settings, std::ios::binary) << "[Ports]\nCOM2=" << tap.ProgramPath() << "\n" << line.Settings();
        std::vector<std::string> args{"--settings", settings, "--proc", folder + "/proc.txt"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        FlashProcess flash(args);
        // The command has set its speed by now; the greeting must meet it on the board's side.
        ASSERT_TRUE(flash.WaitForOutput("Wait for pic...")) << flash.Err();
        tap.FollowSpeed();
        board.Start(tap.BoardFd());
        run.code = flash.Wait();
        run.out = flash.Out();
        run.err = flash.Err();
        run.sent = tap.Sent();
        // Whatever the job's end, the command leaves the board at the default speed:
        // switched back to it, or never switched (a job refused after the identification).
        EXPECT_TRUE(Eventually([&] {
            return board.Rate() == LineSpeeds::BoardRate(line.normal) || board.Rate() == line.normal;
        }))
            << "board at " << board.Rate() << " after " << run.err;
        board.Stop();
    }
};

}  // namespace

TEST_F(WindowAlikeTest, TheCommandSendsWhatTheWindowSends) {
    std::mt19937 random(17);
    Bytes data(0x0A00);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    const std::string file = folder + "/firmware.hex";
    // From the boot area on, so that the warning and its rule are part of it.
    WriteFile(file, HexRecords(0x0700, data));

    const LineSpeeds line;
    WindowRun window;
    ASSERT_NO_FATAL_FAILURE(RunWindow(file, line, window));
    EXPECT_TRUE(HasLine(window.memo, "Warning - code in bootsector"));
    EXPECT_TRUE(HasLine(window.memo, "Transfer OK"));

    sim::Board board(BoardOptions());
    CommandRun command;
    ASSERT_NO_FATAL_FAILURE(RunCommand(board, line, {"--skip-boot-area", file}, command));
    ASSERT_EQ(command.code, 0) << command.err;
    EXPECT_TRUE(command.err.find("Warning - code in bootsector") != std::string::npos);

    EXPECT_EQ(board.ReadFlash(0, ChipMemory), window.flash);
    EXPECT_EQ(Frames(command.sent), Frames(window.sent));
    EXPECT_EQ(command.sent, window.sent);
    // What the run sends first and last: the greeting's answer, the identification,
    // the switches.
    const auto frames = Frames(command.sent);
    ASSERT_GE(frames.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 5),
              (std::vector<std::string>{"byte 27", "S 0 63", "T 65534 2", "S 0 0", "B 68 0"}));
    EXPECT_EQ(frames[5], "Y 2048 0");
    EXPECT_EQ(frames.back(), "B 6665 0");
}

// Without --skip-boot-area, a file with data in the bootloader's area ends the
// command before anything is erased: exit code 3, the window's warning, and how
// to link the application instead. The board's flash is untouched.
TEST_F(WindowAlikeTest, TheCommandRefusesAFileLinkedIntoTheBootArea) {
    Bytes data(0x0400, 0x12);
    const std::string file = folder + "/linked-at-zero.hex";
    WriteFile(file, HexRecords(0x0000, data));

    const LineSpeeds line;
    sim::Board board(BoardOptions());
    const Bytes before = board.ReadFlash(0, ChipMemory);
    CommandRun command;
    ASSERT_NO_FATAL_FAILURE(RunCommand(board, line, {file}, command));
    EXPECT_EQ(command.code, 3) << command.err;
    EXPECT_TRUE(command.err.find("Warning - code in bootsector") != std::string::npos) << command.err;
    EXPECT_TRUE(command.err.find("link the application at 0x0800") != std::string::npos) << command.err;
    EXPECT_TRUE(command.err.find("--skip-boot-area") != std::string::npos) << command.err;
    EXPECT_FALSE(HasLine(command.Output(), "Transfer OK"));
    for (const std::string& frame : Frames(command.sent)) EXPECT_NE(frame.front(), 'Y') << frame;
    EXPECT_EQ(board.ReadFlash(0, ChipMemory), before);
}

namespace {

struct Piece {
    int address;
    int size;
};

struct ImageCase {
    const char* name;
    std::vector<Piece> pieces;  // filled with bytes from a fixed seed
    std::size_t perRecord;
    LineSpeeds line;
    // What the window shows once the run has ended, and how the command ends.
    std::vector<std::string> memo;
    int exitCode;
    int differsFrom;        // where the command finds the board first differing, or -1
    int differing;          // and how many bytes differ
};

std::ostream& operator<<(std::ostream& out, const ImageCase& c) { return out << c.name; }

const std::vector<ImageCase>& ImageCases() {
    const std::vector<std::string> bootWarning{"Transfer starting", "Warning - code in bootsector", "Transfer OK"};
    static const std::vector<ImageCase> cases = {
        {"IntoTheBootArea", {{0x0700, 0x0A00}}, 16, {}, bootWarning, 0, -1, 0},
        // A reset vector at 0 and the application right above the boot area.
        {"FromAddressZero", {{0x0000, 0x0810}}, 16, {}, bootWarning, 0, -1, 0},
        // Holes inside a block, a run of empty blocks, a piece across a block boundary,
        // and other speeds on the line.
        {"WithGaps", {{0x0800, 48}, {0x0850, 16}, {0x0C00, 100}, {0x1F3E, 5}}, 16, {9600, 57600},
         {"Transfer starting", "Transfer OK"}, 0, -1, 0},
        // The last block only partly filled, by records that cross the rows.
        {"LastBlockPartial", {{0x0800, 0x01A5}}, 7, {2400, 38400}, {"Transfer starting", "Transfer OK"}, 0, -1, 0},
        // The chip's memory ends at 0x8000: the board ignores erases and writes above
        // it and reads it as zero, so the run's read-back differs there.
        {"PastTheChipsMemory", {{0x7F00, 0x0200}}, 16, {},
         {"Transfer starting", "Transfer failed - verify error"}, 1, 0x8000, 256},
    };
    return cases;
}

class WindowAlikeImageTest : public WindowAlikeTest, public ::testing::WithParamInterface<ImageCase> {
protected:
    void SetUp() override {
        WindowAlikeTest::SetUp();
        file = folder + "/image.hex";
        cells.assign(0x10000, 0xFF);
        std::mt19937 random(29);
        std::string text;
        for (const auto& piece : GetParam().pieces) {
            Bytes data(static_cast<std::size_t>(piece.size));
            // No zero byte, so that a byte read as zero past the chip's memory always differs.
            for (auto& b : data) b = static_cast<unsigned char>(random() % 255 + 1);
            for (int i = 0; i < piece.size; ++i) cells[piece.address + i] = data[static_cast<std::size_t>(i)];
            highest = std::max(highest, piece.address + piece.size - 1);
            lowest = std::min(lowest, piece.address);
            text += HexRecords(piece.address, data, GetParam().perRecord);
            text.resize(text.size() - std::string(":00000001FF\n").size());
        }
        WriteFile(file, text + ":00000001FF\n");
    }

    // The blocks a programming run goes through: from the block of the lowest byte,
    // never below the boot area, to the block of the highest one.
    FrameList ExpectedBlocks() const {
        FrameList frames;
        for (int block = std::max(lowest & ~(EraseBlock - 1), BootArea); block <= (highest & ~(EraseBlock - 1));
             block += EraseBlock) {
            frames.push_back(Frame('Y', block, 0));
            for (int row = block; row < block + EraseBlock; row += WriteRow) {
                frames.push_back(Frame('P', row, WriteRow));
                std::string bytes = "  ";
                char hex[4];
                for (int i = 0; i < WriteRow; ++i) {
                    std::snprintf(hex, sizeof hex, "%02X", cells[row + i]);
                    bytes += hex;
                }
                frames.push_back(bytes);
            }
            frames.push_back(Frame('T', block, EraseBlock));
        }
        return frames;
    }

    // The final check: one byte of each block, the first the image does not leave erased.
    FrameList ExpectedCheck() const {
        FrameList frames;
        for (int block = std::max(lowest & ~(EraseBlock - 1), BootArea); block <= (highest & ~(EraseBlock - 1));
             block += EraseBlock)
            for (int a = block; a < block + EraseBlock; ++a)
                if (cells[a] != 0xFF) {
                    frames.push_back(Frame('T', a, 1));
                    break;
                }
        return frames;
    }

    bool FlashMatchesImage(const Bytes& flash) const {
        for (int a = BootArea; a < ChipMemory; ++a)
            if (flash[static_cast<std::size_t>(a)] != cells[a]) return false;
        return true;
    }

    // The message the command ends with when the board differs from the file where
    // it reads zero: past the chip's memory.
    std::string DifferenceLine() const {
        const ImageCase& c = GetParam();
        char text[160];
        std::snprintf(text, sizeof text,
                      "First difference at address %d (0x%04X): the board holds 0x00, the file 0x%02X; %d bytes differ",
                      c.differsFrom, c.differsFrom, cells[c.differsFrom], c.differing);
        return text;
    }

    std::string file;
    std::vector<int> cells;
    int lowest = 0x10000;
    int highest = 0;
};

}  // namespace

// The window's run and the command's, byte for byte on the wire and in the board's
// flash, with what each tells the user.
TEST_P(WindowAlikeImageTest, ProgrammingRun) {
    const ImageCase& c = GetParam();
    WindowRun window;
    ASSERT_NO_FATAL_FAILURE(RunWindow(file, c.line, window));
    sim::Board board(BoardOptions(c.line.normal));
    CommandRun command;
    // As the window does: data in the boot area is left out.
    ASSERT_NO_FATAL_FAILURE(RunCommand(board, c.line, {"--skip-boot-area", file}, command));
    const Bytes flash = board.ReadFlash(0, ChipMemory);

    EXPECT_EQ(window.memo, c.memo);
    EXPECT_EQ(command.code, c.exitCode) << command.out << command.err;
    for (const auto& line : window.memo) EXPECT_TRUE(HasLine(command.Output(), line)) << line << "\n" << command.err;
    // The size the run names at its end, in the window's status line and in the
    // command's output.
    EXPECT_EQ(window.status, "Memory used=" + std::to_string((highest & ~(EraseBlock - 1)) + EraseBlock) +
                                 " bytes ( bootloader included )");
    EXPECT_TRUE(HasLine(command.Output(), window.status)) << command.out;
    if (c.differsFrom >= 0) {
        EXPECT_EQ(Lines(command.err).back(), DifferenceLine()) << command.err;
    }

    // The same flash on both boards; within the chip's memory it is the image's.
    EXPECT_EQ(flash, window.flash);
    EXPECT_EQ(flash, ExpectedFlash(cells));
    // Neither reports success for a flash that is not the image's.
    const bool ok = c.exitCode == 0;
    EXPECT_EQ(HasLine(window.memo, "Transfer OK"), ok);
    EXPECT_EQ(HasLine(command.Output(), "Transfer OK"), ok);
    if (!FlashMatchesImage(flash)) {
        EXPECT_FALSE(ok);
    }

    // The run: identification, the programming speed, every block erased, written row
    // by row and read back, and after a verified download the default speed.
    const RunParts run(Frames(window.sent));
    EXPECT_EQ(run.head, (FrameList{"byte 27", "S 0 63", "T 65534 2", "S 0 0", LineSpeeds::Switch(c.line.programming)}));
    EXPECT_EQ(run.blocks, ExpectedBlocks());
    // A run whose blocks all read back right checks each once more after the last erase.
    EXPECT_EQ(run.check, ok ? ExpectedCheck() : FrameList{});
    // Whatever the verify found, both put the board back at the default speed.
    EXPECT_EQ(run.switchBack, FrameList{LineSpeeds::Switch(c.line.normal)});
    EXPECT_EQ(window.boardRate, LineSpeeds::BoardRate(c.line.normal));

    if (ok) {
        EXPECT_EQ(Frames(command.sent), Frames(window.sent));
        EXPECT_EQ(command.sent, window.sent);
    } else {
        // After a failed verify both runs end with the switch back. The command then
        // reads the same blocks back again at the programming speed to find the
        // first difference, and switches back once more.
        EXPECT_EQ(Frames(command.sent), Frames(window.sent) + FrameList{LineSpeeds::Switch(c.line.programming)} +
                                            Without(run.blocks, "YP") + FrameList{LineSpeeds::Switch(c.line.normal)});
        ASSERT_GT(command.sent.size(), window.sent.size());
        EXPECT_TRUE(std::equal(window.sent.begin(), window.sent.end(), command.sent.begin()));
    }
}

// --verify-only, --read and --erase on the board the command programmed, each
// against the window's run of the same image.
TEST_P(WindowAlikeImageTest, OtherJobs) {
    const ImageCase& c = GetParam();
    WindowRun window;
    ASSERT_NO_FATAL_FAILURE(RunWindow(file, c.line, window));
    const RunParts run(Frames(window.sent));
    ASSERT_FALSE(run.blocks.empty());
    const FrameList switchBack{LineSpeeds::Switch(c.line.normal)};

    sim::Board board(BoardOptions(c.line.normal));
    CommandRun program;
    ASSERT_NO_FATAL_FAILURE(RunCommand(board, c.line, {"--skip-boot-area", file}, program));
    ASSERT_EQ(program.code, c.exitCode) << program.err;
    const Bytes programmed = board.ReadFlash(0, ChipMemory);

    // The run's read-back and nothing else: its 'T' frames in its order, between the
    // same switches.
    CommandRun verify;
    ASSERT_NO_FATAL_FAILURE(RunCommand(board, c.line, {"--verify-only", file}, verify));
    EXPECT_EQ(verify.code, c.exitCode) << verify.out << verify.err;
    if (c.differsFrom >= 0) {
        EXPECT_EQ(Lines(verify.err).back(), DifferenceLine()) << verify.err;
    }
    EXPECT_EQ(Frames(verify.sent), run.head + Without(run.blocks, "YP") + switchBack);
    EXPECT_EQ(board.ReadFlash(0, ChipMemory), programmed);

    // The whole application area, each block read in the run's pieces.
    FrameList readBacks;
    FrameList erases;
    for (int block = BootArea; block < ChipMemory; block += EraseBlock) {
        readBacks = readBacks + run.ReadBackOf(block);
        erases = erases + FrameList{Frame('Y', block, 0)} + run.ReadBackOf(block);
    }
    CommandRun read;
    const std::string readFile = folder + "/read.hex";
    ASSERT_NO_FATAL_FAILURE(RunCommand(board, c.line, {"--read", readFile}, read));
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(Frames(read.sent), run.head + readBacks + switchBack);
    std::vector<int> readCells = ReadHexCells(ReadFile(readFile));
    for (int a = 0; a < BootArea; ++a) readCells[a] = programmed[static_cast<std::size_t>(a)];
    EXPECT_EQ(ExpectedFlash(readCells), programmed);

    CommandRun erase;
    ASSERT_NO_FATAL_FAILURE(RunCommand(board, c.line, {"--erase"}, erase));
    EXPECT_EQ(erase.code, 0) << erase.err;
    EXPECT_EQ(Frames(erase.sent), run.head + erases + switchBack);
    EXPECT_EQ(board.ReadFlash(0, ChipMemory), ExpectedFlash(std::vector<int>(0x10000, 0xFF)));
}

INSTANTIATE_TEST_SUITE_P(Images, WindowAlikeImageTest, ::testing::ValuesIn(ImageCases()),
                         [](const auto& info) { return std::string(info.param.name); });
