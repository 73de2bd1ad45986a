// A programming run over a line that behaves like a real one in both directions.
//
// quorvel-flash opens one pty; the simulated board sits on another; a relay
// between the two carries every byte both ways at 10 bits a byte of the speed the
// program has set, so that neither end's bytes cross faster than a serial line
// allows. A USB adapter holds what it has to pass on until its latency timer runs
// out or a USB frame goes: the relay holds the first byte after a pause in each
// direction (the line in that direction idle when the byte comes) by the chosen
// latency, and what follows it behind; with --hold board only the board's bytes
// are held, as an adapter's latency timer holds what it receives. With
// --modem-cost-us every modem-line call of the command costs that long, as a USB
// control transfer does (through the preloaded modem-line stand-in).
//
// The figure is the run's time from "Transfer starting" to "Transfer OK" set
// against the protocol's bound: every block's erase, rows and read-back frames at
// 10 bits a byte of the programming speed, plus the board's flash times. A turn is
// each time the line changes from the board's bytes to the program's; the count
// covers the whole session (the greeting, identification and switches add eight).
// The board's flash is checked after each run.
//
//   paced_relay [--bytes 30720] [--speeds 115200,19200] [--latencies 0,1,16]
//               [--default 1200] [--erase-ms 2] [--write-ms 2] [--modem-cost-us 0]
//               [--hold both|board] [--fast 0|1] [--flasher PATH]
// With --fast 1 the runs use the fast transfer, and one more run per speed
// reflashes the image into a board whose flash differs from it in one block.
// --flasher runs another build of quorvel-flash (one without --fast, for one).
#include <string>

const char* BenchFlasher();
#define QUORVEL_FLASH BenchFlasher()
#include "FlashTestSupport.h"

#include "Board.h"
#include "serial/CommPort.h"
#include "serial/LineSpeeds_posix.h"
#include "support/Pty.h"
#include "Relay.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// 64-byte erase blocks of two 32-byte rows; 30 KiB from 0x0800 fill its 32 KiB.
constexpr const char* Chip = sim::DefaultProcessorLine;
constexpr int ImageStart = 0x0800;
std::string flasher = QUORVEL_FLASH_BUILT;

struct Options {
    int bytes = 30720;
    std::vector<int> speeds{115200, 19200};
    std::vector<int> latencies{0, 1, 16};
    int normal = 1200;
    int eraseMs = 2;
    int writeMs = 2;
    int modemCostUs = 0;
    bool fast = false;
    bool holdBoth = true;  // false: only the board's direction is held
};

// Every block's erase, rows and read-back at 10 bits a byte, and the flash times.
double ProtocolBound(const Options& o, const sim::Processor& chip, int speed) {
    const long blocks = (o.bytes + chip.eraseBlock - 1) / chip.eraseBlock;
    const long rows = chip.eraseBlock / chip.writeRow;
    // ESC and four bytes from the PC, the prompt, acknowledgement and completion back.
    const long perBlock = 8 + rows * (8 + chip.writeRow) + (8 + chip.eraseBlock);
    return blocks * (perBlock * 10.0 / speed + (o.eraseMs + rows * o.writeMs) / 1000.0);
}

struct Result {
    double seconds = -1;
    long turns = 0;
    std::string failure;
};

std::string Settings(const Options& o, int speed, const std::string& port) {
    const auto index = [](int rate) { return std::find(PortRates.begin(), PortRates.end(), rate) - PortRates.begin(); };
    return "[Ports]\nCOM2=" + port + "\n[IO]\nIO_Comm_Baud=" + std::to_string(index(o.normal)) +
           "\nIO_Comm_Prog_Baud=" + std::to_string(index(speed)) + "\n";
}

Result Run(const Options& o, int speed, int latencyMs, const std::string& folder, const std::string& file,
           const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& before) {
    Result result;
    Pty pcLine;
    Pty boardLine;
    sim::BoardOptions options;
    options.processor = *sim::ParseProcessorLine(Chip);
    options.resetRate = o.normal;
    options.greetingWindow = std::chrono::milliseconds(5000);
    options.textInterval = std::chrono::milliseconds(600000);
    options.eraseTime = std::chrono::milliseconds(o.eraseMs);
    options.writeTime = std::chrono::milliseconds(o.writeMs);
    sim::Board board(options);
    board.LoadFlash(ImageStart, before);
    Relay relay(pcLine.Master(), boardLine.SlavePath(), std::chrono::milliseconds(latencyMs), o.holdBoth);

    const std::string settings = folder + "/flash.LOG";
    std::ofstream(settings) << Settings(o, speed, pcLine.SlavePath());
    std::vector<std::string> arguments{"--settings", settings, "--proc", folder + "/proc.txt", file};
    if (o.fast) arguments.insert(arguments.begin(), "--fast");
    flashtest::ChildSetUp setUp;
    if (o.modemCostUs > 0)
        setUp.environment = {std::string("LD_PRELOAD=") + QUORVEL_MODEM_PRELOAD,
                             "QUORVEL_MODEM_COST_US=" + std::to_string(o.modemCostUs)};
    flashtest::FlashProcess flash(arguments, setUp);
    if (!flash.WaitForOutput("Wait for pic...")) {
        result.failure = "quorvel-flash did not wait for the board: " + flash.Err();
        return result;
    }
    for (int i = 0; i < 1000 && !relay.Mirrors(o.normal); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    board.Start(boardLine.Master());
    if (!flash.WaitForOutput("Transfer starting", std::chrono::seconds(30))) {
        result.failure = "no \"Transfer starting\": " + flash.Out() + flash.Err();
        return result;
    }
    const auto start = Clock::now();
    const bool ok = flash.WaitForOutput("Transfer OK\n", std::chrono::minutes(10));
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int code = flash.Wait();
    result.turns = relay.Turns();
    if (!ok || code != 0) result.failure = "quorvel-flash ended with " + std::to_string(code) + ": " + flash.Err();
    else if (board.ReadFlash(ImageStart, data.size()) != data) result.failure = "the board's flash differs";
    board.Stop();
    return result;
}

std::vector<int> List(const char* text) {
    std::vector<int> list;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) list.push_back(std::atoi(item.c_str()));
    return list;
}

}  // namespace

const char* BenchFlasher() { return flasher.c_str(); }

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* value = argv[i + 1];
        if (!std::strcmp(argv[i], "--bytes")) o.bytes = std::atoi(value);
        else if (!std::strcmp(argv[i], "--speeds")) o.speeds = List(value);
        else if (!std::strcmp(argv[i], "--latencies")) o.latencies = List(value);
        else if (!std::strcmp(argv[i], "--default")) o.normal = std::atoi(value);
        else if (!std::strcmp(argv[i], "--erase-ms")) o.eraseMs = std::atoi(value);
        else if (!std::strcmp(argv[i], "--write-ms")) o.writeMs = std::atoi(value);
        else if (!std::strcmp(argv[i], "--modem-cost-us")) o.modemCostUs = std::atoi(value);
        else if (!std::strcmp(argv[i], "--fast")) o.fast = std::atoi(value) != 0;
        else if (!std::strcmp(argv[i], "--flasher")) flasher = value;
        else if (!std::strcmp(argv[i], "--hold")) o.holdBoth = std::strcmp(value, "board") != 0;
    }
    const sim::Processor chip = *sim::ParseProcessorLine(Chip);
    if (o.bytes <= 0 || ImageStart + o.bytes > chip.flashSize || !IsPortRate(o.normal)) {
        std::printf("paced_relay: %d bytes from 0x%04X do not fit %s\n", o.bytes, ImageStart, Chip);
        return 2;
    }
    char pattern[] = "/tmp/quorvel-relay-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    std::ofstream(folder + "/proc.txt") << "heading\nheading\n" << Chip << "\n";
    std::mt19937 random(20240611);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(o.bytes));
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::string file = folder + "/image.hex";
    flashtest::WriteFile(file, flashtest::HexRecords(ImageStart, data));
    const long blocks = (o.bytes + chip.eraseBlock - 1) / chip.eraseBlock;

    std::printf("%s: %d bytes from 0x%04X (%ld blocks), default %d baud, erase %d ms, write %d ms per row, "
                "modem-line call %d us, %s transfer, latency on %s\n",
                chip.name.c_str(), o.bytes, ImageStart, blocks, o.normal, o.eraseMs, o.writeMs, o.modemCostUs,
                o.fast ? "fast" : "normal", o.holdBoth ? "both directions" : "the board's bytes");
    int status = 0;
    const auto report = [&](const char* what, int speed, int latency, const Result& r) {
        if (!r.failure.empty()) {
            std::printf("  %-9s %6d baud, latency %2d ms: FAILED: %s\n", what, speed, latency, r.failure.c_str());
            status = 1;
            return;
        }
        std::printf("  %-9s %6d baud, latency %2d ms: %7.3f s, %.3f of the bound; %ld turns, %.2f per block; "
                    "flash intact\n",
                    what, speed, latency, r.seconds, r.seconds / ProtocolBound(o, chip, speed), r.turns,
                    static_cast<double>(r.turns) / blocks);
    };
    for (const int speed : o.speeds) {
        std::printf("  protocol bound at %d baud: %.3f s\n", speed, ProtocolBound(o, chip, speed));
        for (const int latency : o.latencies)
            report("whole", speed, latency, Run(o, speed, latency, folder, file, data, {}));
        if (o.fast) {
            std::vector<std::uint8_t> before = data;
            before[before.size() / 2] ^= 0x5A;
            for (const int latency : o.latencies)
                report("one block", speed, latency, Run(o, speed, latency, folder, file, data, before));
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
