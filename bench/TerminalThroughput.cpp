// How fast the real main window takes in a target's output, and what the text
// costs in memory.
//
// A peer thread writes text mixed with control codes and typed values into a
// pty as fast as the pty takes it; the window (offscreen) reads the other end
// through its idle poll. The peer knows what each piece must look like, so the
// text area is checked line by line at the end, in the line list and in the view.
// The same stream then goes in with the terminal's tools on, beside the plain
// view in the same run, best of a few rounds each: a log of the text as shown,
// a log of the raw bytes (each log checked against the stream), and time stamps.
//
//   terminal_throughput [--bytes N] [--memory-mb M] [--rounds R]
#include "app/shell/QuorvelApp.h"
#include "platform/Forms.h"
#include "serial/CommPort.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "support/Pty.h"
#include "TerminalOnPty.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The stream and the lines it must leave, built side by side.
struct Script {
    Bytes bytes;
    std::vector<std::string> lines{""};

    void Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        lines.back() += text;
    }
    void Code(unsigned char code, const std::string& shown) {
        bytes.push_back(code);
        lines.back() += shown;
    }
    // A typed value: the code, its bytes most significant first, and its text.
    void Value(unsigned char code, const Bytes& value, const std::string& shown) {
        bytes.push_back(code);
        bytes.insert(bytes.end(), value.begin(), value.end());
        lines.back() += shown;
    }
    void Break(unsigned char b) {
        bytes.push_back(b);
        lines.emplace_back();
    }
};

// Bytes of v, most significant first; none of them 0, which the line drops.
Bytes BigEndian(std::uint32_t v, int n) {
    Bytes out;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

bool NoZero(const Bytes& b) {
    for (unsigned char c : b)
        if (c == 0) return false;
    return true;
}

Script MakeScript(std::size_t size) {
    Script s;
    for (std::uint32_t n = 1; s.bytes.size() < size; ++n) {
        s.Text("sample " + std::to_string(n) + " t=");
        std::int32_t t = -static_cast<std::int32_t>(n % 30000) - 257;
        while (!NoZero(BigEndian(static_cast<std::uint32_t>(t), 2))) --t;
        s.Value(17, BigEndian(static_cast<std::uint32_t>(t), 2), std::to_string(t));
        s.Text(" raw=");
        const std::uint32_t raw = (n * 2654435761u) | 0x01010101u;  // no byte of it is 0
        s.Value(20, BigEndian(raw, 4), std::to_string(raw));
        s.Code('\t', "\t");
        // Quarters are exact in a single, so their six decimals are known.
        const float f = 1.25f + static_cast<float>(n % 4000) * 0.25f;
        std::uint32_t fbits;
        std::memcpy(&fbits, &f, 4);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f0000", static_cast<double>(f));
        if (NoZero(BigEndian(fbits, 4))) s.Value(22, BigEndian(fbits, 4), text);
        s.Code(7, "<7>");
        s.Code(24, "");
        s.Break('\r');
        s.Break('\n');
    }
    // A last line like no other: once the line limit keeps the count still, an
    // empty last line would also be seen in mid-stream.
    s.Text("end of the output");
    return s;
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long CurrentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Outcome {
    double seconds = 0;
    bool intact = false;
    bool viewIntact = false;
    long residentKb = 0;  // with the text in the list and the view, before the checks
};

// With time stamps, each line of the board's text begins with one: "12:03:44.123 ".
bool SameLine(const std::string& got, const std::string& expected, bool stamped) {
    if (!stamped || expected.empty()) return got == expected;
    return got.size() == expected.size() + 13 && got[2] == ':' && got[5] == ':' && got[8] == '.' && got[12] == ' ' &&
           got.compare(13, std::string::npos, expected) == 0;
}

Outcome Stream(Pty& pty, const Script& script, const std::function<void()>& started = {}, bool stamped = false) {
    TStrings& lines = *Form1->Memo1->Lines;
    lines.Clear();
    lines.Add("");
    if (started) started();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> written{false};
    std::thread peer([&] {
        pty.Write(script.bytes);
        written = true;
    });
    const std::string& lastLine = script.lines.back();
    // The text area keeps the most recent lines up to its limit.
    const int scriptLines = static_cast<int>(script.lines.size());
    const int expectedCount = lines.MaxCount() > 0 ? std::min(scriptLines, lines.MaxCount()) : scriptLines;
    const auto firstKept = static_cast<std::size_t>(scriptLines - expectedCount);
    // Generous: a window that takes in less than 10,000 bytes/s has failed anyway.
    const int limitMs = 10000 + static_cast<int>(script.bytes.size() / 100);
    Application->RunUntil(
        [&] { return lines.Count() == expectedCount && SameLine(lines.Strings(expectedCount - 1), lastLine, stamped); },
        limitMs);
    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The peer may still be blocked on a full pty if bytes were lost: let the window drain it.
    if (!Application->RunUntil([&] { return written.load(); }, limitMs)) {
        std::printf("the window stopped reading the line\n");
        std::_Exit(1);
    }
    peer.join();
    Form1->Memo1->FlushView();
    o.residentKb = CurrentKb();

    o.intact = lines.Count() == expectedCount;
    for (int i = 0; i < std::min(lines.Count(), expectedCount); ++i) {
        const std::string& expected = script.lines[firstKept + static_cast<std::size_t>(i)];
        if (SameLine(lines.Strings(i), expected, stamped)) continue;
        std::printf("line %d differs:\n  got      \"%s\"\n  expected \"%s\"\n", i, lines.Strings(i).c_str(),
                    expected.c_str());
        o.intact = false;
        break;
    }
    std::string shown;
    for (int i = 0; i < lines.Count(); ++i) shown += (i > 0 ? "\n" : "") + lines.Strings(i);
    o.viewIntact = o.intact && Form1->Memo1->ViewText() == shown;
    return o;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream with each of the terminal's tools on, beside the plain view: the best
// of `rounds` rounds each, the modes taking turns so that the machine's load falls
// on all alike. False when a log does not hold the stream.
bool CompareTools(Pty& pty, const Script& script, int rounds) {
    const std::string log = "terminal_throughput.log";
    std::string joined;
    for (std::size_t i = 0; i < script.lines.size(); ++i) joined += (i > 0 ? "\n" : "") + script.lines[i];
    const std::string raw(script.bytes.begin(), script.bytes.end());
    struct Mode {
        const char* name;
        std::function<void()> start;
        const std::string* logged;  // what the log must hold, if one runs
        bool stamped;
        double best = 1e9;
    };
    Session& session = Form1->session;
    std::vector<Mode> modes = {
        {"plain view", {}, nullptr, false},
        {"log of the text", [&] { session.StartLog(log, LogKind::Text, false); }, &joined, false},
        {"log of the raw bytes", [&] { session.StartLog(log, LogKind::Raw, false); }, &raw, false},
        {"time stamps", [&] { Form1->Settings.TimeStamps = true; }, nullptr, true},
        {"plain view again", {}, nullptr, false},
    };
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (Mode& mode : modes) {
            const Outcome o = Stream(pty, script, mode.start, mode.stamped);
            session.StopLog();
            Form1->Settings.TimeStamps = false;
            mode.best = std::min(mode.best, o.seconds);
            const bool logIntact = !mode.logged || FileText(log) == *mode.logged;
            if (!o.intact || !o.viewIntact || !logIntact) {
                std::printf("%s: text area intact: %s; view intact: %s; log intact: %s\n", mode.name,
                            o.intact ? "yes" : "NO", o.viewIntact ? "yes" : "NO", logIntact ? "yes" : "NO");
                ok = false;
            }
        }
    }
    std::remove(log.c_str());
    const double plain = modes[0].best;
    for (const Mode& mode : modes)
        std::printf("%-22s %.3f s, %.0f bytes/s, %+.1f %% against the plain view (goal: at most +10 %%)\n",
                    mode.name, mode.best, static_cast<double>(script.bytes.size()) / mode.best,
                    (mode.best / plain - 1) * 100);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t bytes = 5'000'000;
    long memoryMb = 10;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--bytes")) bytes = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--memory-mb")) memoryMb = std::strtol(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication application;
    Application->Initialize(argc, argv);

    Pty pty;
    auto quorvel = StartTerminalOnPty(pty);

    // Memory first, on a fresh heap, so that freed blocks of the other run do not hide it.
    bool ok = true;
    if (memoryMb > 0) {
        Script text;
        const std::string line(78, 'x');
        while (text.bytes.size() < static_cast<std::size_t>(memoryMb) * 1'000'000) {
            text.Text(line);
            text.Break('\n');
        }
        // A last line of its own, so that the end shows also once the text area's
        // line limit keeps the count from growing.
        text.Text("end of the output");
        const long before = CurrentKb();
        const Outcome big = Stream(pty, text);
        const long after = big.residentKb;
        std::printf("memory: %ld MB of output (%zu lines) holds %ld KiB (%.1f bytes per byte); intact: %s\n",
                    memoryMb, text.lines.size(), after - before,
                    (after - before) * 1024.0 / static_cast<double>(text.bytes.size()),
                    big.intact && big.viewIntact ? "yes" : "NO");
        ok = big.intact && big.viewIntact;
    }
    const Script script = MakeScript(bytes);
    const Outcome run = Stream(pty, script);
    std::printf("terminal: %zu bytes, %zu lines in %.3f s: %.0f bytes/s (115200 baud is 11520 bytes/s)\n",
                script.bytes.size(), script.lines.size(), run.seconds,
                static_cast<double>(script.bytes.size()) / run.seconds);
    std::printf("text area intact: %s; view intact: %s; peak memory %ld KiB\n", run.intact ? "yes" : "NO",
                run.viewIntact ? "yes" : "NO", PeakKb());
    ok = ok && run.intact && run.viewIntact;
    if (rounds > 0) ok = CompareTools(pty, script, rounds) && ok;

    // A target that never ends its line.
    Script endless;
    endless.Text(std::string(std::min<std::size_t>(bytes, 2'000'000), 'x'));
    const Outcome one = Stream(pty, endless);
    std::printf("one line of %zu bytes: %.0f bytes/s; intact: %s\n", endless.bytes.size(),
                static_cast<double>(endless.bytes.size()) / one.seconds, one.intact && one.viewIntact ? "yes" : "NO");
    ok = ok && one.intact && one.viewIntact;

    TargetPort.Close();
    quorvel.reset();
    return ok ? 0 : 1;
}
