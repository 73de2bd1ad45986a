// What a long-running target costs the main window in memory: the bytes go
// through the terminal writer into the real text area, as the idle poll hands
// them over, and the view is brought up to date as a frame would, every 16 KiB.
// Two runs: lines, and then the same text without a line break, as from a target
// that never ends its line. The resident memory is taken after 10 MB and after
// 100 MB of output; with the text area's line limit the second is to stay within
// twice the first, and with its byte limit the one line's memory stays near
// that limit. Also printed: the memory per byte of the text kept.
//
//   terminal_memory [--max-lines N, 0 for none] [--max-bytes N, 0 for none]
//                   [--mb M, the larger amount]
#include "core/monitor/Terminal.h"
#include "app/shell/QuorvelApp.h"
#include "platform/Forms.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Lines of 40 to 119 characters with a control code and a typed value now and then;
// without breaks, the same text run together into one line.
class Output {
public:
    explicit Output(bool breaks) : breaks(breaks) {}
    int Next() {
        if (pending.empty()) MakeLine();
        const int b = static_cast<unsigned char>(pending.back());
        pending.pop_back();
        return b;
    }

private:
    void MakeLine() {
        ++n;
        std::string line = "#" + std::to_string(n) + " ";
        line.append(40 + n * 7 % 80 - line.size() % 40, static_cast<char>('a' + n % 26));
        if (n % 5 == 0) line += '\x07';
        if (n % 3 == 0) line += std::string{'\x10', '\x01', static_cast<char>(1 + n % 250)};
        if (breaks) line += "\r\n";
        pending.assign(line.rbegin(), line.rend());
    }
    bool breaks;
    unsigned long n = 0;
    std::string pending;
};

// Writes `mb` MB of output into the memo, printing the memory it holds after 10 MB
// and at the end.
void Run(TMemo& memo, bool breaks, long mb) {
    memo.Lines->Clear();
    memo.Lines->Add("");
    memo.FlushView();
    // What the run before freed goes back to the system, so that it does not
    // hide what this one takes.
    malloc_trim(0);
    const long start = ResidentKb();
    TTypedValueState typed;
    Output output(breaks);
    const char* what = breaks ? "lines" : "one line";
    long at10 = 0;
    const long steps[] = {10, mb};
    long done = 0;
    for (long target : steps) {
        for (; done < target * 1'000'000; ++done) {
            TStrings& lines = *memo.Lines;
            WriteTerminalByte(typed, lines, lines.Count() - 1, output.Next());
            if (done % 16384 == 0) memo.FlushView();
        }
        memo.FlushView();
        const long kb = ResidentKb() - start;
        const std::size_t kept = memo.Lines->TextLength();
        std::printf("%s, after %ld MB: %ld KiB for %d lines of %zu bytes kept (%.1f bytes of memory per byte kept)\n",
                    what, target, kb, memo.Lines->Count(), kept, kb * 1024.0 / static_cast<double>(kept));
        if (target == 10) at10 = kb;
        else if (breaks) std::printf("%s: %ld MB hold %.2f times the memory of 10 MB (goal: within 2)\n", what,
                                     target, static_cast<double>(kb) / static_cast<double>(at10));
        else std::printf("%s: %ld MB hold %.2f times the memory of 10 MB (goal: the text kept within MaxBytes, %zu)\n",
                         what, target, static_cast<double>(kb) / static_cast<double>(at10), memo.Lines->MaxBytes());
    }
}

}  // namespace

int main(int argc, char** argv) {
    int maxLines = -1;
    long maxBytes = -1;
    long mb = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--max-lines")) maxLines = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--max-bytes")) maxBytes = std::atol(argv[i + 1]);
        if (!std::strcmp(argv[i], "--mb")) mb = std::atol(argv[i + 1]);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char pattern[] = "/tmp/quorvel-memory-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string settings = std::string(pattern) + "/quorvel.LOG";
    std::ofstream(settings) << "[General]\nQuitconfimation=0\n";
    TApplication application;
    Application->Initialize(argc, argv);
    // The loop never runs: the bytes come from here, not from a port.
    auto quorvel = std::make_unique<TQuorvelApp>(settings);
    Form1->Show();
    TMemo& memo = *Form1->Memo1;
    if (maxLines >= 0) memo.Lines->SetMaxCount(maxLines);
    if (maxBytes >= 0) memo.Lines->SetMaxBytes(static_cast<std::size_t>(maxBytes));
    Run(memo, true, mb);
    Run(memo, false, mb);
    quorvel.reset();
    std::remove(settings.c_str());
    rmdir(pattern);
    return 0;
}
