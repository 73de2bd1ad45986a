#include "base/Strings.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {
const AnsiString NoLine;
constexpr std::size_t LineBreak = 2;  // CR LF between two lines of the whole text
}  // namespace

const AnsiString& TStrings::Strings(int index) const {
    if (index < 0 || index >= Count()) return NoLine;
    return lines[static_cast<std::size_t>(index)];
}

void TStrings::SetString(int index, const AnsiString& text) {
    if (index < 0 || index >= Count()) return;
    AnsiString& line = lines[static_cast<std::size_t>(index)];
    textLength = textLength - line.size() + text.size();
    line = text;
    const int dropped = DropBeyondMax();
    Changed(std::max(0, index - dropped));
}

void TStrings::AppendTo(int index, const AnsiString& text) {
    if (index < 0 || index >= Count()) return;
    lines[static_cast<std::size_t>(index)] += text;
    textLength += text.size();
    const int dropped = DropBeyondMax();
    Changed(std::max(0, index - dropped), true);
}

void TStrings::Add(const AnsiString& text) {
    textLength += text.size() + (lines.empty() ? 0 : LineBreak);
    // A line that grew a character at a time holds up to twice its length; once
    // a line follows it, it is done growing and gives the spare room back.
    if (!lines.empty()) {
        lines.back().shrink_to_fit();
        if (Tap) Tap->LineDone(lines.back());
    }
    lines.push_back(text);
    DropBeyondMax();
    Changed(Count() - 1);
}

void TStrings::SetMaxCount(int count) {
    maxCount = count > 0 ? count : 0;
    DropBeyondMax();
}

void TStrings::SetMaxBytes(std::size_t bytes) {
    maxBytes = bytes;
    DropBeyondMax();
}

int TStrings::DropBeyondMax() {
    const bool overBytes = maxBytes > 0 && textLength > maxBytes;
    if (!overBytes && (maxCount == 0 || Count() <= maxCount)) return 0;
    int count = 0;
    std::size_t length = 0;
    while (Count() > 1 && ((maxCount > 0 && Count() > maxCount) || (maxBytes > 0 && textLength - length > maxBytes))) {
        length += lines.front().size() + LineBreak;
        lines.pop_front();
        ++count;
    }
    std::size_t cut = 0;
    if (maxBytes > 0 && textLength - length > maxBytes) {
        cut = textLength - length - (maxBytes - maxBytes / 16);
        if (Tap) Tap->LastLineCut(lines.front().substr(0, cut));
        lines.front().erase(0, cut);
        length += cut;
    }
    textLength -= length;
    if (OnDropFront) OnDropFront(count, length, cut);
    return count;
}

void TStrings::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    const auto at = lines.begin() + index;
    textLength -= at->size() + (lines.size() > 1 ? LineBreak : 0);
    lines.erase(at);
    Changed(index);
}

void TStrings::Clear() {
    TellLastLineDone();
    lines.clear();
    textLength = 0;
    Changed(0);
}

bool TStrings::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    SetText(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    return true;
}

void TStrings::SetText(const std::string& text) {
    TellLastLineDone();
    lines.clear();
    textLength = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        textLength += line.size() + (lines.empty() ? 0 : LineBreak);
        lines.push_back(std::move(line));
    }
    DropBeyondMax();
    Changed(0);
}

void TStrings::TellLastLineDone() {
    if (Tap && !lines.empty()) Tap->LineDone(lines.back());
}

void TStrings::Changed(int first, bool appended) {
    if (OnChange) OnChange(first, appended);
}
