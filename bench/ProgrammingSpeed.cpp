// How close a programming run comes to what its protocol allows.
//
// A paced simulated board (it sends at the line rate and takes its flash times) on a
// pty, the program's real port on the other end, and the real run in between. For
// each programming speed the run's time is set against two figures, counted exactly
// from the frame layout:
//   line bound  every byte both ways at 10 bits per byte, since the exchange is
//               lock-step, plus the flash times, reply latencies and the fixed wait
//               after the first speed switch: what a real serial line allows;
//   board floor the same with the board's bytes only: the board paces what it
//               sends, while the program's bytes cross the pty at once.
// The image is checked against the board's flash afterwards.
//
//   programming_speed [--bytes N] [--speeds 115200,19200] [--default 1200]
//                     [--erase-ms 2] [--write-ms 2] [--latency-ms 0] [--line LINE]
//                     [--unpaced 1]
// The last, unpaced run shows what the software costs without a line to wait for.
#include "app/session/CommPortLink.h"
#include "core/bootloader/Processor.h"
#include "app/session/Programming.h"
#include "serial/CommPort.h"
#include "support/Pty.h"

#include "Board.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A 64 KiB part of the PIC18F4520's family: its 32 KiB would not hold an image
// that runs from 0x0800 to 0x87FF.
constexpr const char* DefaultLine = "PIC18F4620.0C0,64:64;64-2048";
constexpr std::int32_t ImageStart = 0x0800;

struct Options {
    std::size_t bytes = 32768;
    std::vector<int> speeds{115200, 19200};
    int normal = 1200;
    int eraseMs = 2;
    int writeMs = 2;
    int latencyMs = 0;
    std::string line = DefaultLine;
    bool unpaced = true;
};

class SilentReport : public RunView {
public:
    void AppendMemoLine(const std::string& text) override { lines.push_back(text); }
    void AddMemoLine(const std::string& text) override { lines.push_back(text); }
    void ClearMemo() override { lines.clear(); }
    void ShowStatus(const std::string&) override {}
    std::vector<std::string> lines;
};

// Counts the bytes that really went each way.
class CountingLink : public ByteLink {
public:
    explicit CountingLink(ByteLink& inner) : inner(inner) {}
    int ReadByte() override {
        const int b = inner.ReadByte();
        if (b >= 0) ++received;
        return b;
    }
    bool WriteByte(int value) override {
        ++sent;
        return inner.WriteByte(value);
    }
    bool SetBaudRate(int rate) override { return inner.SetBaudRate(rate); }
    bool PurgeReceive() override { return inner.PurgeReceive(); }
    bool IsOpen() const override { return inner.IsOpen(); }
    long sent = 0;
    long received = 0;

private:
    ByteLink& inner;
};

// The bytes of one framed command: ESC and four from the PC, then the prompt, the
// acknowledgement, the data and the completion from the board.
struct Traffic {
    long pc = 0;
    long board = 0;
    void Command(long pcData = 0, long boardData = 0) {
        pc += 5 + pcData;
        board += 3 + boardData;
    }
};

struct Bound {
    Traffic atDefault;      // the switch to the programming speed, sent at the default speed
    Traffic atProgramming;  // the blocks, their final check and the switch back
    double fixedSeconds = 0;  // flash times, latencies and the wait after the switch

    double Line(int speed, int normal) const {
        return (atDefault.pc + atDefault.board) * 10.0 / normal +
               (atProgramming.pc + atProgramming.board) * 10.0 / speed + fixedSeconds;
    }
    double Board(int speed, int normal) const {
        return atDefault.board * 10.0 / normal + atProgramming.board * 10.0 / speed + fixedSeconds;
    }
};

Bound Expected(const TProcessorLayout& layout, std::int32_t first, std::int32_t lastBlock, const Options& o) {
    Bound b;
    const long blocks = (lastBlock - first) / layout.EraseBlockSize + 1;
    const long rows = (layout.EraseBlockSize + layout.WriteRowSize - 1) / layout.WriteRowSize;
    b.atDefault.Command();
    for (long i = 0; i < blocks; ++i) {
        b.atProgramming.Command();
        for (long r = 0; r < rows; ++r) b.atProgramming.Command(layout.WriteRowSize, 0);
        b.atProgramming.Command(0, layout.EraseBlockSize);
    }
    // The final check: one byte of every block, which the random image never leaves erased.
    for (long i = 0; i < blocks; ++i) b.atProgramming.Command(0, 1);
    b.atProgramming.Command();
    const long commands = 2 + blocks * (3 + rows);
    b.fixedSeconds = 0.101 + blocks * (o.eraseMs + rows * o.writeMs) / 1000.0 + commands * 2 * o.latencyMs / 1000.0;
    return b;
}

struct Result {
    bool ok = false;
    double seconds = 0;
    long sent = 0;
    long received = 0;
    std::string failure;
};

// `paced` false: the board answers at once and takes no flash time, which leaves
// what the program, the pty and the board's thread cost by themselves.
Result Run(const Options& o, int speed, const THexImage& image, const TProcessorLayout& layout, bool paced) {
    Result result;
    sim::BoardOptions board;
    board.processor = *sim::ParseProcessorLine(o.line);
    board.resetRate = o.normal;
    board.pace = paced;
    board.greetingWindow = std::chrono::milliseconds(5000);
    board.textInterval = std::chrono::milliseconds(600000);
    if (paced) {
        board.eraseTime = std::chrono::milliseconds(o.eraseMs);
        board.writeTime = std::chrono::milliseconds(o.writeMs);
        board.replyLatency = std::chrono::milliseconds(o.latencyMs);
    }

    Pty pty;
    CommPort port;
    port.SetPortName(pty.SlavePath());
    port.SetBaudRate(o.normal);
    if (!port.Open()) {
        result.failure = "the port does not open: " + port.LastErrorText();
        return result;
    }
    sim::Board chip(board);
    chip.Start(pty.Master());
    std::string greeting;
    for (int i = 0; i < 50 && greeting.size() < 3; ++i)
        if (const int b = port.ReadByte(); b >= 0) greeting += static_cast<char>(b);
    port.WriteByte(Wire::Esc);
    if (greeting != "Ok\n" || port.ReadByte() != 'q') {
        result.failure = "the board's bootloader did not answer";
        return result;
    }

    CommPortLink portLink(port);
    CountingLink link(portLink);
    SilentReport report;
    const auto start = Clock::now();
    const FlashOutcome outcome = ProgramImage(link, report, image, layout, ProgramSpeeds{speed, o.normal}).outcome;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.sent = link.sent;
    result.received = link.received;

    const auto size = static_cast<std::size_t>(image.HighestAddress + 1 - ImageStart);
    const auto flash = chip.ReadFlash(ImageStart, size);
    bool same = true;
    for (std::size_t i = 0; i < size; ++i) same = same && flash[i] == image.cells[ImageStart + i];
    chip.Stop();
    if (outcome != FlashOutcome::Ok)
        result.failure = report.lines.empty() ? "the run did not end well" : report.lines.back();
    else if (!same)
        result.failure = "the board's flash differs from the image";
    result.ok = result.failure.empty();
    return result;
}

std::vector<int> Speeds(const char* text) {
    std::vector<int> speeds;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) speeds.push_back(std::atoi(item.c_str()));
    return speeds;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* value = argv[i + 1];
        if (!std::strcmp(argv[i], "--bytes")) o.bytes = std::strtoul(value, nullptr, 10);
        else if (!std::strcmp(argv[i], "--speeds")) o.speeds = Speeds(value);
        else if (!std::strcmp(argv[i], "--default")) o.normal = std::atoi(value);
        else if (!std::strcmp(argv[i], "--erase-ms")) o.eraseMs = std::atoi(value);
        else if (!std::strcmp(argv[i], "--write-ms")) o.writeMs = std::atoi(value);
        else if (!std::strcmp(argv[i], "--latency-ms")) o.latencyMs = std::atoi(value);
        else if (!std::strcmp(argv[i], "--line")) o.line = value;
        else if (!std::strcmp(argv[i], "--unpaced")) o.unpaced = std::atoi(value) != 0;
    }
    const auto chip = sim::ParseProcessorLine(o.line);
    if (!chip || o.bytes == 0 || ImageStart + o.bytes > static_cast<std::size_t>(chip->flashSize) ||
        ImageStart + o.bytes > 0x10000) {
        std::printf("the image of %zu bytes from 0x%04X does not fit the part %s\n", o.bytes, ImageStart,
                    o.line.c_str());
        return 2;
    }
    TProcessorLayout layout;
    const std::string name = ApplyProcessorLine(o.line, layout);

    THexImage image;
    image.cells.fill(255);
    std::mt19937 random(20240611);
    for (std::size_t i = 0; i < o.bytes; ++i) image.cells[ImageStart + i] = static_cast<std::int16_t>(random() & 255);
    image.LowestAddress = ImageStart;
    image.HighestAddress = ImageStart + static_cast<std::int32_t>(o.bytes) - 1;
    const std::int32_t lastBlock = image.HighestAddress & ~(layout.EraseBlockSize - 1);
    const Bound bound = Expected(layout, ImageStart, lastBlock, o);

    std::printf("%s: %zu bytes from 0x%04X, erase %d ms per block, write %d ms per row, latency %d ms, "
                "default speed %d\n",
                name.c_str(), o.bytes, ImageStart, o.eraseMs, o.writeMs, o.latencyMs, o.normal);
    int status = 0;
    for (const int speed : o.speeds) {
        const Result r = Run(o, speed, image, layout, true);
        if (!r.ok) {
            std::printf("%6d baud: FAILED: %s\n", speed, r.failure.c_str());
            status = 1;
            continue;
        }
        const long pc = bound.atDefault.pc + bound.atProgramming.pc;
        const long board = bound.atDefault.board + bound.atProgramming.board;
        const double line = bound.Line(speed, o.normal);
        const double floor = bound.Board(speed, o.normal);
        std::printf("%6d baud: %.3f s; line bound %.3f s (ratio %.3f); board floor %.3f s (ratio %.3f); "
                    "bytes sent %ld, received %ld (counted from the frames: %ld, %ld); flash intact\n",
                    speed, r.seconds, line, r.seconds / line, floor, r.seconds / floor, r.sent, r.received, pc,
                    board);
        if (r.sent != pc || r.received != board) status = 1;
    }
    if (o.unpaced) {
        const Result r = Run(o, o.speeds.front(), image, layout, false);
        if (!r.ok) {
            std::printf("unpaced: FAILED: %s\n", r.failure.c_str());
            return 1;
        }
        // The wait after the first switch is the program's own and not overhead.
        const double software = r.seconds - 0.101;
        std::printf("unpaced, no flash times: %.3f s, of which %.3f s besides the wait after the switch: "
                    "%.1f us per byte on the wire\n",
                    r.seconds, software, software * 1e6 / static_cast<double>(r.sent + r.received));
    }
    return status;
}
