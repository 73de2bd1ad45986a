// Saving a file whole on Windows. The path is taken as it is: a link is replaced
// by the file, and the old file's attributes are not carried over.
#include "base/SafeFile.h"
#include "base/SafeFileParts.h"

#include <windows.h>

#include <algorithm>

namespace {

bool Fail(std::string& error, DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    error = n ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // The system's texts end in a full stop and a line break.
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r' || error.back() == '.' || error.back() == ' '))
        error.pop_back();
    return false;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) return false;
        if (n == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += n;
    }
    return true;
}

// Why an existing file may not be replaced, or 0.
DWORD Refusal(DWORD attributes) {
    return attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY) ? ERROR_ACCESS_DENIED : 0;
}

// Removes what earlier saves of `target` left in its folder.
void RemoveLeftovers(const std::string& target) {
    const std::size_t slash = target.find_last_of("/\\:");
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((target + ".save-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (LeftBehind(found.cFileName, file)) DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

HANDLE CreateTemporary(const std::string& target, std::string& temp) {
    for (;;) {
        temp = NextTemporaryName(target);
        const HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
}

bool WriteInPlace(const std::string& target, std::string_view bytes, std::string& error) {
    const HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail(error, GetLastError());
    const bool ok = WriteAll(file, bytes) && SetEndOfFile(file) && FlushFileBuffers(file);
    const DWORD why = GetLastError();
    CloseHandle(file);
    return ok || Fail(error, why);
}

}  // namespace

long long ThisProcess() { return GetCurrentProcessId(); }

// A process that may not be asked exists as well; one that has ended but is still
// held open by someone has an exit code.
bool ProcessExists(long long pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool known = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return !known || code == STILL_ACTIVE;
}

const std::string& ThisHost() {
    static const std::string host = [] {
        char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = sizeof name;
        return HostForNames(GetComputerNameA(name, &size) ? std::string(name, size) : "");
    }();
    return host;
}

bool SaveFileWhole(const std::string& path, std::string_view bytes, std::string& error, FolderRefused folderRefused) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return Fail(error, GetLastError());
    if (exists)
        if (const DWORD refusal = Refusal(attributes)) return Fail(error, refusal);

    RemoveLeftovers(path);
    std::string temp;
    const HANDLE file = CreateTemporary(path, temp);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        if (exists && folderRefused == FolderRefused::WriteInPlace && why == ERROR_ACCESS_DENIED)
            return WriteInPlace(path, bytes, error);
        return Fail(error, why);
    }
    bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    DWORD why = GetLastError();
    CloseHandle(file);
    if (ok && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        why = GetLastError();
    }
    if (ok) return true;
    DeleteFileA(temp.c_str());
    return Fail(error, why);
}

bool MayReplace(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && Refusal(attributes) == 0;
}
