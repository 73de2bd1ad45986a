#include "app/session/HexFileWatch.h"

#include <filesystem>
#include <system_error>

FileStamp StampOf(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(path);
    if (!fs::is_regular_file(file, error)) return {};
    FileStamp stamp;
    stamp.size = fs::file_size(file, error);
    if (error) return {};
    stamp.time = static_cast<std::int64_t>(fs::last_write_time(file, error).time_since_epoch().count());
    if (error) return {};
    stamp.exists = true;
    return stamp;
}

void HexFileWatch::Start(const std::string& watched, std::uint32_t nowMs) {
    path = watched;
    taken = StampOf(path);
    seen = taken;
    passedOver = {};
    seenSince = nowMs;
}
