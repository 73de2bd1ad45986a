// The list of lines that memos, list boxes and combo boxes show. Plain C++ with no
// window behind it, so that the terminal writer and other window-free units can
// work on a list of their own.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

using AnsiString = std::string;  // Windows-1252 bytes

// A record of a list's text as it is shown (a log): it hears of each line once the
// line is done, and of the front of a growing last line that a limit cuts away.
class TLinesTap {
public:
    virtual ~TLinesTap() = default;
    // `line` is no longer the last line: a line was added after it, or the list was
    // emptied or put in anew.
    virtual void LineDone(const AnsiString& line) = 0;
    // The first characters of the last line, `gone`, leave the list while the line
    // still grows.
    virtual void LastLineCut(const AnsiString& gone) = 0;
};

// A list of lines. Views that show it are told which lines changed, from which
// index on, so that appending to the last line costs nothing in the view.
class TStrings {
public:
    int Count() const { return static_cast<int>(lines.size()); }
    // An index outside the list gives the empty text.
    const AnsiString& Strings(int index) const;
    void SetString(int index, const AnsiString& text);
    // Whether the last line is empty, or there is none: cheap enough for every byte.
    bool LastEmpty() const { return lines.empty() || lines.back().empty(); }
    // Replaces line `index` by itself followed by text, without copying the line.
    void AppendTo(int index, const AnsiString& text);
    void Add(const AnsiString& text);
    void Delete(int index);
    void Clear();
    // Replaces the lines by those of a text file; false when it cannot be read.
    bool LoadFromFile(const std::string& path);
    // Replaces the lines by those of `text`: a line ends at LF, a CR before it is dropped.
    void SetText(const std::string& text);
    // Length of the whole text, the lines joined by CR LF.
    std::size_t TextLength() const { return textLength; }

    // Keeps at most `count` lines, 0 for no limit: a line added beyond it makes the
    // oldest line go, whole, so that a list that grows for ever stays bounded.
    void SetMaxCount(int count);
    int MaxCount() const { return maxCount; }
    // Keeps the whole text within `bytes` characters, 0 for no limit, so that a
    // line that never ends stays bounded too: beyond it the oldest lines go whole,
    // and once the last line is all that is left, the front of that line. A cut
    // within the line takes a sixteenth of the limit more than it must, so that a
    // line growing a character at a time is moved in memory only now and then.
    void SetMaxBytes(std::size_t bytes);
    std::size_t MaxBytes() const { return maxBytes; }

    // `appended`: line `firstChanged` only grew at its end (AppendTo).
    std::function<void(int firstChanged, bool appended)> OnChange;
    // The `count` oldest lines and then the first `cut` characters of the line
    // that is now the first have gone, `length` characters of the whole text with
    // the line breaks: every index is `count` lower than before, and every
    // character of the first line `cut` lower. Told before the change that made
    // them go.
    std::function<void(int count, std::size_t length, std::size_t cut)> OnDropFront;
    // The record of the text, if one is kept; a line rewritten once done is not
    // told again.
    TLinesTap* Tap = nullptr;

private:
    void Changed(int first, bool appended = false);
    void TellLastLineDone();
    // Drops what is beyond either limit; the number of whole lines dropped.
    int DropBeyondMax();
    std::deque<AnsiString> lines;
    std::size_t textLength = 0;
    int maxCount = 0;
    std::size_t maxBytes = 0;
};

