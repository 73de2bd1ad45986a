// The hex view of the board's bytes: 16 a line, each line with the offset of its
// first byte, the bytes in hex and their printable characters beside them:
//
//   00000010  48 65 6C 6C 6F 20 77 6F  72 6C 64 0D 0A 00 01 02  Hello world.....
//
// It keeps the bytes themselves, the most recent up to a bound, so that the view
// can be shown afresh at any time from the same bytes the text area took; while a
// list of lines shows it, each piece that comes rewrites the last, partial line
// and adds the lines it fills.
#pragma once

#include "core/monitor/Received.h"
#include "base/Strings.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class HexDump : public ReceivedConsumer {
public:
    static constexpr std::size_t BytesPerLine = 16;
    // Characters of a full line: the offset (below 4 GiB), the bytes, the characters.
    static constexpr std::size_t LineLength = 8 + 2 + BytesPerLine * 3 + 1 + 1 + BytesPerLine;

    // Keeps at most about `bytes` bytes, in whole lines; the oldest go first.
    explicit HexDump(std::size_t bytes) : maxBytes(bytes - bytes % BytesPerLine + BytesPerLine) {}

    void TakeReceived(const ReceivedPiece& piece) override;
    void Add(const std::uint8_t* bytes, std::size_t count);
    // Forgets every byte; the next one is at offset 0 again.
    void Clear();
    // `lines` shows the view from now on, filled at once; null shows it nowhere.
    void ShowIn(TStrings* lines);

    // The line of the bytes from `offset` (a multiple of 16) on; empty when
    // they are no longer kept.
    std::string Line(std::uint64_t offset) const;
    std::uint64_t FirstOffset() const { return first; }
    std::uint64_t EndOffset() const { return first + kept.size(); }

private:
    std::size_t maxBytes;
    std::deque<std::uint8_t> kept;
    std::uint64_t first = 0;  // offset of kept.front()
    TStrings* shown = nullptr;
};
