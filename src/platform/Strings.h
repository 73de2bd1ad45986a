// The list of lines that memos, list boxes and combo boxes show. Plain C++ with no
// window behind it, so that the terminal writer and other window-free units can
// work on a list of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using AnsiString = std::string;  // Windows-1252 bytes

// A list of lines. Views that show it are told which lines changed, from which
// index on, so that appending to the last line costs nothing in the view.
class TStrings {
public:
    int Count() const { return static_cast<int>(lines.size()); }
    // An index outside the list gives the empty text.
    const AnsiString& Strings(int index) const;
    void SetString(int index, const AnsiString& text);
    // Replaces line `index` by itself followed by text, without copying the line.
    void AppendTo(int index, const AnsiString& text);
    void Add(const AnsiString& text);
    void Delete(int index);
    void Clear();
    // Replaces the lines by those of a text file; false when it cannot be read.
    bool LoadFromFile(const std::string& path);
    // Length of the whole text, the lines joined by CR LF.
    std::size_t TextLength() const { return textLength; }

    // `appended`: line `firstChanged` only grew at its end (AppendTo).
    std::function<void(int firstChanged, bool appended)> OnChange;

private:
    void Changed(int first, bool appended = false);
    std::vector<AnsiString> lines;
    std::size_t textLength = 0;
};

