// The line rates in baud and the termios speeds that stand for them: the one table
// for the port, the simulated board and the gpsim bridge, and for the tests that
// look at a pty's speed. Header-only, so that the gpsim module, which links none of
// our libraries, can take it as well. Every rate the port takes is in it; the rest
// are the other speeds a peer may set on its end of the line.
#pragma once

#include "serial/CommPort.h"

#include <termios.h>

#include <algorithm>
#include <array>

struct LineSpeed {
    int rate;
    speed_t speed;
};

inline constexpr std::array<LineSpeed, 20> LineSpeeds = {{
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
}};

// The speed of a rate in baud; B0 when the rate is not in the table.
constexpr speed_t SpeedOfRate(int rate) {
    const auto found = std::ranges::find(LineSpeeds, rate, &LineSpeed::rate);
    return found == LineSpeeds.end() ? speed_t{B0} : found->speed;
}

// The rate in baud that a speed stands for; 0 for B0 and for a speed not in the table.
constexpr int RateOfSpeed(speed_t speed) {
    const auto found = std::ranges::find(LineSpeeds, speed, &LineSpeed::speed);
    return found == LineSpeeds.end() ? 0 : found->rate;
}

static_assert(std::ranges::all_of(PortRates, [](int rate) { return SpeedOfRate(rate) != B0; }),
              "every rate the port takes has its termios speed");
