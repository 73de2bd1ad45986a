#include "app/session/RunText.h"

#include "core/bootloader/Processor.h"
#include "core/bootloader/Wire.h"

#include <charconv>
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
    // Reached only by a kind that matches no case; the caller then gets an empty line.
    return {};
}

std::string ProcessorNotListedLine(int word, const std::string& list) {
    char id[8];
    // The mask keeps the ID to four hex digits, so "0x", digits and terminator take 7 of the 8
    // bytes. Unmasked, a negative word would print eight digits and be cut off.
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
    // Fixed notation with one decimal, whatever the locale: 6.94 becomes "6.9 s". The result has
    // no terminator, so the string is built up to `end`; a number too long for the buffer shows as
    // "?".
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
    return (error == std::errc{} ? std::string(text, end) : std::string("?")) + " s";
}

std::string MemoryUsedText(std::int32_t end) {
    return "Memory used=" + std::to_string(end) + " bytes ( bootloader included )";
}

// Clearing has to come first, since it would wipe the loader's notes; they follow the starting
// line in their given order.
void ViewEvents::RunStarts() {
    view.ClearMemo();
    view.AddMemoLine(TransferStartingLine);
    for (const std::string& note : fileNotes) view.AppendMemoLine(note);
}
