// What both systems' stop handlers share: the text that the second request writes
// on standard output (SetSecondSignalOutput), for a handler that may run at any
// moment (a signal on POSIX, the console's handler thread on Windows).
#pragma once

#include <cstddef>

// The exit code of a program stopped at once by the second request.
constexpr int AbortedExitCode = 5;

// The text last set, whole; false when none was. Safe in a signal handler.
bool ShownSecondSignalOutput(const char*& text, std::size_t& size);
