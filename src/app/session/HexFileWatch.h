// "Flash when the file changes": tells when the chosen HEX file has been written
// anew and is whole. A build's linker writes its file in pieces, so a version is
// taken only once its size and time have stood still for SettleMs and it ends in
// its end record; a version that never gets one is passed over until the next
// write. Every version is taken once, however many writes made it, and a write
// during a run is seen at the first check after the run: one more run, never two.
#pragma once

#include <cstdint>
#include <string>

// How a file stands on the disk: what a write changes.
struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t time = 0;  // the last write, in the file system's ticks
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

class HexFileWatch {
public:
    // How long a version must stand still before it is read, and how often the
    // file is looked at meanwhile.
    static constexpr std::uint32_t SettleMs = 300;
    static constexpr std::uint32_t CheckMs = 100;

    // Watches `path` from now on; the version there now counts as taken.
    void Start(const std::string& path, std::uint32_t nowMs);
    // The version now there was taken (by a run that read it).
    void Taken() { taken = StampOf(path); }
    const std::string& Path() const { return path; }
    // Whether a new version has settled since the last check; `isWhole` reads it
    // (it ends in its end record). True once per version.
    template <class Whole> bool NewVersion(std::uint32_t nowMs, Whole isWhole) {
        if (path.empty()) return false;
        const FileStamp now = StampOf(path);
        if (now == taken || now == passedOver || !now.exists) return false;
        if (!(now == seen)) {
            seen = now;
            seenSince = nowMs;
            return false;
        }
        if (nowMs - seenSince < SettleMs) return false;
        if (!isWhole()) {
            passedOver = now;
            return false;
        }
        taken = now;
        return true;
    }

private:
    std::string path;
    FileStamp taken;
    FileStamp seen;
    FileStamp passedOver;
    std::uint32_t seenSince = 0;
};
