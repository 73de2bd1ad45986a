// The settings file without the Windows profile functions, behaving as they do.
//
// The file is parsed once into a document: its text and, for the first section of
// each name, where its head line and its keys lie (a later section of the same
// name is never read, so its keys are not kept). A read looks the document up. A
// write changes the one line it must in the document's text, or inserts one, and
// writes the whole text back before it returns, so every other byte, comments and
// line breaks included, stays as it was. Before each read or write the file's
// identity, size and times are compared with those of the text held, and a file
// that someone else has changed is parsed afresh.
//
// Lines end at LF, CR LF or a bare CR; a UTF-8 byte-order mark at the start of the
// file is not part of its first line.
//
// The new text is saved whole or not at all (base/SafeFile.h), so that a write that
// fails half way leaves the old file as it was; in a folder that refuses the
// temporary file, a file that may be written is written in place.
#include "base/Exception.h"
#include "base/IniFile.h"
#include "base/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

constexpr std::size_t MaxValue = 2047;  // what a 2048-byte profile buffer holds
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Break(char c) { return c == '\n' || c == '\r'; }

std::string Upper(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// A key line: its name with the blanks around it trimmed, its "=", the end of its
// text (where its line break begins) and the start of the next line.
struct Key {
    std::size_t nameBegin = 0, nameEnd = 0, equals = 0, end = 0, next = 0;
};

// The first section of a name: the end and next line of its head, and its keys.
struct Section {
    std::size_t end = 0, next = 0;
    std::vector<Key> keys;                                // in file order
    std::unordered_map<std::string, std::size_t> byName;  // upper-case name: its first key
};

// What the file on disk was when its text was taken: a file changed since differs
// in one of these.
struct Seen {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    explicit Seen(const struct stat* st = nullptr) {
        if (!st) return;
        exists = true;
        device = st->st_dev;
        inode = st->st_ino;
        size = st->st_size;
        modified = st->st_mtim;
        changed = st->st_ctim;
    }
    bool operator==(const Seen& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Seen Observe(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? Seen(&st) : Seen();
}

}  // namespace

struct TIniFile::Document {
    enum class State { Unread, Ok, Missing, Failed };

    State state = State::Unread;
    Seen seen;
    std::string text;
    std::size_t bodyStart = 0;                          // after a byte-order mark
    std::unordered_map<std::string, Section> sections;  // upper-case name: the first of it

    // Takes the file afresh unless the text held is the file as it is now.
    void Refresh(const std::string& path) {
        if (state != State::Unread && Observe(path) == seen) return;
        text.clear();
        sections.clear();
        state = Load(path);
        bodyStart = text.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0 ? ByteOrderMark.size() : 0;
        Parse(bodyStart, text.size(), nullptr);
    }

    void Forget() { state = State::Unread; }

    State Load(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            seen = Observe(path);
            return errno == ENOENT ? State::Missing : State::Failed;
        }
        struct stat st {};
        const bool known = fstat(fd, &st) == 0;
        State result = known && S_ISREG(st.st_mode) ? State::Ok : State::Failed;
        seen = known ? Seen(&st) : Observe(path);
        if (result == State::Ok) text.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[1 << 16];
        while (result == State::Ok) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) result = State::Failed;
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        if (result != State::Ok) text.clear();
        return result;
    }

    // Reads the lines from `from` up to `to`, which begin and end lines, into the
    // sections; `current` is the section the first of them belongs to, if any.
    void Parse(std::size_t from, std::size_t to, Section* current) {
        const char* t = text.data();
        for (std::size_t pos = from; pos < to;) {
            std::size_t end = pos;
            while (end < to && !Break(t[end])) ++end;
            const std::size_t next = end == to ? to : end + (t[end] == '\r' && end + 1 < to && t[end + 1] == '\n' ? 2 : 1);
            std::size_t first = pos;
            while (first < end && Blank(t[first])) ++first;
            if (first < end && t[first] == '[') {
                const void* close = std::memchr(t + first, ']', end - first);
                std::size_t nameBegin = first + 1;
                std::size_t nameEnd = close ? static_cast<std::size_t>(static_cast<const char*>(close) - t) : end;
                while (nameBegin < nameEnd && Blank(t[nameBegin])) ++nameBegin;
                while (nameEnd > nameBegin && Blank(t[nameEnd - 1])) --nameEnd;
                auto [it, fresh] = sections.try_emplace(Upper(std::string_view(t + nameBegin, nameEnd - nameBegin)));
                current = fresh ? &it->second : nullptr;
                if (current) {
                    current->end = end;
                    current->next = next;
                }
            } else if (current && first < end && t[first] != ';') {
                const void* equals = std::memchr(t + first, '=', end - first);
                if (equals) {
                    Key key;
                    key.nameBegin = first;
                    key.equals = static_cast<std::size_t>(static_cast<const char*>(equals) - t);
                    key.nameEnd = key.equals;
                    while (key.nameEnd > first && Blank(t[key.nameEnd - 1])) --key.nameEnd;
                    key.end = end;
                    key.next = next;
                    current->byName.try_emplace(Upper(std::string_view(t + first, key.nameEnd - first)),
                                                current->keys.size());
                    current->keys.push_back(key);
                }
            }
            pos = next;
        }
    }

    const Key* Find(const std::string& section, const std::string& key) const {
        const auto s = sections.find(Upper(section));
        if (s == sections.end()) return nullptr;
        const auto k = s->second.byName.find(Upper(key));
        return k == s->second.byName.end() ? nullptr : &s->second.keys[k->second];
    }

    std::string Value(const Key& key) const {
        std::size_t begin = key.equals + 1, end = key.end;
        while (begin < end && Blank(text[begin])) ++begin;
        while (end > begin && Blank(text[end - 1])) --end;
        std::string value = text.substr(begin, end - begin);
        // One pair of enclosing quotes is not part of the value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (value.size() > MaxValue) value.resize(MaxValue);
        return value;
    }

    // New lines follow the file's own line breaks; a file without any gets those of Windows.
    std::string LineBreak() const {
        for (std::size_t i = bodyStart; i < text.size(); ++i) {
            if (text[i] == '\n') return "\n";
            if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n" : "\r";
        }
        return "\r\n";
    }

    // After `length` bytes were inserted at `at` (or removed, for a negative
    // length, from just before it), the places in lines that begin at or after
    // `at` move with their text. A line that ends right where the insertion
    // begins keeps its own end and next line.
    void Shift(std::size_t at, std::ptrdiff_t length) {
        const auto move = [length](std::size_t& place) { place = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(place) + length); };
        for (auto& [name, section] : sections) {
            if (section.end > at) move(section.end);
            if (section.next > at) move(section.next);
            for (Key& key : section.keys) {
                if (key.nameBegin >= at) move(key.nameBegin);
                if (key.nameEnd >= at) move(key.nameEnd);
                if (key.equals >= at) move(key.equals);
                if (key.end > at) move(key.end);
                if (key.next > at) move(key.next);
            }
        }
    }

    // Gives the key its value, as a write does; false when the text already says so.
    bool Set(const std::string& section, const std::string& key, const std::string& value) {
        const auto s = sections.find(Upper(section));
        const std::string eol = LineBreak();
        if (s == sections.end()) {
            // A new section goes at the end, on a line of its own.
            if (text.size() > bodyStart && !Break(text.back())) EndLastLine(eol);
            const std::size_t at = text.size();
            text += "[" + section + "]" + eol + key + "=" + value + eol;
            Parse(at, text.size(), nullptr);
            return true;
        }
        Section& owner = s->second;
        const auto k = owner.byName.find(Upper(key));
        if (k != owner.byName.end()) {
            // The key keeps its spelling and what stands before it; the blanks
            // after its name go, so that the name stays the one that was read,
            // and the rest of the line is "=" and the new value.
            Key& line = owner.keys[k->second];
            const std::size_t from = line.nameEnd;
            const std::size_t old = line.end - from;
            const std::string rest = "=" + value;
            if (text.compare(from, old, rest) == 0) return false;
            const std::size_t breakLength = line.next - line.end;
            text.replace(from, old, rest);
            Shift(line.end, static_cast<std::ptrdiff_t>(rest.size()) - static_cast<std::ptrdiff_t>(old));
            line.equals = from;
            line.end = from + rest.size();
            line.next = line.end + breakLength;
            return true;
        }
        // A new key goes right after the last key of its section, or after its head.
        const Key& last = owner.keys.empty() ? Key{0, 0, 0, owner.end, owner.next} : owner.keys.back();
        if (last.next == last.end) EndLastLine(eol);
        const std::size_t at = owner.keys.empty() ? owner.next : owner.keys.back().next;
        const std::string line = key + "=" + value + eol;
        text.insert(at, line);
        Shift(at, static_cast<std::ptrdiff_t>(line.size()));
        const std::size_t keys = owner.keys.size();
        Parse(at, at + line.size(), &owner);
        // A key name that makes its line read as a section head or a comment
        // changes what the lines around it belong to: the whole file is read again.
        if (owner.keys.size() == keys) {
            sections.clear();
            Parse(bodyStart, text.size(), nullptr);
        }
        return true;
    }

    // Ends the file's last line, which has no line break, so that a line can follow it.
    void EndLastLine(const std::string& eol) {
        const std::size_t end = text.size();
        text += eol;
        for (auto& [name, section] : sections) {
            if (section.next == end) section.next = end + eol.size();
            for (Key& key : section.keys)
                if (key.next == end) key.next = end + eol.size();
        }
    }
};

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    if (!document) document = std::make_shared<Document>();
    document->Refresh(fileName);
    const Key* found = document->Find(section, key);
    return found ? document->Value(*found) : def;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    if (!document) document = std::make_shared<Document>();
    document->Refresh(fileName);
    std::vector<std::string> keys;
    const auto s = document->sections.find(Upper(section));
    if (s == document->sections.end()) return keys;
    for (const Key& key : s->second.keys)
        keys.push_back(document->text.substr(key.nameBegin, key.nameEnd - key.nameBegin));
    return keys;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    RefuseLineBreaks(section, key, value);
    if (!document) document = std::make_shared<Document>();
    Document& doc = *document;
    doc.Refresh(fileName);
    bool ok = doc.state == Document::State::Ok || doc.state == Document::State::Missing;
    if (ok && !doc.Set(section, key, value)) {
        // Nothing to change; the file must still be one that could take the write.
        ok = MayReplace(fileName);
    } else if (ok) {
        std::string reason;
        ok = SaveFileWhole(fileName, doc.text, reason, FolderRefused::WriteInPlace);
        if (ok) {
            doc.state = Document::State::Ok;
            doc.seen = Observe(fileName);
        }
    }
    if (!ok) {
        doc.Forget();
        throw EIniFileException("Unable to write to " + fileName);
    }
}
