#include "base/SafeFile.h"
#include "base/SafeFileParts.h"

#include <atomic>

namespace {

constexpr std::string_view Mark = ".save-";
constexpr std::size_t MaxDigits = 10;  // a process number of 32 bits

// The number that `digits` spells, or -1 when it is not a number of this form.
long long Number(std::string_view digits) {
    if (digits.empty() || digits.size() > MaxDigits) return -1;
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string SaveTemporaryName(const std::string& target, const std::string& host, long long pid, unsigned serial) {
    return target + std::string(Mark) + host + "-" + std::to_string(pid) + "-" + std::to_string(serial);
}

std::string NextTemporaryName(const std::string& target) {
    static std::atomic<unsigned> serial{0};
    return SaveTemporaryName(target, ThisHost(), ThisProcess(), serial++);
}

// A temporary file is removed only when nobody can be writing it any more:
//  - its name carries this host's name, as the folder may be shared over the
//    network with machines whose processes this one cannot see;
//  - its writer's process no longer exists. A process that exists is taken to be
//    the writer, also when its number has since gone to another program: such a
//    file stays until a later save, which is harmless, where removing a live
//    writer's file would break its save;
//  - it is not this process's own, which may be another of its saves under way.
//    A file that an earlier process of the same number left is removed by the
//    next process that saves.
bool LeftBehind(std::string_view name, std::string_view file) {
    if (!name.starts_with(file)) return false;
    name.remove_prefix(file.size());
    if (!name.starts_with(Mark)) return false;
    name.remove_prefix(Mark.size());
    const std::size_t last = name.rfind('-');
    if (last == std::string_view::npos || Number(name.substr(last + 1)) < 0) return false;
    name = name.substr(0, last);
    const std::size_t middle = name.rfind('-');
    if (middle == std::string_view::npos || name.substr(0, middle) != ThisHost()) return false;
    const long long pid = Number(name.substr(middle + 1));
    return pid >= 0 && pid != ThisProcess() && !ProcessExists(pid);
}

std::string HostForNames(std::string_view name) {
    std::string host;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        host += plain ? c : '_';
    }
    return host.empty() ? "host" : host;
}
