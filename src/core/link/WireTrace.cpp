#include "core/link/WireTrace.h"

#include <cstdio>

const char* const WireTraceHeading =
    "# Quorvel wire trace: seconds since the start, sender (pc or board), line speed in baud, "
    "the bytes in hex, |the bytes as characters|\n";

std::string WireTraceLine(double seconds, bool fromPc, int speed, const std::vector<std::uint8_t>& bytes) {
    char head[64];
    std::snprintf(head, sizeof head, "%12.6f %-5s %7d", seconds, fromPc ? "pc" : "board", speed);
    std::string text = head;
    std::string shown;
    for (const std::uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
        shown += b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
    }
    return text + "  |" + shown + "|\n";
}

WireTrace::WireTrace(ByteLink& inner, Sink sink)
    : inner(inner), sink(std::move(sink)), start(std::chrono::steady_clock::now()) {
    if (this->sink) this->sink(WireTraceHeading);
}

WireTrace::~WireTrace() { Flush(); }

int WireTrace::ReadByte() {
    const int byte = inner.ReadByte();
    if (byte >= 0) Take(false, byte);
    return byte;
}

bool WireTrace::WriteByte(int value) {
    const bool written = inner.WriteByte(value);
    if (written) Take(true, value & 255);
    return written;
}

void WireTrace::Take(bool pc, int byte) {
    ++bytes;
    if (!sink) return;
    const int now = inner.BaudRate();
    if (!pending.empty() && (pc != fromPc || now != speed || pending.size() >= MaxLineBytes)) Flush();
    if (pending.empty()) {
        fromPc = pc;
        speed = now;
        at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    pending.push_back(static_cast<std::uint8_t>(byte));
}

void WireTrace::Flush() {
    if (pending.empty() || !sink) return;
    sink(WireTraceLine(at, fromPc, speed, pending));
    pending.clear();
}
