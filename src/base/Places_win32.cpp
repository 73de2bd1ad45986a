// The program's folder from the module's file name, and the user's roaming
// application data.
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
