// A file sent to the board at the line's own rate, so that a board without flow
// control is never flooded and the window stays with the user: each idle call
// takes the bytes that are due by then (10 bit times a byte), and after each line
// end (LF, or a CR that no LF follows) an optional pause holds the next byte back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FileSender {
public:
    // The file's bytes to send from `nowMs` on; empty files send nothing.
    void Start(std::string name, std::string content, int lineRate, int lineDelayMs, std::uint32_t nowMs);
    void Stop();
    bool Sending() const { return sending; }
    const std::string& Name() const { return name; }
    std::size_t Done() const { return done; }
    std::size_t Total() const { return content.size(); }

    // The next bytes that are due at `nowMs`, at most a piece; the caller sends them
    // and reports with Sent how many went.
    std::string Due(std::uint32_t nowMs) const;
    // `count` bytes of the last Due went, at `nowMs`: the next are due after them
    // (and after a line end's pause). The end of the file ends the sending.
    void Sent(std::size_t count);
    // How long the caller may wait before the next byte is due.
    int WaitMs(std::uint32_t nowMs) const;

private:
    static constexpr std::size_t PieceBytes = 4096;
    // The byte at `at` ends a line.
    bool EndsLine(std::size_t at) const;

    std::string name;
    std::string content;
    std::size_t done = 0;
    bool sending = false;
    double msPerByte = 0;
    int lineDelayMs = 0;
    // When the next byte may go, in ms of the caller's clock; held back no further
    // than a short while behind the clock, so that a busy moment brings no burst.
    double nextAt = 0;
    std::uint32_t startMs = 0;
    // The time of the last Due, from which Sent reckons the catching up.
    mutable double lastNow = 0;
};
