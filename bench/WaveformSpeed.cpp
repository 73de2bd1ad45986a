// How fast the waveform window plots, and how close a receive comes to the line.
//
//   redraw   the plot of 63 checked waves (every wave that fits the data area),
//            each a real signal from the simulated board; the time of the redraw
//            handler, and of the handler with the image's repaint after it, at
//            the design size (goal: under 5 ms) and with the window made so much
//            larger that the plot is twice the design's width and height (goal:
//            under 10 ms).
//   receive  the program's port on a pty at the line speed, the window's receive
//            in between: the simulated board's own capture (4 waves of 1024
//            bytes, paced), and a full 65000-byte capture from a target paced the
//            same way (10 bit times per byte). Each is set against the line's
//            bound, every byte at 10 bits, from the first byte on. Goal: within 5%.
//
// The goals are reported, not enforced: the exit status says only whether every
// capture came through whole, so that a short run can stand in the test suite.
//
//   waveform_speed [--redraws N] [--baud RATE] [--bytes N]
#include "app/shell/QuorvelApp.h"
#include "platform/Forms.h"
#include "serial/CommPort.h"
#include "support/Pty.h"
#include "core/waveform/Transfer.h"
#include "app/waveform/Unit4.h"
#include "app/session/CommPortLink.h"

#include "Board.h"
#include "Waves.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Options {
    int redraws = 200;
    int baud = 115200;
    int bytes = WaveDataSize;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Redraw(const Options& options) {
    // Four signals of the board, again and again with their capture numbers, so
    // that no two of the 63 traces are alike.
    TWaveCapture& capture = Form4->Unit4.WaveCapture;
    const int waves = WaveDataSize / WaveStride;
    for (int w = 0; w < waves; ++w) {
        const sim::Wave wave = sim::MakeCapture(static_cast<unsigned>(w / 4))[static_cast<std::size_t>(w % 4)];
        std::copy(wave.begin(), wave.end(), capture.WaveData.begin() + w * WaveStride);
    }
    capture.Marker = 1;
    capture.WaveCount = waves;
    capture.WaveLength = WaveStride;
    Form4->Show();
    Form4->RefreshWaveList();
    Application->ProcessMessages();

    const int designWidth = Form4->Width(), designHeight = Form4->Height();
    for (const double goalMs : {5.0, 10.0}) {
        std::vector<double> handler, painted;
        for (int i = 0; i < options.redraws; ++i) {
            const auto start = Clock::now();
            Form4->RedrawPlot();
            const auto drawn = Clock::now();
            Form4->Image1->Repaint();
            const auto shown = Clock::now();
            handler.push_back(Ms(drawn - start));
            painted.push_back(Ms(shown - start));
        }
        const double worst = *std::max_element(handler.begin(), handler.end());
        std::printf("redraw of %d waves on %d x %d, %d times: handler median %.2f ms, worst %.2f ms; with the repaint "
                    "median %.2f ms\n",
                    waves, Form4->Image1->Width(), Form4->Image1->Height(), options.redraws, Median(handler), worst,
                    Median(painted));
        std::printf("  goal under %.0f ms: %s\n", goalMs, Median(handler) < goalMs ? "met" : "missed");
        // The plot at twice the design's size for the second round.
        Form4->SetWidth(designWidth + plot::Width);
        Form4->SetHeight(designHeight + plot::Height);
        Application->ProcessMessages();
    }
}

// The window's receive as its button runs it, with the port's bytes counted from
// the first one.
class TimedView : public TransferView {
public:
    explicit TimedView(std::function<void()> atFirstWait) : atFirstWait(std::move(atFirstWait)) {}
    void ShowStatus(const std::string& text, bool now) override {
        Form4->Edit1->SetText(text);
        if (now) Form4->Edit1->Repaint();
        if (text == "transfer" && first == Clock::time_point{}) first = Clock::now();
    }
    bool KeepWaiting() override {
        if (!started) {
            started = true;
            atFirstWait();
        }
        Application->ProcessMessages();
        return true;
    }
    bool KeepReceiving() override { return true; }
    void CaptureReceived() override { Form4->RefreshWaveList(); }

    Clock::time_point first;  // when the status byte had come: two bytes in

private:
    std::function<void()> atFirstWait;
    bool started = false;
};

void Report(const char* what, std::size_t frameBytes, double measuredMs, int baud) {
    // From the status byte on: the frame less its first two bytes.
    const double boundMs = (static_cast<double>(frameBytes) - 2) * 10.0 * 1000.0 / baud;
    const double ratio = measuredMs / boundMs;
    std::printf("receive of %s, %zu bytes at %d baud: %.1f ms, line bound %.1f ms, %.2f%% over: %s\n", what,
                frameBytes, baud, measuredMs, boundMs, (ratio - 1) * 100, ratio <= 1.05 ? "within 5%" : "beyond 5%");
}

bool ReceiveFromBoard(const Options& options) {
    Pty pty;
    std::atomic<bool> firmware{false};
    sim::BoardOptions board;
    board.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
    board.resetRate = options.baud;
    board.pace = true;
    board.greetingWindow = std::chrono::milliseconds(0);
    board.textInterval = std::chrono::hours(1);
    board.log = [&](const std::string& event) {
        if (event == "firmware runs") firmware = true;
    };
    sim::Board simulated(board);
    TargetPort.Close();
    TargetPort.SetPortName(pty.SlavePath());
    TargetPort.SetBaudRate(options.baud);
    if (!TargetPort.Open()) return false;
    simulated.Start(pty.Master());
    for (int i = 0; i < 1000 && !firmware; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (TargetPort.ReadByte() >= 0) {}  // the banner

    CommPortLink link(TargetPort);
    TimedView view([&] { simulated.RequestCapture(); });
    const ReceiveOutcome outcome = ReceiveCapture(link, Form4->Unit4.WaveCapture, view);
    const auto end = Clock::now();
    simulated.Stop();
    TargetPort.Close();
    if (outcome != ReceiveOutcome::Received) {
        std::printf("no capture came from the simulated board\n");
        return false;
    }
    const std::vector<sim::Wave> waves = sim::MakeCapture(0);
    bool intact = Form4->Unit4.WaveCapture.WaveCount == 4;
    for (std::size_t w = 0; w < waves.size(); ++w)
        intact = intact && std::equal(waves[w].begin(), waves[w].end(), Form4->Unit4.WaveCapture.WaveData.begin() + w * 1024);
    if (!intact) std::printf("the simulated board's capture came through altered\n");
    Report("the simulated board's capture", 5 + 4 * sim::WaveStride, Ms(end - view.first), options.baud);
    return intact;
}

bool ReceiveFull(const Options& options) {
    Pty pty;
    TargetPort.Close();
    TargetPort.SetPortName(pty.SlavePath());
    TargetPort.SetBaudRate(options.baud);
    if (!TargetPort.Open()) return false;

    // One wave of `bytes` bytes, sent at the line rate.
    std::vector<unsigned char> frame{'r', 1, 1, static_cast<unsigned char>(options.bytes >> 8),
                                     static_cast<unsigned char>(options.bytes & 255)};
    for (int i = 0; i < options.bytes; ++i) frame.push_back(static_cast<unsigned char>(i * 13));
    std::thread target;
    CommPortLink link(TargetPort);
    TimedView view([&] {
        target = std::thread([&] {
            const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / options.baud);
            auto due = Clock::now();
            std::size_t at = 0;
            while (at < frame.size()) {
                // What the line has carried by now goes out in one write.
                const auto now = Clock::now();
                std::size_t n = 0;
                while (at + n < frame.size() && due <= now) {
                    ++n;
                    due += byteTime;
                }
                if (n > 0) {
                    pty.Write(std::vector<unsigned char>(frame.begin() + static_cast<long>(at),
                                                         frame.begin() + static_cast<long>(at + n)));
                    at += n;
                }
                std::this_thread::sleep_until(std::min(due, now + std::chrono::milliseconds(1)));
            }
        });
    });
    const ReceiveOutcome outcome = ReceiveCapture(link, Form4->Unit4.WaveCapture, view);
    const auto end = Clock::now();
    if (target.joinable()) target.join();
    TargetPort.Close();
    if (outcome != ReceiveOutcome::Received) {
        std::printf("no capture came from the paced target\n");
        return false;
    }
    bool intact = true;
    for (int i = 0; i < options.bytes && i < WaveDataSize; ++i)
        intact = intact && Form4->Unit4.WaveCapture.WaveData[static_cast<std::size_t>(i)] == static_cast<unsigned char>(i * 13);
    if (!intact) std::printf("the received capture differs from the one sent\n");
    Report("a full capture", frame.size(), Ms(end - view.first), options.baud);
    return intact;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--redraws") == 0) options.redraws = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--baud") == 0) options.baud = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--bytes") == 0) options.bytes = std::clamp(std::atoi(argv[i + 1]), 1, WaveDataSize);
    }
    if (!IsPortRate(options.baud)) {
        std::fprintf(stderr, "waveform_speed: %d is not a line speed\n", options.baud);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication application;
    Application->Initialize(argc, argv);
    TQuorvelApp quorvel(SettingsFileName(Application->ExeName()));

    Redraw(options);
    bool ok = ReceiveFromBoard(options);
    ok = ReceiveFull(options) && ok;
    return ok ? 0 : 1;
}
