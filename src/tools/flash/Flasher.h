// One run of quorvel-flash, from the settings file to the closed port.
//
//   settings and files  the port, its [Ports] map and the speeds from Quorvel's
//                       settings file unless the command line names them; the
//                       processor list and the HEX file are read before the port
//                       opens, so that a missing file fails at once;
//   port                opened at the default speed with the modem lines as the
//                       window keeps them, optionally a reset pulse;
//   greeting            the window's recogniser (Greeting.h) on every byte, within
//                       --wait; then the window's identification (Processor.h);
//   job                 the flashing engine's run (FlashEngine.h), or its
//                       read-back, comparison or erase at the programming speed,
//                       each ended by the switch back to the default speed;
//   --run               the bootloader's 'C' after a job that succeeded.
// Every end names its cause once and maps to one exit code (Options.h).
#pragma once

#include "tools/flash/Options.h"
#include "tools/flash/Output.h"

#include <string>

int RunFlashJob(const FlashOptions& options, const std::string& executablePath, FlashOutput& output,
                FlashResult& result);
