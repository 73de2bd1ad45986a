#include "app/session/RunText.h"

#include "core/bootloader/Processor.h"
#include "core/bootloader/Wire.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

std::string Quoted(int letter) { return std::string("'") + static_cast<char>(letter) + "'"; }

// "no prompt for 'Y'", "wrong reply to 'B'": a failed exchange that the board answered.
std::string ExchangeText(const FlashFailure& f) {
    return (f.kind == FlashFailure::Kind::NoPrompt ? "no prompt for " : "wrong reply to ") + Quoted(f.letter);
}

// "Pic not switched back to the default speed 1200 (wrong reply to 'B')".
std::string NotSwitchedText(const FlashFailure& f, const std::string& why) {
    return std::string("Pic not switched ") +
           (f.backToDefault ? "back to the default speed " : "to the programming speed ") + std::to_string(f.speed) +
           " (" + why + ")";
}

}  // namespace

std::string FailureLine(const FlashFailure& f) {
    using Kind = FlashFailure::Kind;
    const std::string failed = "Transfer failed - ";
    switch (f.kind) {
    case Kind::NoResponse: return failed + "Pic does not respond";
    case Kind::Stopped: return failed + "stopped";
    case Kind::UnusableLayout:
        return failed + "unusable processor layout (erase block " + std::to_string(f.eraseBlock) + ", write row " +
               std::to_string(f.writeRow) + ")";
    case Kind::Garbled:
        return failed + "the blocks from address " + std::to_string(f.address) + " came to the board garbled twice";
    case Kind::NoPrompt:
    case Kind::WrongReply: break;
    }
    if (f.letter == Wire::SetSpeed) return failed + NotSwitchedText(f, ExchangeText(f));
    return failed + ExchangeText(f) + " at address " + std::to_string(f.address);
}

std::string SwitchBackLine(const SwitchBack& back) {
    using Kind = FlashFailure::Kind;
    const FlashFailure& f = back.failure;
    const std::string why = f.kind == Kind::NoResponse ? "no reply to 'B'"
                            : f.kind == Kind::Stopped  ? "stopped"
                                                       : ExchangeText(f);
    return "Warning - " + NotSwitchedText(f, why) + ": reset the board";
}

std::string HexCannotOpenLine(const std::string& path, const std::string& reason) {
    return std::string(HexCannotOpenText) + ": " + path + " (" + reason + ")";
}

std::string WarningLine(const FlashWarning& w) {
    switch (w.kind) {
    case FlashWarning::Kind::CodeInBootArea: return "Warning - code in bootsector";
    case FlashWarning::Kind::AboveAddressSpace:
        return "Warning - data at " + std::to_string(w.address) + " and above is not programmed";
    case FlashWarning::Kind::ErasedAgain:
        return "Warning - the block at " + std::to_string(w.address) +
               " was wiped by a later erase: the chip's erase block is larger than the processor list says";
    case FlashWarning::Kind::FastNotOffered:
        return "Warning - the bootloader does not offer the fast transfer: the normal transfer follows";
    }
    return {};
}

std::string ProcessorNotListedLine(int word, const std::string& list) {
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", word & 0xFFFF);
    return "Warning - processor ID " + std::string(id) + " (key " + ProcessorSearchText(word) + ") is not in " + list +
           ": the default layout holds";
}

std::string NoProcessorListLine(const std::string& where) {
    return "Warning - no processor list: " + std::string(ProcessorListName) + " is " + where +
           ": the default layout holds";
}

std::string ProcessorListUnreadableLine(const std::string& list, const std::string& reason) {
    return "Processor list can NOT be read: " + list + " (" + reason + ")";
}

std::string FalseGreetingLine(BootFailure failure, int came) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", came & 0xFF);
    return std::string("Not the bootloader's greeting: ") +
           (failure == BootFailure::WrongPrompt ? "no prompt for" : "wrong reply to") + " the identification (" +
           byte + " came); waiting for the next";
}

std::string FalseGreetingsNote(int count) {
    if (count <= 0) return {};
    return " (" + std::to_string(count) + (count == 1 ? " false greeting" : " false greetings") +
           " came, not the bootloader's)";
}

std::string ProgressText(std::int32_t address, int percent) {
    return "Address " + std::to_string(address) + "  " + std::to_string(percent) + "%";
}

std::string SecondsText(double seconds) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
    return (error == std::errc{} ? std::string(text, end) : std::string("?")) + " s";
}

std::string PaceText(double rate, double secondsLeft, const char* rateUnit, bool clock) {
    const long left = std::lround(secondsLeft);
    char leftText[32];
    if (clock) std::snprintf(leftText, sizeof leftText, "%ld:%02ld", left / 60, left % 60);
    else std::snprintf(leftText, sizeof leftText, "%ld s", left);
    return std::to_string(std::lround(rate)) + rateUnit + "  " + leftText + " left";
}

std::string MemoryUsedText(std::int32_t end) {
    return "Memory used=" + std::to_string(end) + " bytes ( bootloader included )";
}

void ViewEvents::Progress(std::int32_t address, int percent) {
    view.ShowStatus(ProgressText(address, percent));
    const auto now = std::chrono::steady_clock::now();
    if (firstAddress < 0) {
        firstAddress = address;
        firstProgress = now;
    }
    const double done = address - firstAddress;
    const double elapsed = std::chrono::duration<double>(now - firstProgress).count();
    if (done <= 0 || elapsed <= 0) return view.ShowPace("");
    const double remaining = percent > 0 ? done * (100 - percent) / percent : 0;
    view.ShowPace(PaceText(done / elapsed, remaining / (done / elapsed), " bytes/s", true));
}

void ViewEvents::RunStarts() {
    view.ClearMemo();
    view.AddMemoLine(TransferStartingLine);
    for (const std::string& note : fileNotes) view.AppendMemoLine(note);
}

std::string HexText(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string AddressText(std::int32_t address) { return std::to_string(address) + " (" + HexText(address, 4) + ")"; }

std::string DifferenceText(const FlashDifference& d, const std::string& against) {
    return "the board holds " + HexText(d.board, 2) + ", " + against + " " + HexText(d.expected, 2) + "; " +
           std::to_string(d.count) + (d.count == 1 ? " byte differs" : " bytes differ");
}

std::string VerifyEndLine(FlashOutcome outcome, const std::string& name, BlockSpan span,
                          const FlashDifference& difference, const std::string& failure) {
    switch (outcome) {
    case FlashOutcome::Ok:
        return "Verify OK: " + std::to_string(span.Bytes()) + " bytes from address " + std::to_string(span.first) +
               " match " + name;
    case FlashOutcome::Differs:
        return "Verify failed - the chip differs from " + name + ": first at address " +
               AddressText(difference.address) + ", " + DifferenceText(difference, "the file");
    case FlashOutcome::NothingToDo: return "Verify failed - nothing to compare";
    case FlashOutcome::Aborted: return "Verify aborted by user";
    case FlashOutcome::Failed: return failure;
    case FlashOutcome::Quit: break;
    }
    return "";
}

std::string ReadIntoLine(BlockSpan span, const std::string& path) {
    return "Read " + std::to_string(span.Bytes()) + " bytes from address " + std::to_string(span.first) + " into " +
           path;
}

std::string ReadEndLine(FlashOutcome outcome, const std::string& path, BlockSpan span, const std::string& failure) {
    switch (outcome) {
    case FlashOutcome::Ok: return ReadIntoLine(span, path);
    case FlashOutcome::NothingToDo: return NothingToReadLine;
    case FlashOutcome::Aborted: return "Read aborted by user";
    case FlashOutcome::Failed: return failure;
    case FlashOutcome::Differs:
    case FlashOutcome::Quit: break;
    }
    return "";
}

std::string CannotWriteLine(const std::string& path, const std::string& error) {
    return "Can NOT write " + path + ": " + error;
}
