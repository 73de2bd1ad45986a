// What quorvel-flash shows: messages, warnings, errors and the progress of a job
// on a terminal or off it, and the result object of --json.
//
// The progress comes from the flashing engine's block events as numbers: a bar
// redrawn in place on a terminal, a plain line at every tenth of the job otherwise.
// Messages and progress go to standard output, warnings and errors to standard
// error; --quiet keeps only the errors and --json keeps standard output for its
// object.
#pragma once

#include "core/bootloader/FlashEngine.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct OutputStyle {
    bool terminal = false;  // standard output is a terminal: progress in place
    bool quiet = false;
    bool json = false;
    int columns = 80;
};

class FlashOutput {
public:
    explicit FlashOutput(OutputStyle style, std::FILE* out = stdout, std::FILE* err = stderr);

    void Info(const std::string& text);
    void Warning(const std::string& text);
    void Error(const std::string& text);

    // The bytes that have gone over the line so far, both ways: the progress's rate
    // is theirs since the job began over the time since then, never more than the
    // line carries (a block that the fast transfer leaves alone, or one that waits
    // for the others of its turn, moves the address, not the line).
    void CountLineBytes(std::function<long long()> count) { lineBytes = std::move(count); }

    // The blocks of the job that begins.
    void BeginProgress(BlockSpan span);
    // The block at `address` is next, `percent` of the job done.
    void Progress(std::int32_t address, int percent);
    // Every block is done: the bar shows the whole span.
    void ProgressDone();
    // The job ended; a complete one shows the whole span done.
    void EndProgress(bool complete);

    // The last error shown, and the last line of any kind: the result's message.
    const std::string& LastError() const { return lastError; }
    const std::string& LastLine() const { return lastLine; }

private:
    using Clock = std::chrono::steady_clock;

    void Line(std::FILE* stream, const std::string& text);
    void BreakBar();
    std::string Figures(long address, int percent, const char* rateUnit) const;

    OutputStyle style;
    std::FILE* out;
    std::FILE* err;
    std::string lastError;
    std::string lastLine;

    BlockSpan span;
    bool progressing = false;
    bool barShown = false;
    int lastTenth = -1;
    long firstAddress = -1;
    long long firstLineBytes = 0;
    Clock::time_point begun;
    Clock::time_point firstStatus;
    std::function<long long()> lineBytes;
};

// One job's result for --json.
struct FlashResult {
    int exitCode = 0;
    std::string job;
    std::string file;
    std::string port;
    std::string device;
    std::string processor;
    int deviceId = -1;  // -1: not read
    bool identified = false;
    int memory = 0;
    int boot = 0;
    int writeRow = 0;
    int eraseBlock = 0;
    long bytes = 0;
    double seconds = 0;
    int baud = 0;
    int progBaud = 0;
    std::string message;
    FlashDifference difference;
};

// "ok", "verify-error", "no-response", "file-error", "port-error", "aborted".
std::string OutcomeName(int exitCode);

// The result as one JSON object on one line.
std::string ResultJson(const FlashResult& result);
