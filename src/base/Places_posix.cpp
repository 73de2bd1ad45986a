// The program's folder from /proc (Linux), the user's folder after the XDG base
// directory rules, and writability as the system's own permission check sees it.
#include "base/Places.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::filesystem::path(std::string(path, static_cast<std::size_t>(n))).parent_path().string();
}

// A relative $XDG_CONFIG_HOME is to be ignored, as the rules say.
std::string UserSettingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return (std::filesystem::path(config) / "quorvel").string();
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !home[0]) return {};
    return (std::filesystem::path(home) / ".config" / "quorvel").string();
}

bool FolderWritable(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }
