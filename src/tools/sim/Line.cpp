#include "Line.h"

#include <cmath>

namespace sim {
namespace {

// Line level at time t, counted in the sender's bit times from the start bit's edge.
bool Level(std::uint8_t byte, double t) {
    if (t < 0.0 || t >= 9.0) return true;  // idle before, stop bit and idle after
    if (t < 1.0) return false;              // start bit
    return (byte >> static_cast<int>(t - 1.0)) & 1;
}

}  // namespace

std::vector<std::uint8_t> CrossLine(std::uint8_t byte, double senderRate, double receiverRate) {
    std::vector<std::uint8_t> received;
    if (senderRate <= 0.0 || receiverRate <= 0.0) return received;
    const double ratio = senderRate / receiverRate;  // one receiver bit in sender bits
    double ready = -1.0;                             // receiver hunts for an edge after this
    for (;;) {
        // Falling edges can only lie on the sender's bit boundaries 0..8.
        int edge = -1;
        for (int k = static_cast<int>(std::floor(ready)) + 1; k <= 8; ++k) {
            if (k > ready && Level(byte, k - 0.5) && !Level(byte, k)) {
                edge = k;
                break;
            }
        }
        if (edge < 0) return received;
        const auto at = [&](double receiverBits) { return Level(byte, edge + receiverBits * ratio); };
        if (at(0.5)) {  // the start bit is gone at its middle: a glitch, not a frame
            ready = edge + 0.5 * ratio;
            continue;
        }
        std::uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (at(1.5 + bit)) value |= static_cast<std::uint8_t>(1u << bit);
        // A framing error (stop bit low) still delivers the byte, as a tty in raw
        // mode without parity checking does.
        received.push_back(value);
        ready = edge + 9.5 * ratio;
    }
}

}  // namespace sim
