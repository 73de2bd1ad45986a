// The settings file's reader and writer on arbitrary text: every key reads as a
// plain second reading of the text says, and each of a few writes reads back,
// changes nothing else and leaves a text that reads, afresh, as the object that
// wrote it reads it.
//
// The input: three bytes choose each write's section and key, a short string is
// its value; the rest of the input is the file.
#include "FuzzFile.h"

#include "base/Exception.h"
#include "base/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// What a read gives for the text after "=": blanks trimmed, one pair of enclosing
// quotes taken off, at most 2047 characters.
std::string ReadRule(const std::string& raw) {
    std::string v = Trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    if (v.size() > 2047) v.resize(2047);
    return v;
}

// The second reading, written for plainness: the text cut into lines, the first
// section of each name with its keys in order, the first key of each name.
struct Reading {
    struct Key {
        std::string name, value, upper;
    };
    struct Section {
        std::string name, upper;
        std::vector<Key> keys;
    };
    std::vector<Section> sections;

    explicit Reading(std::string text) {
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        std::vector<std::string> lines;
        std::string line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                lines.push_back(line);
                line.clear();
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                line += text[i];
            }
        }
        if (!line.empty()) lines.push_back(line);
        Section* current = nullptr;
        for (const std::string& l : lines) {
            const std::string t = Trim(l);
            if (!t.empty() && t[0] == '[') {
                const std::size_t close = t.find(']');
                const std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
                current = Find(name) ? nullptr : &sections.emplace_back(Section{name, Upper(name), {}});
            } else if (current && !t.empty() && t[0] != ';' && t.find('=') != std::string::npos) {
                const std::size_t eq = l.find('=');
                const std::string name = Trim(l.substr(0, eq));
                current->keys.push_back({name, ReadRule(l.substr(eq + 1)), Upper(name)});
            }
        }
    }

    const Section* Find(const std::string& name) const {
        const std::string upper = Upper(name);
        for (const Section& s : sections)
            if (s.upper == upper) return &s;
        return nullptr;
    }
    // The value of the first key of the name, or nothing.
    const std::string* Value(const std::string& section, const std::string& key) const {
        const Section* s = Find(section);
        if (!s) return nullptr;
        const std::string upper = Upper(key);
        for (const Key& k : s->keys)
            if (k.upper == upper) return &k.value;
        return nullptr;
    }
};

const char* const Missing = "\x01missing";

// Every key of `reading` reads the same through `ini`, and so do the key lists.
void ReadsAgree(const TIniFile& ini, const Reading& reading, const char* who) {
    for (const Reading::Section& s : reading.sections) {
        std::vector<std::string> names;
        for (const Reading::Key& k : s.keys) names.push_back(k.name);
        if (ini.ReadSection(s.name) != names) fuzz::Fail(std::string(who) + ": the keys of [" + s.name + "]");
        for (const Reading::Key& k : s.keys)
            if (ini.ReadString(s.name, k.name, Missing) != *reading.Value(s.name, k.name))
                fuzz::Fail(std::string(who) + ": [" + s.name + "] " + k.name);
    }
}

// The names a write may use: one already in the file, or a new plain one.
std::string Choose(const std::vector<std::string>& names, std::uint8_t pick, char prefix) {
    if (pick < names.size() && pick < 200) return names[pick];
    return std::string(1, prefix) + std::to_string(pick % 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    struct Write {
        std::uint8_t section, key;
        std::string value;
    };
    std::vector<Write> writes(input.ConsumeIntegralInRange<int>(0, 3));
    for (Write& w : writes) {
        w.section = input.ConsumeIntegral<std::uint8_t>();
        w.key = input.ConsumeIntegral<std::uint8_t>();
        w.value = input.ConsumeRandomLengthString(40);
    }
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string path = fuzz::PutFile("quorvel.LOG", text.data(), text.size());

    TIniFile ini(path);
    Reading reading(text);
    ReadsAgree(ini, reading, "read");
    // The program's own reads, which take the integer rule as well.
    ini.ReadInteger("Form", "Top", 100);
    ini.ReadBool("General", "Quitconfimation", true);

    std::string before = text;
    for (const Write& w : writes) {
        std::vector<std::string> sections;
        for (const Reading::Section& s : reading.sections) sections.push_back(s.name);
        const std::string section = Choose(sections, w.section, 'S');
        std::vector<std::string> keys;
        if (const Reading::Section* s = reading.Find(section))
            for (const Reading::Key& k : s->keys) keys.push_back(k.name);
        const std::string key = Choose(keys, w.key, 'K');

        const bool lineBreak = w.value.find_first_of("\r\n") != std::string::npos;
        try {
            ini.WriteString(section, key, w.value);
            if (lineBreak) fuzz::Fail("a value with a line break was written");
        } catch (const EIniFileException&) {
            if (!lineBreak) fuzz::Fail("a write failed");
        }
        const std::string after = fuzz::GetFile(path);
        if (lineBreak) {
            if (after != before) fuzz::Fail("a refused write changed the file");
            continue;
        }

        // Only one line's text changed, or whole lines came in: what the write
        // took away from the old text holds no line break.
        std::size_t prefix = 0;
        while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
        std::size_t suffix = 0;
        while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
               before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
            ++suffix;
        if (before.substr(prefix, before.size() - prefix - suffix).find_first_of("\r\n") != std::string::npos)
            fuzz::Fail("a write changed more than one line");

        Reading now(after);
        const std::string* written = now.Value(section, key);
        if (!written || *written != ReadRule(w.value)) fuzz::Fail("[" + section + "] " + key + " did not read back");
        for (const Reading::Section& s : reading.sections)
            for (const Reading::Key& k : s.keys) {
                if (Upper(s.name) == Upper(section) && Upper(k.name) == Upper(key)) continue;
                const std::string* still = now.Value(s.name, k.name);
                if (!still || *still != *reading.Value(s.name, k.name))
                    fuzz::Fail("the write changed [" + s.name + "] " + k.name);
            }
        ReadsAgree(ini, now, "the writer");
        reading = now;
        before = after;
    }
    if (!writes.empty()) ReadsAgree(TIniFile(path), reading, "a fresh reader");
    return 0;
}
