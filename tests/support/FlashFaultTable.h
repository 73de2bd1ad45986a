// The fault table of a small programming run, shared by the run's own table (the
// window-free core, every reply byte) and the main window's (one byte a point).
//
// The run is the one the main window makes at contact when a run is armed: the
// identification, then the programming run of one block at 0x0800 whatever the
// identification found, on a PIC18F4520 (64-byte blocks, 32-byte rows, boot area
// below 0x0800), at 115200 for programming and 1200 otherwise. Command numbers
// count the board's prompts: 1 to 3 identify ('S' 63, 'T' of the ID word, 'S' 0),
// 4 switches to the programming speed, 5 erases, 6 and 7 write the rows, 8 reads
// back, 9 switches back.
#pragma once

#include "Board.h"
#include "app/session/Programming.h"

#include <cstdint>
#include <string>
#include <vector>

namespace faulttable {

constexpr int ProgrammingSpeed = 115200;
constexpr int DefaultSpeed = 1200;
constexpr std::int32_t Block = 0x0800;

const std::string Starting = "Transfer starting";
const std::string Ok = "Transfer OK";
const std::string NoResponse = "Transfer failed - Pic does not respond";
const std::string VerifyError = "Transfer failed - verify error";

// How a cell ends; a failure names its last "Transfer failed - " line. `note`: the
// line of a switch back that failed, shown before the outcome's own line.
struct Expect {
    FlashOutcome outcome;
    std::string line;
    std::string note = {};
};

inline const Expect Done{FlashOutcome::Ok, Ok};
inline const Expect Verify{FlashOutcome::Differs, VerifyError};
inline const Expect Silent{FlashOutcome::Failed, NoResponse};
inline Expect Fails(const std::string& line) { return {FlashOutcome::Failed, "Transfer failed - " + line}; }

enum Column { Drop, Flip, WrongLetter, Silence, HangUp, WrongSpeed, Columns };
inline const sim::Fault::Kind Kinds[Columns] = {sim::Fault::Kind::Drop,        sim::Fault::Kind::Flip,
                                                sim::Fault::Kind::WrongLetter, sim::Fault::Kind::Silence,
                                                sim::Fault::Kind::HangUp,      sim::Fault::Kind::WrongSpeed};
inline const char* const KindNames[Columns] = {"drop",    "flip",    "wrong letter",
                                               "silence", "hang-up", "wrong speed"};

inline const char* const Points[] = {"identification", "speed switch", "erase",      "row",
                                     "read-back",      "final check",  "switch back"};

// A reply byte of the run and how each fault there ends it.
struct Cell {
    const char* point;
    unsigned command;
    unsigned offset;
    const char* byte;
    Expect expect[Columns];

    sim::Fault FaultOf(Column column) const {
        sim::Fault fault;
        fault.kind = Kinds[column];
        fault.anchor = sim::Fault::Anchor::Command;
        fault.number = command;
        fault.offset = offset;
        return fault;
    }
    std::string Place() const { return "cmd:" + std::to_string(command) + "+" + std::to_string(offset); }
};

inline const std::string SwitchTo = "Pic not switched to the programming speed 115200 ";
// The run is done; the board, left at the programming speed, needs a reset.
inline Expect NotBack(const std::string& why) {
    return {FlashOutcome::Ok, Ok, "Warning - Pic not switched back to the default speed 1200 (" + why + "): reset the board"};
}
inline const Expect BackSilent = NotBack("no reply to 'B'");

// Why the identification's cells end as they do: 'S' 63 raises the upper address
// byte for the ID word, and only the last 'S' 0 lowers it again. An
// identification that fails between the two (whichever side took the fault)
// leaves the board addressing 0x3F0800 and up, beyond its flash: the run's erase
// and writes change nothing there and its read-back finds zeros, a verify error.
// A prompt that never reached the program means the board did not run the
// command; a reply after it means it did. A wrong speed strikes the next switch:
// the one to the programming speed leaves the board at half of it, where the
// program's next ESC does not reach it as one, so the board stays silent; the
// switch back leaves it at 600 baud after its 'b' has gone out whole, so the run
// ends with a flash that holds the image.
inline const Cell Table[] = {
    {"identification", 1, 0, "prompt 'z'", {Done, Done, Done, Silent, Silent, Silent}},
    {"identification", 1, 1, "acknowledgement 'S'", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 1, 2, "completion 's'", {Verify, Verify, Verify, Silent, Silent, Silent}},
    {"identification", 2, 0, "prompt 'z'", {Verify, Verify, Verify, Silent, Silent, Silent}},
    {"identification", 2, 1, "acknowledgement 'T'", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 2, 2, "ID low byte", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 2, 3, "ID high byte", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 2, 4, "completion 't'", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 3, 0, "prompt 'z'", {Verify, Verify, Verify, Silent, Silent, Silent}},
    {"identification", 3, 1, "acknowledgement 'S'", {Done, Done, Done, Silent, Silent, Silent}},
    {"identification", 3, 2, "completion 's'", {Done, Done, Done, Silent, Silent, Silent}},
    {"speed switch", 4, 0, "prompt 'z'",
     {Silent, Fails(SwitchTo + "(no prompt for 'B')"), Fails(SwitchTo + "(no prompt for 'B')"), Silent, Silent,
      Silent}},
    {"speed switch", 4, 1, "acknowledgement 'B'", {Silent, Done, Done, Silent, Silent, Silent}},
    {"speed switch", 4, 2, "completion 'b'",
     {Silent, Fails(SwitchTo + "(wrong reply to 'B')"), Fails(SwitchTo + "(wrong reply to 'B')"), Silent, Silent,
      Silent}},
    {"erase", 5, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'Y' at address 2048"), Fails("no prompt for 'Y' at address 2048"), Silent, Silent,
      Done}},
    {"erase", 5, 1, "acknowledgement 'Y'", {Silent, Done, Done, Silent, Silent, Done}},
    {"erase", 5, 2, "completion 'y'",
     {Silent, Fails("wrong reply to 'Y' at address 2048"), Fails("wrong reply to 'Y' at address 2048"), Silent,
      Silent, Done}},
    {"row", 6, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'P' at address 2048"), Fails("no prompt for 'P' at address 2048"), Silent, Silent,
      Done}},
    {"row", 6, 1, "acknowledgement 'P'", {Silent, Done, Done, Silent, Silent, Done}},
    {"row", 6, 2, "completion 'p'", {Silent, Done, Done, Silent, Silent, Done}},
    {"row", 7, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'P' at address 2080"), Fails("no prompt for 'P' at address 2080"), Silent, Silent,
      Done}},
    {"row", 7, 1, "acknowledgement 'P'", {Silent, Done, Done, Silent, Silent, Done}},
    {"row", 7, 2, "completion 'p'", {Silent, Done, Done, Silent, Silent, Done}},
    {"read-back", 8, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'T' at address 2048"), Fails("no prompt for 'T' at address 2048"), Silent, Silent,
      Done}},
    {"read-back", 8, 1, "acknowledgement 'T'", {Silent, Done, Done, Silent, Silent, Done}},
    {"read-back", 8, 2, "first data byte", {Silent, Verify, Verify, Silent, Silent, Done}},
    {"read-back", 8, 33, "middle data byte", {Silent, Verify, Verify, Silent, Silent, Done}},
    {"read-back", 8, 65, "last data byte", {Silent, Verify, Verify, Silent, Silent, Done}},
    {"read-back", 8, 66, "completion 't'", {Silent, Done, Done, Silent, Silent, Done}},
    {"final check", 9, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'T' at address 2048"), Fails("no prompt for 'T' at address 2048"), Silent, Silent,
      Done}},
    {"final check", 9, 1, "acknowledgement 'T'", {Silent, Done, Done, Silent, Silent, Done}},
    {"final check", 9, 2, "data byte", {Silent, Verify, Verify, Silent, Silent, Done}},
    {"final check", 9, 3, "completion 't'", {Silent, Done, Done, Silent, Silent, Done}},
    {"switch back", 10, 0, "prompt 'z'",
     {BackSilent, NotBack("no prompt for 'B'"), NotBack("no prompt for 'B'"), BackSilent, BackSilent, Done}},
    {"switch back", 10, 1, "acknowledgement 'B'", {BackSilent, Done, Done, BackSilent, BackSilent, Done}},
    {"switch back", 10, 2, "completion 'b'",
     {BackSilent, NotBack("wrong reply to 'B'"), NotBack("wrong reply to 'B'"), BackSilent, BackSilent, Done}},
};

// The row of reply byte `offset` of command `command`, or nullptr.
inline const Cell* CellAt(unsigned command, unsigned offset) {
    for (const Cell& cell : Table)
        if (cell.command == command && cell.offset == offset) return &cell;
    return nullptr;
}

inline const char* OutcomeName(FlashOutcome o) {
    switch (o) {
    case FlashOutcome::NothingToDo: return "nothing to do";
    case FlashOutcome::Failed: return "failed";
    case FlashOutcome::Aborted: return "aborted";
    case FlashOutcome::Quit: return "quit";
    case FlashOutcome::Differs: return "verify error";
    case FlashOutcome::Ok: return "OK";
    }
    return "?";
}

// One block of data; no byte is '?', which a wrong-letter fault makes of a byte
// that is no letter, so that every changed read-back byte differs.
inline std::vector<std::uint8_t> ImageBytes(unsigned seed) {
    std::vector<std::uint8_t> bytes(64);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
        if (b == '?') b = 0x40;
    }
    return bytes;
}

}  // namespace faulttable
