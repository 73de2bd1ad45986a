// The serial line between two UARTs that may not run at the same speed.
//
// Each byte is one 8N1 frame (start bit, eight data bits LSB first, stop bit) sent
// at the sender's rate on an otherwise idle line. The receiver waits for a falling
// edge, checks the start bit at its middle and then samples every bit in the middle
// of where its own clock puts it, as a UART does. At equal rates (or a few per cent
// apart) the byte arrives whole; further apart it arrives as other bytes, several
// bytes, or none. The model depends only on the byte and the two rates, so a
// mismatched line garbles the same way every time.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

std::vector<std::uint8_t> CrossLine(std::uint8_t byte, double senderRate, double receiverRate);

// The rate of the bootloader's 'B' divisor: the UART runs at 8 MHz / (divisor + 1).
inline double DivisorRate(std::uint16_t divisor) { return 8000000.0 / (divisor + 1.0); }

}  // namespace sim
