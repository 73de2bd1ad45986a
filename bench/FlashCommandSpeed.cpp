// The command against the window: the same image programmed through quorvel-flash
// and through the main window (offscreen), each on its own pty with a paced
// simulated board, and both set against the protocol's bound.
//
// Each time runs from the board's power-up to "Transfer OK": the greeting and its
// answer, the identification at the default speed, the switch, the blocks and the
// switch back. Two figures, counted from the frame layout, set them in scale:
//   line bound  that traffic both ways at 10 bits a byte at the speed in force
//               (the exchange is lock-step, so nothing overlaps), plus the board's
//               flash times and reply latencies and the run's fixed 100 ms wait
//               after the first switch: what a real serial line allows;
//   board floor the same with the board's bytes only: the simulated board paces
//               what it sends, while the program's bytes cross the pty at once.
// The board's flash is checked after each run.
//
//   flash_command_speed [--bytes N] [--speed 115200] [--default 1200]
//                       [--erase-ms 2] [--write-ms 2] [--latency-ms 0]
#include "FlashTestSupport.h"

#include "Board.h"
#include "platform/Controls.h"
#include "app/shell/QuorvelApp.h"
#include "platform/Forms.h"
#include "serial/CommPort.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "support/Pty.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// A 64 KiB part: its 32 KiB image runs from 0x0800 to 0x87FF.
constexpr const char* Chip = "PIC18F4620.0C0,64:64;64-2048";
constexpr int ImageStart = 0x0800;

struct Options {
    int bytes = 32768;
    int speed = 115200;
    int normal = 1200;
    int eraseMs = 2;
    int writeMs = 2;
    int latencyMs = 0;
};

int RateIndex(int rate) {
    return static_cast<int>(std::find(PortRates.begin(), PortRates.end(), rate) - PortRates.begin());
}

struct Bound {
    double line = 0;
    double board = 0;
};

// The line time of the whole exchange, counted from the frame layout.
Bound Expected(const Options& o, const sim::Processor& chip) {
    struct Bytes {
        long pc = 0;
        long board = 0;
        // ESC and four bytes from the PC; prompt, acknowledgement and completion back.
        void Command(long pcData = 0, long boardData = 0) {
            pc += 5 + pcData;
            board += 3 + boardData;
        }
    } atDefault, atSpeed;
    atDefault.board += 4;  // "Ok", line feed, and 'q' for the ESC
    atDefault.pc += 1;
    atDefault.Command();        // 'S' 63
    atDefault.Command(0, 2);    // 'T' of the two ID bytes
    atDefault.Command();        // 'S' 0
    atDefault.Command();        // 'B' to the programming speed
    const long blocks = (o.bytes + chip.eraseBlock - 1) / chip.eraseBlock;
    const long rows = chip.eraseBlock / chip.writeRow;
    for (long b = 0; b < blocks; ++b) {
        atSpeed.Command();
        for (long r = 0; r < rows; ++r) atSpeed.Command(chip.writeRow);
        atSpeed.Command(0, chip.eraseBlock);
    }
    for (long b = 0; b < blocks; ++b) atSpeed.Command(0, 1);  // the final check, a byte a block
    atSpeed.Command();  // 'B' back
    const long commands = 4 + blocks * (3 + rows) + 1;
    const double fixed =
        0.101 + blocks * (o.eraseMs + rows * o.writeMs) / 1000.0 + commands * 2.0 * o.latencyMs / 1000.0;
    return {(atDefault.pc + atDefault.board) * 10.0 / o.normal + (atSpeed.pc + atSpeed.board) * 10.0 / o.speed + fixed,
            atDefault.board * 10.0 / o.normal + atSpeed.board * 10.0 / o.speed + fixed};
}

sim::BoardOptions Paced(const Options& o) {
    sim::BoardOptions board;
    board.processor = *sim::ParseProcessorLine(Chip);
    board.resetRate = o.normal;
    board.pace = true;
    board.greetingWindow = std::chrono::milliseconds(5000);
    board.textInterval = std::chrono::milliseconds(600000);
    board.eraseTime = std::chrono::milliseconds(o.eraseMs);
    board.writeTime = std::chrono::milliseconds(o.writeMs);
    board.replyLatency = std::chrono::milliseconds(o.latencyMs);
    return board;
}

struct Result {
    double seconds = -1;
    std::string failure;
};

std::string Settings(const Options& o, const std::string& port) {
    return "[Ports]\nCOM2=" + port + "\n[IO]\nIO_Comm_Baud=" + std::to_string(RateIndex(o.normal)) +
           "\nIO_Comm_Prog_Baud=" + std::to_string(RateIndex(o.speed)) + "\n[General]\nQuitconfimation=0\n";
}

std::string CheckFlash(const sim::Board& board, const std::vector<std::uint8_t>& data) {
    return board.ReadFlash(ImageStart, data.size()) == data ? "" : "the board's flash differs from the image";
}

Result ThroughTheCommand(const Options& o, const std::string& folder, const std::string& file,
                         const std::vector<std::uint8_t>& data) {
    Result result;
    Pty pty;
    sim::Board board(Paced(o));
    const std::string settings = folder + "/flash.LOG";
    std::ofstream(settings) << Settings(o, pty.SlavePath());
    flashtest::FlashProcess flash({"--settings", settings, "--proc", folder + "/proc.txt", file});
    if (!flash.WaitForOutput("Wait for pic...")) {
        result.failure = "quorvel-flash did not wait for the board: " + flash.Err();
        return result;
    }
    const auto start = Clock::now();
    board.Start(pty.Master());
    const bool ok = flash.WaitForOutput("Transfer OK\n", std::chrono::minutes(10));
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int code = flash.Wait();
    if (!ok || code != 0) result.failure = "quorvel-flash ended with " + std::to_string(code) + ": " + flash.Err();
    else result.failure = CheckFlash(board, data);
    board.Stop();
    return result;
}

Result ThroughTheWindow(const Options& o, const std::string& folder, const std::string& file,
                        const std::vector<std::uint8_t>& data) {
    Result result;
    Pty pty;
    sim::Board board(Paced(o));
    std::ofstream(folder + "/quorvel.LOG") << Settings(o, pty.SlavePath());
    auto quorvel = std::make_unique<TQuorvelApp>(folder + "/quorvel.LOG");
    Form1->Show();
    const auto memoHas = [](const std::string& text) {
        for (int i = 0; i < Form1->Memo1->Lines->Count(); ++i)
            if (Form1->Memo1->Lines->Strings(i).rfind(text, 0) == 0) return true;
        return false;
    };
    if (Application->RunUntil([] { return !Form1->session.FirstIdle(); }, 5000)) {
        OpenDialogHook = [&](TOpenDialog& dialog) {
            dialog.FileName = file;
            return true;
        };
        Form1->ToolButton1->Click();
        OpenDialogHook = nullptr;
        Form1->ToolButton2->Click();
    }
    if (!Application->RunUntil([] { return Form1->session.Unit1.WaitMode == wmWaiting; }, 5000)) {
        result.failure = "the window did not wait for the board";
    } else {
        const auto start = Clock::now();
        board.Start(pty.Master());
        const bool ended = Application->RunUntil(
            [&] { return memoHas("Transfer OK") || memoHas("Transfer failed - "); }, 600000);
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ended || !memoHas("Transfer OK")) result.failure = "the window's run did not end with \"Transfer OK\"";
        else result.failure = CheckFlash(board, data);
    }
    board.Stop();
    quorvel.reset();
    TargetPort.Close();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--bytes")) o.bytes = value;
        else if (!std::strcmp(argv[i], "--speed")) o.speed = value;
        else if (!std::strcmp(argv[i], "--default")) o.normal = value;
        else if (!std::strcmp(argv[i], "--erase-ms")) o.eraseMs = value;
        else if (!std::strcmp(argv[i], "--write-ms")) o.writeMs = value;
        else if (!std::strcmp(argv[i], "--latency-ms")) o.latencyMs = value;
    }
    const sim::Processor chip = *sim::ParseProcessorLine(Chip);
    if (o.bytes <= 0 || ImageStart + o.bytes > chip.flashSize || !IsPortRate(o.speed) || !IsPortRate(o.normal)) {
        std::printf("flash_command_speed: %d bytes from 0x%04X at %d baud do not fit %s\n", o.bytes, ImageStart,
                    o.speed, Chip);
        return 2;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/quorvel-flash-speed-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    std::ofstream(folder + "/proc.txt") << "heading\nheading\n" << Chip << "\n";
    // The window reads its list from the current folder.
    if (chdir(folder.c_str()) != 0) return 1;

    std::mt19937 random(20240611);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(o.bytes));
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::string file = folder + "/image.hex";
    flashtest::WriteFile(file, flashtest::HexRecords(ImageStart, data));

    TApplication application;
    Application->Initialize(argc, argv);
    const Bound bound = Expected(o, chip);
    std::printf("%s: %d bytes from 0x%04X at %d baud (default %d), erase %d ms, write %d ms, latency %d ms\n",
                chip.name.c_str(), o.bytes, ImageStart, o.speed, o.normal, o.eraseMs, o.writeMs, o.latencyMs);
    std::printf("  power-up to \"Transfer OK\": line bound %.3f s, board floor %.3f s\n", bound.line, bound.board);
    const Result command = ThroughTheCommand(o, folder, file, data);
    const Result window = ThroughTheWindow(o, folder, file, data);
    std::filesystem::remove_all(folder);

    int status = 0;
    for (const auto& [name, r] : {std::pair{"quorvel-flash", command}, std::pair{"the window  ", window}}) {
        if (!r.failure.empty()) {
            std::printf("  %s: FAILED: %s\n", name, r.failure.c_str());
            status = 1;
        } else {
            std::printf("  %s: %.3f s; ratio to the line bound %.3f, to the board floor %.3f; flash intact\n", name,
                        r.seconds, r.seconds / bound.line, r.seconds / bound.board);
        }
    }
    if (status == 0)
        std::printf("  the command takes %.3f times the window's time\n", command.seconds / window.seconds);
    return status;
}
