// The board's values taken out of what the terminal gets: a line of the board's
// text becomes one row of samples, each value a sample of one channel.
//
// Two sources, chosen by the user:
// - typed values: each binary value (codes 14..23) is a sample of the channel of
//   its position on the line, "1" for the first value, "2" for the second, ...;
// - numbers in text lines: tokens separated by commas, semicolons, tabs or spaces.
//   A bare number is a sample of the channel of its position among the bare
//   numbers of the line; `name=value`, `name:value` and `name: value` (a name
//   begins with a letter or '_') are a sample of the channel of that name. A
//   number is decimal, with an optional sign, fraction and exponent (`-1.5e3`);
//   letters right after it are its unit (`3.31V`, `120ms`). Anything else, `0x1F`
//   and `#5` among them, is no number and is passed over. Typed values on such a
//   line count as the numbers the terminal shows for them.
// A line ends at CR or LF; a row carries the time the line's first byte was read.
// A text line's bare numbers count wherever they stand, so that "temp 21.5 C" is
// a row, and so is a banner's "size 3072": uncheck such a channel, or clear.
// A line longer than MaxLineBytes is no row: it is counted and passed over.
#pragma once

#include "core/monitor/TypedValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

enum class SampleSource : std::uint8_t { TypedValues = 0, TextNumbers = 1 };

// A value of a row: of the channel named `channel`, or, with no name, of the
// channel of its place among the row's values without one (PlaceChannel). The
// name and unit are the parser's text, valid while OnRow runs.
struct SampleValue {
    std::string_view channel;
    double value = 0;
    std::string_view unit;
};

// "1" for the first value of a line without a name, "2" for the second, ...
std::string PlaceChannel(std::size_t place);

struct SampleRow {
    double time = 0;  // seconds, on the clock of the bytes' read times
    std::span<const SampleValue> values;
};

class SampleParser {
public:
    static constexpr std::size_t MaxLineBytes = 1024;
    // The values one row keeps; those beyond are passed over.
    static constexpr std::size_t MaxLineValues = 64;

    explicit SampleParser(SampleSource source = SampleSource::TypedValues);
    // Another source starts with the next line: the line in progress is dropped.
    void SetSource(SampleSource chosen);
    SampleSource Source() const { return source; }

    // Passes over what comes up to the next line end, for a start in the middle of
    // a line, whose last part would read as other numbers.
    void StartWithNextLine();

    // Byte b (1..255, as the terminal takes it) read at `time` seconds; a line that
    // ends with values calls `OnRow`.
    void Take(int b, double time);
    void Take(const std::uint8_t* bytes, std::size_t count, double time);

    std::function<void(const SampleRow& row)> OnRow;
    // Lines passed over for their length.
    std::uint64_t LongLines() const { return longLines; }

private:
    // Take's work, inlined into the loop over a read's bytes.
    void Step(int b, double time);
    void EndLine();
    void AddText(const std::string& more);
    void AddTextNumbers();
    void AddValue(std::string_view channel, double value, std::string_view unit) {
        if (valueCount < MaxLineValues) values[valueCount++] = {channel, value, unit};
    }

    SampleSource source;
    TTypedValueState typed;
    std::string text;
    // The line's values so far, in place: a row is handed over without copying them.
    double rowTime = 0;
    std::array<SampleValue, MaxLineValues> values;
    std::size_t valueCount = 0;
    bool lineStarted = false;
    bool tooLong = false;
    bool skipLine = false;
    std::uint64_t longLines = 0;
};

// The number and unit at the start of `token` when the whole token is one: false
// for anything else.
bool ParseSampleNumber(std::string_view token, double& value, std::string_view& unit);
