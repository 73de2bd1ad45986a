// The greeting recogniser: the bootloader's 'O', 'k', line feed, answered with ESC,
// then its 'q', recognised as a subsequence of whatever arrives. A byte that does
// not match never moves the recogniser back.
#pragma once

#include "core/monitor/LinkState.h"

enum class GreetingAction { Nothing, SendEsc, Contact };

// Takes one received byte; moves `step` on and says what the caller must do.
GreetingAction GreetingStep(THandshakeStep& step, int b);
