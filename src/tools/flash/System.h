// What the command-line flasher needs of the system beyond the serial port: where
// the executable lies, whether output goes to a terminal, and stop signals.
#pragma once

#include "serial/CommPort.h"

#include <string>

// The executable's full path; `argv0` when the system does not tell.
std::string ExecutablePath(const char* argv0);

// Whether standard output is a terminal, and how wide it is (80 when unknown).
bool OutputIsTerminal();
// Whether standard error is one: where the progress of several ports goes.
bool ErrorIsTerminal();
int TerminalColumns();

// SIGINT, SIGTERM and SIGHUP: the first one is noted (StopSignal), and said on
// standard error at once, so that the job ends at its next block, or at the next
// empty read of a wait for the board, and puts the port and the board back in
// order; a second one ends the program at once with exit code 5, after giving up
// the port's exclusive hold and its lock file so that the port stays usable, and
// after writing its output (SetSecondSignalOutput). SIGPIPE is
// ignored, so that a closed pipe on the output cannot end the program with the
// port held.
void InstallStopSignals();
// What the second signal says on standard error.
constexpr char SecondSignalLine[] = "quorvel-flash: stopped at once by a second signal";
// The text that the second signal writes on standard output before the program ends
// (the --json object), kept as it is given; replaced at every call, from the
// program's one thread. False, with the text before kept, when it is too long.
bool SetSecondSignalOutput(const std::string& text);
// The signal that asked to stop, or 0.
int StopSignal();
std::string SignalName(int signal);

// This system's own words in --help: what --port takes, where the settings file
// lies, what stops a job, and the examples, each as whole lines of the text.
struct SystemHelpWords {
    const char* port;
    const char* settings;
    const char* stop;
    const char* examples;
};
const SystemHelpWords& SystemHelp();
