// Whether the live plot keeps up with the board and leaves the terminal its speed.
//
// The real main window (offscreen) reads a pty through its idle poll; a peer
// thread writes lines of 8 channels of typed values into the other end:
// - ingest: as fast as the pty takes them, with the plot closed and then open,
//   in turns, so that both face the same machine; the text area is checked whole;
// - paced at 1,000 lines a second (8,000 samples a second) and at what a 115200
//   line carries (18 bytes a line: 640 lines a second): every sample is counted;
// - the frame: the plot's redraw at its default size over the last 10 s, timed;
// - memory: 10 minutes at 1,000 lines a second fed straight into the plot, a
//   second at a time, to see what the plot holds then and how fast it takes them.
//
//   live_plot_speed [--lines N] [--paced-seconds S] [--memory-minutes M]
#include "app/liveplot/LivePlot.h"
#include "app/shell/QuorvelApp.h"
#include "app/shell/Unit1.h"
#include "platform/Forms.h"
#include "serial/CommPort.h"
#include "support/Pty.h"
#include "TerminalOnPty.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;
constexpr int Channels = 8;

// Line n: channel c holds 1 + (n * 7 + c * 31) % 255, never the 0 the line drops.
int ValueOf(std::size_t n, int c) { return 1 + static_cast<int>((n * 7 + static_cast<std::size_t>(c) * 31) % 255); }

Bytes Line(std::size_t n) {
    Bytes line;
    for (int c = 0; c < Channels; ++c) {
        line.push_back(14);
        line.push_back(static_cast<unsigned char>(ValueOf(n, c)));
    }
    line.push_back('\r');
    line.push_back('\n');
    return line;
}

long CurrentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Lines [first, first + count) written by a peer, paced at `perSecond` lines a
// second (0: as fast as the pty takes them); the seconds until the window showed
// the last one.
double Stream(Pty& pty, std::size_t first, std::size_t count, double perSecond) {
    TStrings& lines = *Form1->Memo1->Lines;
    // The lines' values repeat every 255 lines: a line of text of its own, which
    // holds no typed value, tells the end.
    const std::string last = "end of lines " + std::to_string(first) + " to " + std::to_string(first + count);
    std::atomic<bool> written{false};
    const auto start = Clock::now();
    std::thread peer([&] {
        if (perSecond <= 0) {
            Bytes all;
            for (std::size_t n = first; n < first + count; ++n) {
                const Bytes line = Line(n);
                all.insert(all.end(), line.begin(), line.end());
            }
            pty.Write(all);
            pty.Write(last + "\r\n");
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(i / perSecond)));
                pty.Write(Line(first + i));
            }
            pty.Write(last + "\r\n");
        }
        written = true;
    });
    const bool shown = Application->RunUntil(
        // CR and LF each start a line: the last line's text stands third from the end.
        [&] { return written && lines.Count() >= 3 && lines.Strings(lines.Count() - 3) == last; },
        60000 + static_cast<int>(count));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peer.join();
    if (!shown) {
        std::printf("the window stopped taking the lines\n");
        std::fflush(stdout);
        std::_Exit(1);
    }
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t ingestLines = 200'000;
    double pacedSeconds = 5;
    double memoryMinutes = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--lines")) ingestLines = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--paced-seconds")) pacedSeconds = std::strtod(argv[i + 1], nullptr);
        else if (!std::strcmp(argv[i], "--memory-minutes")) memoryMinutes = std::strtod(argv[i + 1], nullptr);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication application;
    Application->Initialize(argc, argv);

    Pty pty;
    auto quorvel = StartTerminalOnPty(pty);
    bool ok = true;
    std::size_t next = 0;

    // Ingest, closed and open in turns.
    Form1->PlotButton->Click();
    TLivePlotForm& plot = *Form1->LivePlot();
    std::vector<double> closed, open;
    for (int round = 0; round < 5; ++round) {
        plot.Close();
        closed.push_back(Stream(pty, next, ingestLines, 0));
        next += ingestLines;
        plot.ClearButton->Click();
        Form1->PlotButton->Click();
        open.push_back(Stream(pty, next, ingestLines, 0));
        next += ingestLines;
        Application->RunUntil([] { return false; }, 50);  // the last frame
        if (plot.Samples().SamplesTaken() != ingestLines * Channels) {
            std::printf("the plot took %llu samples of %zu\n",
                        static_cast<unsigned long long>(plot.Samples().SamplesTaken()), ingestLines * Channels);
            ok = false;
        }
    }
    const double bytesPerLine = static_cast<double>(Line(0).size());
    const double closedRate = ingestLines * bytesPerLine / Median(closed);
    const double openRate = ingestLines * bytesPerLine / Median(open);
    std::printf("ingest: %zu lines of %d typed values, median of 5: %.0f bytes/s with the plot closed, %.0f with it "
                "open (%.1f %% slower; goal: at most 10 %%)\n",
                ingestLines, Channels, closedRate, openRate, 100 * (1 - openRate / closedRate));

    // Paced, at 1,000 lines a second and at what 115200 baud carries.
    for (const double perSecond : {1000.0, 115200.0 / 10 / bytesPerLine}) {
        plot.ClearButton->Click();
        const auto count = static_cast<std::size_t>(perSecond * pacedSeconds);
        const double seconds = Stream(pty, next, count, perSecond);
        next += count;
        Application->RunUntil([] { return false; }, 100);
        const std::uint64_t taken = plot.Samples().SamplesTaken();
        std::printf("paced at %.0f lines a second (%.0f samples a second) for %.1f s: %llu of %zu samples taken%s\n",
                    perSecond, perSecond * Channels, seconds, static_cast<unsigned long long>(taken),
                    count * Channels, taken == count * Channels ? "" : ": SAMPLES LOST");
        ok = ok && taken == count * Channels;
    }

    // The frame over the last 10 s at the default size, full of 1,000 lines a second.
    std::vector<double> frames;
    plot.DrawFrame();  // one to warm the caches
    for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        plot.DrawFrame();
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("frame: %d x %d, %zu rows in view: median %.2f ms, longest %.2f ms (goal: at most 5 ms)\n",
                plot.PlotImage->Width(), plot.PlotImage->Height(), plot.Samples().Rows(), Median(frames),
                *std::max_element(frames.begin(), frames.end()));

    // Memory: a run of `memoryMinutes` at 1,000 lines a second, fed with its times.
    if (memoryMinutes > 0) {
        plot.ClearButton->Click();
        const long before = CurrentKb();
        const auto rows = static_cast<std::size_t>(memoryMinutes * 60 * 1000);
        // A second's lines at a time, as idle calls would hand them over.
        std::vector<Bytes> secondsOfLines;
        for (std::size_t s = 0; s < 255; ++s) {
            Bytes& second = secondsOfLines.emplace_back();
            for (std::size_t n = 0; n < 1000; ++n) {
                const Bytes line = Line(s * 1000 + n);
                second.insert(second.end(), line.begin(), line.end());
            }
        }
        const auto start = Clock::now();
        for (std::size_t n = 0; n < rows; n += 1000) {
            const Bytes& second = secondsOfLines[(n / 1000) % secondsOfLines.size()];
            plot.TakeBytes(second.data(), second.size(), static_cast<double>(n) / 1000);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long after = CurrentKb();
        std::printf("memory: %.0f minutes at 1,000 lines of %d channels a second: %zu rows kept, %.1f MB in the "
                    "plot's store, %.1f MB more resident (goal: below 50 MB); taken in %.2f s, %.0f bytes/s\n",
                    memoryMinutes, Channels, plot.Samples().Rows(), plot.Samples().Bytes() / 1e6,
                    (after - before) / 1024.0, seconds, rows * bytesPerLine / seconds);
    }

    plot.Close();
    TargetPort.Close();
    quorvel.reset();
    std::printf("%s\n", ok ? "every sample taken" : "SAMPLES LOST");
    return ok ? 0 : 1;
}
