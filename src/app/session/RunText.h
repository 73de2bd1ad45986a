// The words for the flashing engine's events: the lines the main window shows,
// which quorvel-flash prints for the same events too.
#pragma once

#include "app/session/SessionView.h"
#include "core/bootloader/BootLink.h"
#include "core/bootloader/Protocol.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* TransferStartingLine = "Transfer starting";
inline constexpr const char* TransferOkLine = "Transfer OK";
inline constexpr const char* VerifyErrorLine = "Transfer failed - verify error";
inline constexpr const char* AbortedLine = "Programming aborted by user";
inline constexpr const char* NothingToProgramLine = "Transfer failed - nothing to program";

// "Hexfile can NOT be opened: fw.hex (it is not a regular file)": the HEX file at
// `path` was not read, for the reason `reason` (FileProblem's words).
inline constexpr const char* HexCannotOpenText = "Hexfile can NOT be opened";
std::string HexCannotOpenLine(const std::string& path, const std::string& reason);

// "Transfer failed - Pic does not respond", "... - stopped", "... - no prompt for 'Y' at address
// 2048", "... - Pic not switched to the programming speed 115200 (wrong reply to
// 'B')", "... - unusable processor layout (erase block 96, write row 32)".
std::string FailureLine(const FlashFailure& failure);
// "Warning - Pic not switched back to the default speed 1200 (wrong reply to 'B'):
// reset the board": the switch back at a job's end failed; the job's outcome is
// said apart.
std::string SwitchBackLine(const SwitchBack& back);
// "Warning - code in bootsector", "Warning - data at 65536 and above is not programmed",
// "Warning - the bootloader does not offer the fast transfer: the normal transfer follows".
std::string WarningLine(const FlashWarning& warning);
// "Warning - processor ID 0x1234 (key .123,) is not in proc.txt: the default layout
// holds": the identification found no line for the chip in the list at `list`.
std::string ProcessorNotListedLine(int word, const std::string& list);
// "Warning - no processor list: proc.txt is in none of the current folder (/home/me),
// /usr/bin and /usr/share/quorvel: the default layout holds", `where` from base/Places.h.
std::string NoProcessorListLine(const std::string& where);
// "Processor list can NOT be read: proc.txt (it is not a regular file)".
std::string ProcessorListUnreadableLine(const std::string& list, const std::string& reason);
// "Not the bootloader's greeting: no prompt for the identification (0x20 came);
// waiting for the next": a greeting whose identification failed with `failure`
// (WrongPrompt or WrongCompletion, `came` the byte instead) came from elsewhere,
// a firmware's own text most likely.
std::string FalseGreetingLine(BootFailure failure, int came);
// " (3 false greetings came, not the bootloader's)", for the line that says the
// wait ran out; empty for none.
std::string FalseGreetingsNote(int count);
// The bold line once per block: "Address 2048  0%".
std::string ProgressText(std::int32_t address, int percent);
// "6.9 s": a time in seconds with one decimal, whatever the user's locale.
std::string SecondsText(double seconds);
// The bold line after the blocks: "Memory used=4096 bytes ( bootloader included )".
std::string MemoryUsedText(std::int32_t end);

// The engine's events as the main window shows them. At the start of a run the
// text area is emptied, "Transfer starting" shown and the HEX file's notes after it.
class ViewEvents : public FlashEvents {
public:
    explicit ViewEvents(RunView& view, std::vector<std::string> fileNotes = {})
        : view(view), fileNotes(std::move(fileNotes)) {}
    void Failure(const FlashFailure& failure) override {
        lastFailure = FailureLine(failure);
        view.AppendMemoLine(lastFailure);
    }
    void Warning(const FlashWarning& warning) override { view.AppendMemoLine(WarningLine(warning)); }
    void RunStarts() override;
    void LoopStarts() override { view.LoopStarts(); }
    BlockCheck BeforeBlock() override { return view.BeforeBlock(); }
    void Progress(std::int32_t address, int percent) override { view.ShowStatus(ProgressText(address, percent)); }
    void BlocksDone(std::int32_t end) override { view.ShowStatus(MemoryUsedText(end)); }
    void SwitchedBack(const SwitchBack& back) override {
        if (!back.done) view.AppendMemoLine(SwitchBackLine(back));
    }
    // The line of the last failure told; empty when none was.
    const std::string& LastFailure() const { return lastFailure; }

private:
    RunView& view;
    std::vector<std::string> fileNotes;
    std::string lastFailure;
};
