// How soon a click takes effect while the line is silent: from a click on
// "Continue" being posted to the window (offscreen) until ESC arrives at the far
// end of the pty. The clicks come at random moments of the idle poll's wait for a
// byte, so that a wait that held input back would show in the figures.
//
//   input_latency [--clicks N]
#include "app/shell/QuorvelApp.h"
#include "platform/Forms.h"
#include "platform/Testing.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "support/Pty.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    int clicks = 60;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--clicks") == 0) clicks = std::atoi(argv[i + 1]);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/quorvel-latency-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;

    Pty pty;
    std::ofstream(folder + "/quorvel.LOG") << "[Ports]\nCOM2=" << pty.SlavePath() << "\n";
    TApplication application;
    Application->Initialize(argc, argv);
    auto quorvel = std::make_unique<TQuorvelApp>(folder + "/quorvel.LOG");
    Form1->Show();
    if (!Application->RunUntil([] { return Form1->session.Unit1.WaitMode == wmWaiting; }, 5000)) {
        std::fprintf(stderr, "input_latency: the window did not start waiting\n");
        return 1;
    }

    // The far end: the moment the first byte of each answer arrives.
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> arrived{0};
    std::thread reader([&] {
        while (!stop) {
            pollfd p{pty.Master(), POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const auto now = Clock::now().time_since_epoch().count();
            unsigned char buffer[64];
            if (read(pty.Master(), buffer, sizeof buffer) > 0 && buffer[0] == 27) arrived = now;
        }
    });

    std::mt19937 random(7);
    std::vector<double> latencies;
    for (int i = 0; i < clicks; ++i) {
        Application->RunUntil([] { return false; }, 20 + static_cast<int>(random() % 100));
        arrived = 0;
        const auto posted = Clock::now();
        PostLeftClick(*Form1->Button1);
        if (!Application->RunUntil([&] { return arrived != 0; }, 2000)) {
            std::fprintf(stderr, "input_latency: click %d had no effect\n", i);
            stop = true;
            reader.join();
            return 1;
        }
        latencies.push_back(Ms(Clock::time_point(Clock::duration(arrived.load())) - posted));
    }
    stop = true;
    reader.join();

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
    std::printf("click on \"Continue\" to ESC on the line, silent line, %d clicks:\n", clicks);
    std::printf("  median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n", at(0.5), at(0.9), latencies.back());
    quorvel.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
