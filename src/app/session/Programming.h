// The programming run as the main window shows it: the flashing engine's run with
// its events in the window's words, and its end in one line.
//
// The run never ends part-way without a line that says so: every end other than
// success, an abort or a quit leaves a line beginning "Transfer failed - ".
#pragma once

#include "app/session/SessionView.h"
#include "core/bootloader/FlashEngine.h"

#include <cstdint>
#include <string>
#include <vector>

// How a run ended: the outcome, the line that says so (empty after a quit), and for
// a run that ended "Transfer OK" the bytes it programmed and how long it took.
struct RunEnd {
    FlashOutcome outcome = FlashOutcome::Failed;
    std::string line;
    std::int32_t bytes = 0;
    double seconds = 0;
};

// Runs from the purge of the receive queue to the summary, on an image that has
// been loaded already. `fileNotes` (the loader's warnings) are shown right after
// "Transfer starting", which empties the text area. The end shows as "Transfer OK",
// "Transfer failed - verify error", "Transfer failed - nothing to program" or
// "Programming aborted by user"; a quit shows nothing. The engine has put both ends
// back at the default speed by then whenever the board still answers, so that it
// understands "Continue" and "Run" afterwards; a switch back that failed is said in
// a line of its own before the end's. `fast`: the fast transfer when the
// bootloader offers it (ProgramRun).
RunEnd ProgramImage(ByteLink& link, RunView& view, const THexImage& image, const TProcessorLayout& layout,
                    ProgramSpeeds speeds, const std::vector<std::string>& fileNotes = {}, bool fast = false);

// The run's end for the status line: "Transfer OK, 30720 bytes in 6.9 s", else the
// line that ended it.
std::string RunOutcomeText(const RunEnd& end);
