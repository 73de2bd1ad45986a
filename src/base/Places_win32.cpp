// The program's folder from the module's file name, the user's roaming application
// data, and writability by trying: a folder's attributes do not tell whether its
// access list lets the user create files there (Program Files does not).
#include "base/Places.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::filesystem::path(std::string(path, n)).parent_path().string();
}

std::string UserSettingsFolder() {
    const char* appData = std::getenv("APPDATA");
    if (!appData || !appData[0]) return {};
    return (std::filesystem::path(appData) / "Quorvel").string();
}

bool FolderWritable(const std::string& folder) {
    const std::string probe = (std::filesystem::path(folder) / ("quorvel-" + std::to_string(GetCurrentProcessId()) +
                                                                ".probe")).string();
    const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}
