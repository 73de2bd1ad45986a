// The settings file: an INI (profile) file read and written key by key.
//
// On Windows the profile functions themselves; elsewhere our own reader and writer
// that behave like them: every write goes straight to the file, a new section goes
// at the end, a new key at the end of its section, and every other byte of the
// file stays as it was. Section and key names compare without regard to case.
//
// Our own reader parses the file once and keeps what it found, so that the reads
// of a start-up and the writes of a close cost one pass over the file and not one
// each; it parses afresh whenever the file on disk is no longer the one it holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TIniFile {
public:
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName; }

    // The text after "=", at most 2047 characters; def when the key or file is missing.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Decimal, or hexadecimal after "$" or "0x"/"0X"; def for anything else.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    // An integer by the rules above; any value other than 0 is true.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // The keys of a section, in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // Whether the section holds the key, with any value.
    bool ValueExists(const std::string& section, const std::string& key) const;

    // Each raises EIniFileException "Unable to write to <file>" when the file
    // cannot be written, and also, with the reason after it, when the section,
    // the key or the value holds a line break, which would end the line early
    // and make the rest read as lines of their own.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

private:
    void RefuseLineBreaks(const std::string& section, const std::string& key, const std::string& value) const;

    std::string fileName;
    // The file as last read or written by our own reader. Behind a pointer that
    // tolerates an incomplete type, so that the Windows build, where the profile
    // functions keep no such thing, never defines it.
    struct Document;
    mutable std::shared_ptr<Document> document;
};

// The integer rule of ReadInteger on a value text; false when it is no number.
bool ParseIniInteger(const std::string& text, int& value);
