// A trace of the wire: every byte each way with its time and the line's speed,
// taken in one place below every exchange, the engine's and the session's alike,
// by a link that wraps the one to the port. It is plain text, read by people
// first and by a short script as well:
//
//   # Quorvel wire trace: seconds since the start, sender (pc or board), ...
//       0.000412 pc      1200 1B  |.|
//       0.015230 board   1200 7A  |z|
//       0.015310 pc      1200 42 00 44 00  |B.D.|
//
// One line per direction change: the seconds since the trace began at the line's
// first byte, who sent the bytes, the line's speed in baud, the bytes in hex, and
// between bars the same bytes as characters, '.' for any outside 32 to 126. A line
// also ends where the speed changes and after MaxLineBytes bytes, so that a long
// stream one way (a running firmware's text) is written as it comes.
#pragma once

#include "core/link/ByteLink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class WireTrace : public ByteLink {
public:
    // Takes each finished line, its line feed included; none at all makes the trace
    // a meter of the bytes that went over the line.
    using Sink = std::function<void(const std::string& text)>;
    static constexpr std::size_t MaxLineBytes = 1024;

    WireTrace(ByteLink& inner, Sink sink);
    ~WireTrace() override;
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    int ReadByte() override;
    bool WriteByte(int value) override;
    bool SetBaudRate(int rate) override { return inner.SetBaudRate(rate); }
    bool PurgeReceive() override { return inner.PurgeReceive(); }
    bool IsOpen() const override { return inner.IsOpen(); }
    bool StopRequested() const override { return inner.StopRequested(); }
    int BaudRate() const override { return inner.BaudRate(); }

    // The line in progress, written now.
    void Flush();
    // The bytes that went over the line, both ways, since the trace began.
    long long Bytes() const { return bytes; }

private:
    void Take(bool fromPc, int byte);

    ByteLink& inner;
    Sink sink;
    std::chrono::steady_clock::time_point start;
    long long bytes = 0;
    // The line in progress.
    bool fromPc = false;
    int speed = 0;
    double at = 0;
    std::vector<std::uint8_t> pending;
};

// The heading line of a trace, which says what the columns are.
extern const char* const WireTraceHeading;

// One line of the trace: "    0.015310 pc      1200 42 00  |B.|" and a line feed.
std::string WireTraceLine(double seconds, bool fromPc, int speed, const std::vector<std::uint8_t>& bytes);
