// How long a programming run into our bootloader in gpsim takes, against what the
// protocol allows and against the same run into the simulated board.
//
// The run is the program's own (ProgramImage over its port). The line bound
// counts every byte of the exchange both ways at 10 bits per byte, since the
// exchange is lock-step, plus the fixed wait after the first speed switch; it
// leaves out the chip's flash times. The board runs paced, sending at the line
// rate, without flash times of its own.
//
//   gpsim_programming_speed [--hex FILE | --bytes N] [--speed 115200] [--default 1200] [--fast 1]
//
// With --fast 1 both runs take the fast transfer (the bound stays the protocol's).
// By default the example application; --bytes programs N bytes of a pattern from
// 0x0800 on instead (at most 30 KiB: the PIC18F4520 has 32).
#include "firmware/GpsimChip.h"

#include "bootloader/BootTestSupport.h"
#include "core/bootloader/HexImage.h"
#include "app/session/Programming.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string hex = QUORVEL_SOURCE_DIR "/examples/uart-hello/uart-hello.hex";
    std::size_t bytes = 0;
    int speed = 115200;
    int normal = 1200;
    bool fast = false;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--hex") o.hex = value;
        else if (name == "--bytes") o.bytes = std::strtoul(value.c_str(), nullptr, 10);
        else if (name == "--speed") o.speed = std::atoi(value.c_str());
        else if (name == "--default") o.normal = std::atoi(value.c_str());
        else if (name == "--fast") o.fast = std::atoi(value.c_str()) != 0;
        else return false;
    }
    return argc % 2 == 1 && o.bytes <= 30 * 1024 && o.speed > 0 && o.normal > 0;
}

TProcessorLayout Pic18f4520() {
    TProcessorLayout layout;
    layout.WriteRowSize = 32;
    layout.EraseBlockSize = 64;
    layout.BootAreaSize = 2048;
    layout.MemorySize = 32768;
    return layout;
}

// Seconds that the bytes of the run need on a real line.
double LineBound(int blocks, const TProcessorLayout& l, const Options& o) {
    const double rows = l.EraseBlockSize / l.WriteRowSize;
    // Each command: ESC and four frame bytes out, prompt, acknowledgement and
    // completion back; rows carry their data out, the read-back its data back.
    const double perBlock = (2 + rows) * 8 + rows * l.WriteRowSize + l.EraseBlockSize;
    const double switchBytes = 8;
    return (blocks * perBlock + switchBytes) * 10 / o.speed + switchBytes * 10 / o.normal + 0.1;
}

struct Run {
    bool ok = false;
    double seconds = 0;
};

Run Timed(CommPort& port, const THexImage& image, const Options& o) {
    boottest::RecordingReport report;
    CommPortLink link(port);
    const auto start = Clock::now();
    const FlashOutcome outcome =
        ProgramImage(link, report, image, Pic18f4520(), ProgramSpeeds{o.speed, o.normal}, {}, o.fast).outcome;
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = outcome == FlashOutcome::Ok;
    for (const std::string& line : report.Memo()) std::printf("    %s\n", line.c_str());
    return run;
}

Run IntoGpsim(const THexImage& image, const Options& o) {
    gpsimtest::TempFolder folder;
    gpsimtest::GpsimChip chip(folder.Path());
    if (!chip.Ready()) {
        std::fprintf(stderr, "gpsim did not start:\n%s\n", chip.Log().c_str());
        return {};
    }
    gpsimtest::ChipLine line(chip);
    if (!line.Enter()) {
        std::fprintf(stderr, "no greeting from gpsim:\n%s\n", chip.Log().c_str());
        return {};
    }
    return Timed(line.port, image, o);
}

Run IntoBoard(const THexImage& image, const Options& o) {
    sim::BoardOptions options = boottest::QuietBoard();
    options.pace = true;
    boottest::BoardLine line(options);
    if (!line.Enter()) return {};
    return Timed(line.port, image, o);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: %s [--hex FILE | --bytes N] [--speed 115200] [--default 1200] [--fast 1]\n", argv[0]);
        return 2;
    }
    const std::string missing = gpsimtest::MissingReason();
    if (!missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }

    THexImage image;
    if (o.bytes > 0) {
        boottest::Bytes data = boottest::Pattern(o.bytes, 11);
        // gpsim never writes the word 0x7FFF.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            if (data[i] == 0xFF && data[i + 1] == 0x7F) data[i] = 0xFE;
        image = boottest::ImageWith(0x0800, data);
    } else if (!LoadHexFile(o.hex, image)) {
        std::fprintf(stderr, "cannot load %s\n", o.hex.c_str());
        return 1;
    }
    const TProcessorLayout layout = Pic18f4520();
    const int first = image.LowestAddress & ~(layout.EraseBlockSize - 1);
    const int start = first < layout.BootAreaSize ? layout.BootAreaSize : first;
    const int blocks = ((image.HighestAddress & ~(layout.EraseBlockSize - 1)) - start) / layout.EraseBlockSize + 1;
    const double bound = LineBound(blocks, layout, o);

    std::printf("%d blocks of %d bytes at %d baud (default %d); line bound %.2f s\n", blocks,
                layout.EraseBlockSize, o.speed, o.normal, bound);
    std::printf("gpsim, PIC18F4520 with our bootloader:\n");
    const Run chip = IntoGpsim(image, o);
    std::printf("  %s in %.2f s, %.0f%% of the bound\n", chip.ok ? "verified" : "FAILED", chip.seconds,
                100 * bound / chip.seconds);
    std::printf("quorvel-sim's board, paced:\n");
    const Run board = IntoBoard(image, o);
    std::printf("  %s in %.2f s, %.0f%% of the bound\n", board.ok ? "verified" : "FAILED", board.seconds,
                100 * bound / board.seconds);
    return chip.ok && board.ok ? 0 : 1;
}
