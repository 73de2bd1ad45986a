// Looks after a port whose device can go away: a USB adapter pulled out, a board
// that powers down. The port closes itself when its device fails (CommPort::Lost);
// the watch reports that once, then tries to open the same device again every
// RetryMs, without a word while it is still missing, and reports it once more when
// the port is open again. The port keeps its speed and its DTR and RTS modes while
// closed, so the reopened line is as it was.
//
// Its states: watching an open port (or none), looking for a lost one, and given
// up. Looking ends when the port is back, when something else opened it, or when
// the port's name was pointed at another device meanwhile (the user chose another
// port); the watch then gives up on that loss and watches again once the port is
// open.
#pragma once

#include "serial/CommPort.h"

#include <cstdint>
#include <string>

class PortWatch {
public:
    static constexpr std::uint32_t RetryMs = 500;

    enum class Event {
        None,
        Lost,  // the port closed itself: its device failed or went away
        Back,  // the watch opened the port again
    };

    // Called often, at every idle call; nowMs is the millisecond clock.
    Event Check(CommPort& port, std::uint32_t nowMs);
    bool Looking() const { return state == State::Looking; }
    // While looking, how long until the next try is due (0: now); the caller may
    // sleep that long, and needs no call at all otherwise.
    std::uint32_t MsToNextTry(std::uint32_t nowMs) const;

private:
    enum class State { Watching, Looking, GivenUp };
    State state = State::Watching;
    std::string device;  // the device that went away
    std::uint32_t nextTry = 0;
};
