// The state of the link to the target that the main window's handlers and the
// idle poll share. Plain data: the window-free units take the parts they need.
#pragma once

#include <cstdint>

enum TWaitMode : std::int32_t {
    wmTerminal = 0,      // received bytes go to the terminal
    wmWaiting = 1,       // received bytes go to the greeting recogniser
    wmStartWaiting = 2,  // start waiting at the next idle call that finds the port open
};

// What the greeting recogniser waits for next.
enum THandshakeStep : std::int32_t {
    hsWaitO = 10,
    hsWaitK = 20,
    hsWaitLineEnd = 25,
    hsWaitAnswer = 30,  // ESC has been sent; 'q' completes the greeting
};

struct TLinkState {
    std::uint8_t PollEnabled = 1;
    TWaitMode WaitMode = wmTerminal;
    THandshakeStep HandshakeStep = hsWaitO;
    // The target's bootloader waits for commands: from a completed greeting until
    // the next byte from the target.
    bool TargetConnected = false;
    bool ProgramOnContact = false;
};
