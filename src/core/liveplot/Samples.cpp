#include "core/liveplot/Samples.h"

#include <charconv>

namespace {

bool IsSeparator(char c) { return c == ',' || c == ';' || c == '\t' || c == ' '; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A unit's characters besides letters: per cent, degree, micro sign (1252), slash.
bool IsUnitChar(char c) { return IsLetter(c) || c == '%' || c == '/' || c == '\xB0' || c == '\xB5'; }

bool IsName(std::string_view word) {
    if (word.empty() || !(IsLetter(word[0]) || word[0] == '_')) return false;
    for (char c : word)
        if (!(IsLetter(c) || IsDigit(c) || c == '_' || c == '.')) return false;
    return true;
}

}  // namespace

std::string PlaceChannel(std::size_t place) { return std::to_string(place + 1); }

bool ParseSampleNumber(std::string_view token, double& value, std::string_view& unit) {
    const char* first = token.data();
    const char* end = first + token.size();
    if (first != end && *first == '+') ++first;  // from_chars takes no plus
    // A digit must lead (after the sign and a point), so that "inf" and "nan" are words.
    const char* p = first;
    if (p != end && *p == '-') ++p;
    if (p != end && *p == '.') ++p;
    if (p == end || !IsDigit(*p)) return false;
    const auto [rest, error] = std::from_chars(first, end, value, std::chars_format::general);
    if (error != std::errc()) return false;
    for (const char* u = rest; u != end; ++u)
        if (!IsUnitChar(*u)) return false;
    unit = std::string_view(rest, static_cast<std::size_t>(end - rest));
    return true;
}

SampleParser::SampleParser(SampleSource source) : source(source) {}

void SampleParser::SetSource(SampleSource chosen) {
    if (chosen == source) return;
    source = chosen;
    typed = {};
    text.clear();
    valueCount = 0;
    lineStarted = false;
    tooLong = false;
}

void SampleParser::StartWithNextLine() {
    typed = {};
    text.clear();
    valueCount = 0;
    lineStarted = false;
    tooLong = false;
    skipLine = true;
}

inline void SampleParser::Step(int b, double time) {
    if (!lineStarted) {
        lineStarted = true;
        rowTime = time;
    }
    TypedValueKind completed = TypedNone;
    switch (StepTypedValue(typed, b, completed)) {
    case TypedStep::Completed: {
        const double value = TypedValueNumber(completed, typed.TypedAccumulator);
        if (source == SampleSource::TextNumbers) AddText(FormatTypedValue(completed, typed.TypedAccumulator));
        else AddValue({}, value, {});
        return;
    }
    case TypedStep::Announced:
    case TypedStep::Taken: return;
    case TypedStep::NotTyped: break;
    }
    if (b == '\r' || b == '\n') {
        EndLine();
        return;
    }
    // Other control codes part tokens as a space does.
    if (source == SampleSource::TextNumbers) AddText(std::string(1, b >= 32 || b == '\t' ? static_cast<char>(b) : ' '));
}

void SampleParser::Take(int b, double time) { Step(b, time); }

void SampleParser::Take(const std::uint8_t* bytes, std::size_t count, double time) {
    for (std::size_t i = 0; i < count; ++i) Step(bytes[i], time);
}

void SampleParser::AddText(const std::string& more) {
    if (tooLong) return;
    text += more;
    if (text.size() > MaxLineBytes) {
        tooLong = true;
        text.clear();
    }
}

void SampleParser::EndLine() {
    if (skipLine) {
        skipLine = false;
        valueCount = 0;
    } else if (tooLong) {
        ++longLines;
        valueCount = 0;
    } else if (source == SampleSource::TextNumbers) {
        AddTextNumbers();
    }
    if (valueCount > 0 && OnRow) OnRow(SampleRow{rowTime, std::span(values.data(), valueCount)});
    valueCount = 0;
    text.clear();
    tooLong = false;
    lineStarted = false;
}

void SampleParser::AddTextNumbers() {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skip = [&](auto&& what) {
        while (i < n && what(text[i])) ++i;
    };
    const std::string_view all(text);
    auto word = [&]() {
        const std::size_t from = i;
        while (i < n && !IsSeparator(text[i]) && text[i] != '=' && text[i] != ':') ++i;
        return all.substr(from, i - from);
    };
    while (i < n) {
        skip(IsSeparator);
        if (i == n) break;
        const std::string_view first = word();
        std::size_t j = i;
        while (j < n && text[j] == ' ') ++j;
        const bool pair = j < n && (text[j] == '=' || text[j] == ':');
        double value = 0;
        std::string_view unit;
        if (pair) {
            i = j + 1;
            skip([](char c) { return c == ' '; });
            if (!IsName(first)) {
                // "12:03:44.123" and the like: no name, and none of its parts a number
                skip([](char c) { return !IsSeparator(c); });
                continue;
            }
            if (ParseSampleNumber(word(), value, unit)) AddValue(first, value, unit);
        } else if (ParseSampleNumber(first, value, unit)) {
            AddValue({}, value, unit);
        }
        // A word that stopped at a lone '=' or ':' moves on past it.
        if (i < n && (text[i] == '=' || text[i] == ':')) ++i;
    }
}
