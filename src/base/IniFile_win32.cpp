// The settings file on Windows: the system's profile functions, which read and write
// the file at every call. The file name must be a full path, or they look for it in
// the Windows folder.
#include "base/Exception.h"
#include "base/IniFile.h"

#include <windows.h>

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    char buffer[2048];
    DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer,
                                       sizeof buffer, fileName.c_str());
    return std::string(buffer, n);
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
    // Without a key the profile function lists the keys, each ended by a zero byte;
    // a list that does not fit comes back cut, two bytes short of the buffer.
    std::vector<char> buffer(4096);
    DWORD n = 0;
    for (;;) {
        n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                     static_cast<DWORD>(buffer.size()), fileName.c_str());
        if (n + 2 < buffer.size()) break;
        buffer.resize(buffer.size() * 2);
    }
    std::vector<std::string> keys;
    for (DWORD i = 0; i < n;) {
        std::string key(buffer.data() + i);
        i += static_cast<DWORD>(key.size()) + 1;
        keys.push_back(std::move(key));
    }
    return keys;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    // The profile functions write a line break as they get it, and the text after it
    // would read back as lines of its own: sections and keys nobody wrote.
    RefuseLineBreaks(section, key, value);
    if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), fileName.c_str()))
        throw EIniFileException("Unable to write to " + fileName);
}
