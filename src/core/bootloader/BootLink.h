// What the bootloader exchanges tell the one who drives them: typed events, never
// text. Each front end words them itself (the window
// with its own lines, quorvel-flash with its terminal output and exit codes), so
// that no front end has to read another's words back.
#pragma once

#include "core/link/ByteLink.h"

#include <cstdint>

// Why an exchange, and with it the operation, ended.
struct FlashFailure {
    enum class Kind {
        NoResponse,      // a reply did not come within the bound
        NoPrompt,        // ESC was answered with another byte than the prompt
        WrongReply,      // a completion other than the command's letter in lower case
        UnusableLayout,  // the processor's layout cannot drive the block loop; nothing sent
        Stopped,         // a wait ended for a stop request (ByteLink::StopRequested)
        Garbled,         // the fast write's blocks from `address` came to the board wrong twice
    };
    Kind kind = Kind::NoResponse;
    int letter = 0;               // the command whose exchange failed; 0 for NoResponse, Stopped
    std::int32_t address = -1;    // the block command's address; -1 for 'B'
    int came = -1;                // the byte that came instead (NoPrompt, WrongReply)
    int speed = 0;                // 'B': the speed asked for
    bool backToDefault = false;   // 'B': the switch back at a job's end
    std::int32_t eraseBlock = 0;  // UnusableLayout: the sizes at fault
    std::int32_t writeRow = 0;
};

// Something the user should know that does not end the run.
struct FlashWarning {
    enum class Kind {
        CodeInBootArea,     // the image has data below the end of the boot area; it is not written
        AboveAddressSpace,  // the image has data at `address` (65536) and above; it is not written
        ErasedAgain,        // the block at `address` read back right, but a later erase wiped it
        FastNotOffered,     // the fast transfer was asked for; the bootloader does not offer it
    };
    Kind kind = Kind::CodeInBootArea;
    std::int32_t address = 0;
};

// How the switch back to the default speed at the end of a job went.
struct SwitchBack {
    int speed = 0;         // the default speed
    bool done = false;     // both ends run at it again
    FlashFailure failure;  // why not: NoResponse, NoPrompt, WrongReply or Stopped for 'B'
};

// Asked once per block, before its progress is told.
enum class BlockCheck { Go, Abort, Quit };

class FlashEvents {
public:
    virtual ~FlashEvents() = default;
    virtual void Failure(const FlashFailure& failure) = 0;
    virtual void Warning(const FlashWarning&) {}
    // Both ends run at the programming speed: the run's own texts begin.
    virtual void RunStarts() {}
    // The block loop begins: from here on BeforeBlock is asked.
    virtual void LoopStarts() {}
    virtual BlockCheck BeforeBlock() { return BlockCheck::Go; }
    // The block at `address` is next; `percent` of the job's blocks are done.
    virtual void Progress(std::int32_t /*address*/, int /*percent*/) {}
    // Every block of the run has been written and read back; `end` is the address
    // after the last one (the memory used, the boot area included).
    virtual void BlocksDone(std::int32_t /*end*/) {}
    // The job's end switched both ends back to the default speed, or tried to: a
    // failure of the switch back comes here, never as a Failure, so that it is
    // said apart from the job's own outcome.
    virtual void SwitchedBack(const SwitchBack& /*back*/) {}
};
