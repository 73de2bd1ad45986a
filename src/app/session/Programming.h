// The programming run as the main window shows it: the flashing engine's run with
// its events in the window's words, and its end in one line.
//
// The run never ends part-way without a line that says so: every end other than
// success, an abort or a quit leaves a line beginning "Transfer failed - ".
#pragma once

#include "app/session/SessionView.h"
#include "core/bootloader/FlashEngine.h"

#include <string>
#include <vector>

// Runs from the purge of the receive queue to the summary, on an image that has
// been loaded already. `fileNotes` (the loader's warnings) are shown right after
// "Transfer starting", which empties the text area. The end shows as "Transfer OK",
// "Transfer failed - verify error" or "Programming aborted by user"; a quit shows
// nothing, and neither does a run with nothing to program. `fast`: the fast
// transfer when the bootloader offers it (ProgramRun).
FlashOutcome ProgramImage(ByteLink& link, RunView& view, const THexImage& image, const TProcessorLayout& layout,
                          ProgramSpeeds speeds, const std::vector<std::string>& fileNotes = {}, bool fast = false);
