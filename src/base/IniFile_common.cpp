// What the settings file's two system forms share: the integer rule, the refusal
// of line breaks in what a write names, and the typed reads and writes over strings.
#include "base/Exception.h"
#include "base/IniFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

bool ParseIniInteger(const std::string& text, int& value) {
    std::string_view t = text;
    bool hex = false;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t.remove_prefix(2);
        hex = true;
    } else if (!t.empty() && t[0] == '$') {
        t.remove_prefix(1);
        hex = true;
    }
    if (t.empty()) return false;
    const char* end = t.data() + t.size();
    if (hex) {
        // Hex is a bit pattern: up to eight digits, $FFFFFFFF being -1. No sign.
        std::uint32_t bits = 0;
        auto [stop, ec] = std::from_chars(t.data(), end, bits, 16);
        if (ec != std::errc() || stop != end) return false;
        value = static_cast<int>(bits);
        return true;
    }
    const bool plus = t[0] == '+';
    if (plus) t.remove_prefix(1);
    if (t.empty() || (plus && t[0] == '-')) return false;
    int n = 0;
    auto [stop, ec] = std::from_chars(t.data(), end, n);
    if (ec != std::errc() || stop != end) return false;
    value = n;
    return true;
}

TIniFile::TIniFile(std::string fileName) : fileName(std::move(fileName)) {}

void TIniFile::RefuseLineBreaks(const std::string& section, const std::string& key,
                                const std::string& value) const {
    const auto breaks = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    const char* what = breaks(section) ? "the section name"
                       : breaks(key)   ? "the key name"
                       : breaks(value) ? "the value"
                                       : nullptr;
    if (what)
        throw EIniFileException("Unable to write to " + fileName + ": " + what + " of [" + section + "] " + key +
                                " holds a line break");
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
    const auto same = [&key](const std::string& name) {
        return std::equal(name.begin(), name.end(), key.begin(), key.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    const std::vector<std::string> keys = ReadSection(section);
    return std::any_of(keys.begin(), keys.end(), same);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    int value = 0;
    return ParseIniInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}
