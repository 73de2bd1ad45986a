// The settings file without the Windows profile functions, behaving as they do.
//
// Nothing is cached: a read parses the file as it is now, a write reads it, changes
// the one line it must (or inserts one) and writes it back, so every other byte,
// comments and line breaks included, stays as it was. The new text goes to a
// temporary file in the same folder that then replaces the old one, so that a write
// that fails half way leaves the old file whole.
#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr size_t MaxValue = 2047;  // what a 2048-byte profile buffer holds

enum class Kind { Other, Section, Key };

// One line of the file: its text runs from begin to end, its line break to next.
struct Line {
    Kind kind = Kind::Other;
    std::string name;
    size_t begin = 0, end = 0, next = 0;
    size_t equals = 0;                  // of a key line: the "="
    size_t valueBegin = 0, valueEnd = 0;  // of a key line: the value, spaces trimmed
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

std::string Trimmed(const std::string& text, size_t begin, size_t end) {
    while (begin < end && Blank(text[begin])) ++begin;
    while (end > begin && Blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::vector<Line> Parse(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        size_t nl = text.find('\n', pos);
        line.begin = pos;
        line.next = nl == std::string::npos ? text.size() : nl + 1;
        line.end = nl == std::string::npos ? text.size() : (nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl);
        size_t first = pos;
        while (first < line.end && Blank(text[first])) ++first;
        if (first < line.end && text[first] == '[') {
            size_t close = text.find(']', first);
            line.kind = Kind::Section;
            line.name = Trimmed(text, first + 1, close < line.end ? close : line.end);
        } else if (first < line.end && text[first] != ';') {
            size_t eq = text.find('=', first);
            if (eq < line.end) {
                line.kind = Kind::Key;
                line.name = Trimmed(text, first, eq);
                line.equals = eq;
                line.valueBegin = eq + 1;
                line.valueEnd = line.end;
                while (line.valueBegin < line.valueEnd && Blank(text[line.valueBegin])) ++line.valueBegin;
                while (line.valueEnd > line.valueBegin && Blank(text[line.valueEnd - 1])) --line.valueEnd;
            }
        }
        lines.push_back(std::move(line));
        pos = lines.back().next;
    }
    return lines;
}

// Where a section and a key are, as indexes into the lines; -1 for none. Only the
// first section of a name counts.
struct Place {
    long head = -1, key = -1, lastKey = -1;
};

Place Find(const std::vector<Line>& lines, const std::string& section, const std::string& key) {
    Place place;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == Kind::Section) {
            if (place.head >= 0) break;
            if (SameName(line.name, section)) place.head = static_cast<long>(i);
        } else if (line.kind == Kind::Key && place.head >= 0) {
            place.lastKey = static_cast<long>(i);
            if (place.key < 0 && SameName(line.name, key)) place.key = static_cast<long>(i);
        }
    }
    return place;
}

// New lines follow the file's own line breaks; a new file gets those of Windows.
std::string LineBreak(const std::string& text) {
    size_t nl = text.find('\n');
    if (nl == std::string::npos) return "\r\n";
    return nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

std::string Updated(const std::string& text, const std::string& section, const std::string& key,
                    const std::string& value) {
    const std::vector<Line> lines = Parse(text);
    const Place place = Find(lines, section, key);
    if (place.key >= 0) {
        // The key keeps its spelling and everything up to "="; the value is replaced.
        const Line& line = lines[place.key];
        return text.substr(0, line.equals + 1) + value + text.substr(line.end);
    }
    const std::string eol = LineBreak(text);
    const std::string keyLine = key + "=" + value + eol;
    if (place.head >= 0) {
        const Line& after = lines[place.lastKey >= 0 ? place.lastKey : place.head];
        std::string head = text.substr(0, after.next);
        if (after.next == after.end) head += eol;
        return head + keyLine + text.substr(after.next);
    }
    std::string result = text;
    if (!result.empty() && result.back() != '\n') result += eol;
    return result + "[" + section + "]" + eol + keyLine;
}

enum class Load { Ok, Missing, Failed };

Load LoadFile(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Load::Missing : Load::Failed;
    struct stat st {};
    Load result = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? Load::Ok : Load::Failed;
    char buffer[8192];
    while (result == Load::Ok) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = Load::Failed;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return result;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool StoreNew(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text);
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(path.c_str());
    return ok;
}

// Replaces an existing file; a link is followed so that it stays a link.
bool Replace(const std::string& path, const std::string& text) {
    char resolved[PATH_MAX];
    const std::string target = realpath(path.c_str(), resolved) ? resolved : path;
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return false;
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, st.st_mode & 07777) == 0 && WriteAll(fd, text);
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    std::string text;
    if (LoadFile(fileName, text) != Load::Ok) return def;
    const std::vector<Line> lines = Parse(text);
    const Place place = Find(lines, section, key);
    if (place.key < 0) return def;
    const Line& line = lines[place.key];
    std::string value = text.substr(line.valueBegin, line.valueEnd - line.valueBegin);
    // One pair of enclosing quotes is not part of the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.size() > MaxValue) value.resize(MaxValue);
    return value;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    std::string text;
    if (LoadFile(fileName, text) != Load::Ok) return keys;
    const std::vector<Line> lines = Parse(text);
    const Place place = Find(lines, section, "");
    if (place.head < 0) return keys;
    for (size_t i = static_cast<size_t>(place.head) + 1; i < lines.size(); ++i) {
        if (lines[i].kind == Kind::Section) break;
        if (lines[i].kind == Kind::Key) keys.push_back(lines[i].name);
    }
    return keys;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::string text;
    const Load load = LoadFile(fileName, text);
    const std::string updated = Updated(text, section, key, value);
    const bool ok = load == Load::Ok      ? Replace(fileName, updated)
                    : load == Load::Missing ? StoreNew(fileName, updated)
                                            : false;
    if (!ok) throw EIniFileException("Unable to write to " + fileName);
}
