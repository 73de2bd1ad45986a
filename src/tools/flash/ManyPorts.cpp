#include "tools/flash/ManyPorts.h"

#include "base/Files.h"
#include "tools/flash/Flasher.h"
#include "tools/flash/System.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// A file of ports is a few lines; anything much larger is no such file.
constexpr std::size_t LargestPortsFile = 1 << 20;
// How often the lines on a terminal are redrawn at most while blocks go.
constexpr auto RedrawEvery = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

// The lines of all jobs on standard error, one at a time.
class PortBoard {
public:
    PortBoard(const std::vector<std::string>& ports, OutputStyle style) : ports(ports), style(style) {
        states.assign(ports.size(), "waiting to start");
        width = 0;
        for (const std::string& port : ports) width = std::max(width, port.size());
    }

    void Line(std::size_t job, bool error, const std::string& text) {
        const std::lock_guard lock(mutex);
        // On a terminal a job's messages are its state; its warnings and errors stay.
        if (!error) {
            states[job] = text;
            if (style.terminal) Redraw(false);
            return;
        }
        if (style.quiet && text.rfind("Warning - ", 0) == 0) return;
        Above(Named(job, text));
    }

    void Progress(std::size_t job, const std::string& figures) {
        const std::lock_guard lock(mutex);
        states[job] = figures;
        if (style.terminal) Redraw(false);
    }

    void Ended(std::size_t job, const FlashResult& result) {
        const std::lock_guard lock(mutex);
        states[job] = OutcomeName(result.exitCode) + (result.message.empty() ? "" : ": " + result.message);
        if (style.terminal) Redraw(true);
        else if (!style.quiet) Emit(Named(job, states[job]) + "\n");
    }

    // The last drawing stays as it is; what follows starts below it.
    void Close() {
        const std::lock_guard lock(mutex);
        if (style.terminal) Redraw(true);
    }

private:
    // A text of several lines ("Can't open COM3" and its reason) as one, so that
    // each port keeps its one line.
    std::string Named(std::size_t job, std::string text) const {
        for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, " - ");
        return ports[job] + std::string(width - ports[job].size(), ' ') + "  " + text;
    }

    void Emit(const std::string& text) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }

    // A line that stays, above the ports' lines on a terminal.
    void Above(const std::string& text) {
        if (!style.terminal) return Emit(text + "\n");
        Emit(Up() + "\r" + text + "\033[K\n");
        drawn = 0;
        Redraw(true);
    }

    std::string Up() const { return drawn > 0 ? "\033[" + std::to_string(drawn) + "A" : std::string(); }

    // One line per port, each cut to the terminal's width so that none wraps.
    void Redraw(bool now) {
        if (style.quiet) return;
        const auto time = Clock::now();
        if (!now && drawn > 0 && time - lastDraw < RedrawEvery) return;
        lastDraw = time;
        const auto room = static_cast<std::size_t>(std::max(style.columns - 1, 1));
        std::string text = Up();
        for (std::size_t job = 0; job < ports.size(); ++job)
            text += "\r" + Named(job, states[job]).substr(0, room) + "\033[K\n";
        drawn = ports.size();
        Emit(text);
    }

    const std::vector<std::string>& ports;
    OutputStyle style;
    std::vector<std::string> states;
    std::size_t width;
    std::size_t drawn = 0;
    Clock::time_point lastDraw;
    std::mutex mutex;
};

class JobListener : public OutputListener {
public:
    JobListener(PortBoard& board, std::size_t job) : board(board), job(job) {}
    void Line(bool error, const std::string& text) override { board.Line(job, error, text); }
    void Progress(const std::string& figures) override { board.Progress(job, figures); }

private:
    PortBoard& board;
    std::size_t job;
};

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

bool CollectPorts(const FlashOptions& options, std::vector<std::string>& ports, std::string& error) {
    ports.clear();
    const auto add = [&](const std::string& port) {
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    };
    for (const std::string& port : options.ports) add(port);
    if (options.portsFrom.empty()) return true;
    std::string text;
    FileProblem problem;
    if (!ReadRegularFile(options.portsFrom, LargestPortsFile, BeyondBound::Refuse, text, problem)) {
        error = "Ports file can NOT be read: " + options.portsFrom + " (" + problem.text + ")";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto last = line.find_last_not_of(" \t\r");
        add(line.substr(first, last - first + 1));
    }
    if (ports.empty()) {
        error = "Ports file names no port: " + options.portsFrom;
        return false;
    }
    return true;
}

int RunManyPorts(const FlashOptions& options, const std::vector<std::string>& ports, const std::string& executablePath,
                 OutputStyle style, std::vector<FlashResult>& results) {
    results.assign(ports.size(), FlashResult{});
    // A second signal ends the program at once: every port as aborted then.
    if (style.json) {
        std::vector<FlashResult> aborted(ports.size());
        for (std::size_t i = 0; i < ports.size(); ++i) {
            aborted[i].port = ports[i];
            aborted[i].exitCode = FlashExit::Aborted;
            aborted[i].message = SecondSignalLine;
        }
        SetSecondSignalOutput(ResultsJson(aborted) + "\n");
    }
    PortBoard board(ports, style);
    std::vector<std::unique_ptr<JobListener>> listeners;
    std::vector<std::unique_ptr<FlashOutput>> outputs;
    std::vector<std::thread> jobs;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        listeners.push_back(std::make_unique<JobListener>(board, i));
        outputs.push_back(std::make_unique<FlashOutput>(OutputStyle{}));
        outputs.back()->SetListener(listeners.back().get());
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        jobs.emplace_back([&, i] {
            FlashOptions one = options;
            one.port = ports[i];
            one.ports.clear();
            one.portsFrom.clear();
            one.json = false;
            one.quiet = false;
            RunFlashJob(one, executablePath, *outputs[i], results[i]);
            if (results[i].port.empty()) results[i].port = ports[i];
            board.Ended(i, results[i]);
        });
    }
    for (std::thread& job : jobs) job.join();
    board.Close();
    return WorstExitCode(results);
}

std::vector<std::string> SummaryLines(const std::vector<FlashResult>& results) {
    std::vector<std::vector<std::string>> rows;
    for (const FlashResult& r : results)
        rows.push_back({r.port, r.processor.empty() ? std::string("-") : r.processor, OutcomeName(r.exitCode),
                        std::to_string(r.bytes) + " bytes", Seconds(r.seconds)});
    std::vector<std::size_t> widths(5, 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Numbers stand right in their columns, names left.
            const std::string pad(widths[c] - row[c].size(), ' ');
            line += (c == 0 ? "" : "  ") + (c >= 3 ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : ""));
        }
        lines.push_back(line);
    }
    return lines;
}

std::string ResultsJson(const std::vector<FlashResult>& results) {
    std::string text = "[";
    for (std::size_t i = 0; i < results.size(); ++i) text += (i ? "," : "") + ResultJson(results[i]);
    return text + "]";
}

int WorstExitCode(const std::vector<FlashResult>& results) {
    int worst = FlashExit::Ok;
    for (const FlashResult& r : results) worst = std::max(worst, r.exitCode);
    return worst;
}
