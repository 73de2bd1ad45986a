#include "core/monitor/HexDump.h"

#include <algorithm>

namespace {
const char Digits[] = "0123456789ABCDEF";
}  // namespace

void HexDump::TakeReceived(const ReceivedPiece& piece) { Add(piece.bytes, piece.count); }

void HexDump::Add(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    const std::uint64_t before = EndOffset();
    kept.insert(kept.end(), bytes, bytes + count);
    // Whole lines go, a few at a time, so that the offsets stay on line starts.
    if (kept.size() > maxBytes + 64 * BytesPerLine) {
        const std::size_t drop = (kept.size() - maxBytes) / BytesPerLine * BytesPerLine;
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(drop));
        first += drop;
    }
    if (!shown) return;
    std::uint64_t line = before - before % BytesPerLine;
    if (line != before && shown->Count() > 0) {
        shown->SetString(shown->Count() - 1, Line(line));
        line += BytesPerLine;
    }
    for (; line < EndOffset(); line += BytesPerLine) shown->Add(Line(line));
}

void HexDump::Clear() {
    kept.clear();
    first = 0;
    if (shown) shown->Clear();
}

void HexDump::ShowIn(TStrings* lines) {
    shown = lines;
    if (!shown) return;
    shown->Clear();
    for (std::uint64_t line = first; line < EndOffset(); line += BytesPerLine) shown->Add(Line(line));
}

std::string HexDump::Line(std::uint64_t offset) const {
    if (offset < first || offset >= EndOffset()) return {};
    const std::size_t at = static_cast<std::size_t>(offset - first);
    const std::size_t n = std::min(BytesPerLine, kept.size() - at);
    std::string text;
    text.reserve(80);
    for (int shift = offset >> 32 ? 60 : 28; shift >= 0; shift -= 4) text += Digits[(offset >> shift) & 15];
    text += "  ";
    for (std::size_t i = 0; i < BytesPerLine; ++i) {
        if (i == BytesPerLine / 2) text += ' ';
        if (i < n) {
            const std::uint8_t b = kept[at + i];
            text += Digits[b >> 4];
            text += Digits[b & 15];
            text += ' ';
        } else {
            text += "   ";
        }
    }
    text += ' ';
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = kept[at + i];
        text += b >= 32 && b < 127 ? static_cast<char>(b) : '.';
    }
    return text;
}
