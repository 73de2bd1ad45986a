// Jobs on several ports at once: quorvel-flash --port A --port B ... FILE.hex, for
// a bench that flashes many boards, each on its own adapter.
//
// One thread per port runs the same job as a run on one port (Flasher.h), with its
// own port, greeting wait, output and result: what goes wrong on one port stops no
// other, and the stop signal, which every job asks before each block and in each
// wait, stops them all at their next block. Their lines and progress come to one
// board on standard error: on a terminal one line per port, redrawn in place, with
// the warnings and errors above it under the port's name; elsewhere those, and one
// line per port when its job ends. At the end one summary line per port on
// standard output, or with --json an array of one result object per port; the exit
// code is the worst of them.
#pragma once

#include "tools/flash/Options.h"
#include "tools/flash/Output.h"

#include <string>
#include <vector>

// The ports of every --port and of --ports-from's file, in that order, each once.
// False with `error` set when the file cannot be read.
bool CollectPorts(const FlashOptions& options, std::vector<std::string>& ports, std::string& error);

// Runs the job of `options` on every port of `ports` at once; `results` gets one
// result per port, in their order. `style` is the board's: whether standard error
// is a terminal, --quiet, --json and the terminal's width. The worst exit code.
int RunManyPorts(const FlashOptions& options, const std::vector<std::string>& ports, const std::string& executablePath,
                 OutputStyle style, std::vector<FlashResult>& results);

// One line per port, in columns: port, chip, outcome, bytes, time
// ("/dev/ttyUSB0  PIC18F4520  ok  2048 bytes  3.2 s").
std::vector<std::string> SummaryLines(const std::vector<FlashResult>& results);

// The results as one JSON array on one line.
std::string ResultsJson(const std::vector<FlashResult>& results);

// The worst of the exit codes: the highest, 0 for none.
int WorstExitCode(const std::vector<FlashResult>& results);
