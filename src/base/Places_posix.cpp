// The program's folder from /proc (Linux), and the user's folder after the XDG base
// directory rules.
#include "base/Places.h"

#include <pwd.h>
#include <sys/stat.h>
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

namespace {

// The home of the password database, for the effective user.
const char* OwnHome() {
    const passwd* user = getpwuid(geteuid());
    return user && user->pw_dir && user->pw_dir[0] ? user->pw_dir : nullptr;
}

// Root's environment may be another user's (sudo -E, su without -): a file root
// makes there would belong to root, and the user could not change it afterwards.
bool NotRootsOwn(const std::filesystem::path& folder) {
    struct stat status {};
    return geteuid() == 0 && stat(folder.c_str(), &status) == 0 && status.st_uid != 0;
}

}  // namespace

// A relative $XDG_CONFIG_HOME is to be ignored, as the rules say.
std::string UserSettingsFolder() {
    namespace fs = std::filesystem;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config && config[0] == '/' && !NotRootsOwn(config)) return (fs::path(config) / "quorvel").string();
    if (!home || !home[0] || NotRootsOwn(home)) home = OwnHome();
    if (!home) return {};
    return (fs::path(home) / ".config" / "quorvel").string();
}
