// The programming run: both ends switch to the programming speed, then every erase
// block from the first one above the bootloader's area to the last one the image
// fills is erased, written row by row and read back; after a verified download both
// ends switch back to the default speed.
//
// The run never ends part-way without a line that says so: every end other than
// success, an abort or a quit leaves a line beginning "Transfer failed - ".
#pragma once

#include "core/bootloader/HexImage.h"
#include "core/bootloader/Processor.h"
#include "core/bootloader/Protocol.h"

#include <string>
#include <vector>

// Asked once per block, before its progress is shown.
enum class BlockCheck { Go, Abort, Quit };

class ProgramObserver {
public:
    virtual ~ProgramObserver() = default;
    // The abort panel appears: the block loop begins.
    virtual void LoopStarts() {}
    virtual BlockCheck BeforeBlock() { return BlockCheck::Go; }
};

enum class ProgramOutcome {
    NothingToDo,  // nothing at or above the start address
    Failed,       // a switch or a block exchange failed; reported
    Aborted,      // "Programming aborted by user"
    Quit,         // the application is asked to quit; nothing shown
    VerifyError,  // "Transfer failed - verify error"
    Ok,           // "Transfer OK"; both ends back at the default speed
};

struct ProgramSpeeds {
    int programming = 1200;
    int normal = 1200;  // the default speed
};

// Runs from the purge of the receive queue to the summary, on an image that has
// been loaded already. `fileNotes` (the loader's warnings) are shown right after
// "Transfer starting", which empties the text area. Blocks at 65536 and above are
// never sent (their address would be cut to 16 bits): the loop ends below them and
// says so.
ProgramOutcome ProgramImage(Bootloader& boot, const THexImage& image, const TProcessorLayout& layout,
                            ProgramSpeeds speeds, ProgramObserver& observer,
                            const std::vector<std::string>& fileNotes = {});
