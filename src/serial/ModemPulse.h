// The reset pulse on a modem line of an open port: how a board with an auto-reset
// circuit is reset from the PC. The line leaves the state it rests in while the
// port is open (DTR on, RTS off, as the session keeps them) for a while and returns.
// One file per system.
#pragma once

#include "serial/CommPort.h"

#include <string>

enum class ModemLine { Dtr, Rts };

// The longest pulse that is taken: a reset circuit needs tens of milliseconds.
constexpr int MaxResetMs = 10000;

// The pulse on `line` for `ms` milliseconds. False with the system's reason when
// the device has no such line (a pseudo-terminal has none): then nothing changed on
// the line, as the first switch is the one that fails.
bool PulseModemLine(CommPort& port, ModemLine line, int ms, std::string& error);
