// Many boards at once against one after the other: one quorvel-flash with a --port
// for each board, set against the same boards flashed by one quorvel-flash each,
// in turn. Every board is a simulated one behind a relay that carries both
// directions at the line rate (Relay.h); the boards greet every 250 ms until a job
// answers, so that each job's own wait for the greeting is short and alike.
//
// Each time runs from the start of the command to its end. The goal: all boards at
// once take at most 1.2 times as long as one board alone. The boards' flash is
// checked after each run.
//
//   many_boards [--boards 8] [--bytes 8192] [--speed 115200] [--erase-ms 2] [--write-ms 2]
#include "FlashTestSupport.h"

#include "Board.h"
#include "Relay.h"
#include "support/Pty.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* Chip = sim::DefaultProcessorLine;
constexpr int ImageStart = 0x0800;

struct Options {
    int boards = 8;
    int bytes = 8192;
    int speed = 115200;
    int eraseMs = 2;
    int writeMs = 2;
};

// A board behind its relay, greeting until it is answered.
struct Bench {
    Bench(const Options& o) {
        sim::BoardOptions options;
        options.processor = *sim::ParseProcessorLine(Chip);
        options.resetRate = o.speed;
        options.greetingWindow = std::chrono::milliseconds(50);
        options.resetEvery = std::chrono::milliseconds(250);
        options.textInterval = std::chrono::milliseconds(600000);
        options.eraseTime = std::chrono::milliseconds(o.eraseMs);
        options.writeTime = std::chrono::milliseconds(o.writeMs);
        board = std::make_unique<sim::Board>(options);
        relay = std::make_unique<Relay>(pcLine.Master(), boardLine.SlavePath(), std::chrono::microseconds(0), true);
        board->Start(boardLine.Master());
    }
    ~Bench() { board->Stop(); }
    void Erase(std::size_t bytes) { board->LoadFlash(ImageStart, std::vector<std::uint8_t>(bytes, 0xFF)); }

    Pty pcLine;
    Pty boardLine;
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<Relay> relay;
};

// One command on `ports`; its time, or a negative one after a failure (said).
double Flash(const std::vector<std::string>& common, const std::vector<Bench*>& benches) {
    std::vector<std::string> arguments = common;
    for (const Bench* bench : benches) arguments.insert(arguments.begin(), {"--port", bench->pcLine.SlavePath()});
    const auto start = Clock::now();
    flashtest::FlashProcess flash(arguments);
    const int code = flash.Wait(std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (code == 0) return seconds;
    std::printf("  FAILED: quorvel-flash ended with %d: %s%s\n", code, flash.Out().c_str(), flash.Err().c_str());
    return -1;
}

bool AllHold(const std::vector<std::unique_ptr<Bench>>& benches, const std::vector<std::uint8_t>& data) {
    for (const auto& bench : benches)
        if (bench->board->ReadFlash(ImageStart, data.size()) != data) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--boards")) o.boards = value;
        else if (!std::strcmp(argv[i], "--bytes")) o.bytes = value;
        else if (!std::strcmp(argv[i], "--speed")) o.speed = value;
        else if (!std::strcmp(argv[i], "--erase-ms")) o.eraseMs = value;
        else if (!std::strcmp(argv[i], "--write-ms")) o.writeMs = value;
    }
    const sim::Processor chip = *sim::ParseProcessorLine(Chip);
    if (o.boards < 1 || o.bytes <= 0 || ImageStart + o.bytes > chip.flashSize || !IsPortRate(o.speed)) {
        std::printf("many_boards: %d boards of %d bytes from 0x%04X at %d baud do not fit %s\n", o.boards, o.bytes,
                    ImageStart, o.speed, Chip);
        return 2;
    }
    char pattern[] = "/tmp/quorvel-many-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    flashtest::WriteFile(folder + "/proc.txt", "heading\nheading\n" + std::string(Chip) + "\n");
    flashtest::WriteFile(folder + "/flash.LOG", "");
    std::mt19937 random(20270104);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(o.bytes));
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::string file = folder + "/image.hex";
    flashtest::WriteFile(file, flashtest::HexRecords(ImageStart, data));
    const std::string speed = std::to_string(o.speed);
    const std::vector<std::string> common{"--settings", folder + "/flash.LOG", "--proc", folder + "/proc.txt",
                                          "--baud",     speed,                "--prog-baud", speed,
                                          "--wait",     "20",                 "--quiet",     file};

    std::vector<std::unique_ptr<Bench>> benches;
    for (int i = 0; i < o.boards; ++i) benches.push_back(std::make_unique<Bench>(o));
    std::vector<Bench*> all;
    for (const auto& bench : benches) all.push_back(bench.get());

    std::printf("%s: %d boards, %d bytes from 0x%04X each, %d baud both ways at the line rate, erase %d ms, "
                "write %d ms per row\n",
                chip.name.c_str(), o.boards, o.bytes, ImageStart, o.speed, o.eraseMs, o.writeMs);
    int status = 0;
    // One after the other, each board by a command of its own; the first alone is "one".
    double inTurn = 0;
    double one = 0;
    for (const auto& bench : benches) {
        const double seconds = Flash(common, {bench.get()});
        if (seconds < 0) status = 1;
        inTurn += seconds;
        if (one == 0) one = seconds;
    }
    if (!AllHold(benches, data)) {
        std::printf("  FAILED: a board's flash differs after the runs one after the other\n");
        status = 1;
    }
    for (const auto& bench : benches) bench->Erase(data.size());
    const double atOnce = Flash(common, all);
    if (atOnce < 0) status = 1;
    if (!AllHold(benches, data)) {
        std::printf("  FAILED: a board's flash differs after the run at once\n");
        status = 1;
    }
    std::printf("  one board:                %7.3f s\n", one);
    std::printf("  %d one after the other:    %7.3f s (%.2f of one each)\n", o.boards, inTurn,
                inTurn / o.boards / one);
    std::printf("  %d at once:                %7.3f s: %.2f times one board (goal: at most 1.20)%s\n", o.boards,
                atOnce, atOnce / one, status == 0 ? "; every board's flash intact" : "");
    std::filesystem::remove_all(folder);
    return status;
}
