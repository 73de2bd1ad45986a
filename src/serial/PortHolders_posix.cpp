// Other holders of a device and our own lock file, on Linux and macOS. The process
// table is read from /proc where there is one (Linux); without it no plain opener is
// seen, and the lock files and the port's exclusive hold remain.
#include "serial/PortHolders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// What a lock file says.
struct LockContent {
    enum State { Gone, Unreadable, NoPid, Pid } state = Gone;
    pid_t pid = 0;
    dev_t device = 0;  // the file itself, to tell it from one that took its place
    ino_t inode = 0;
};

// The pid in a lock file's `n` bytes: the usual form is ten characters, the pid
// right-aligned, and a line feed, and any run of blanks around the digits is taken
// too; the older binary form is the pid as a native 4-byte int. 0 for neither.
pid_t LockPid(const char* text, std::size_t n) {
    const char* at = text;
    const char* end = text + n;
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    long pid = 0;
    const auto [stop, ec] = std::from_chars(at, end, pid);
    const bool ascii = ec == std::errc() && std::all_of(stop, end, [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    });
    if (ascii) return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
    std::int32_t binary = 0;
    if (n != sizeof binary) return 0;
    std::memcpy(&binary, text, sizeof binary);
    return binary > 0 ? static_cast<pid_t>(binary) : 0;
}

LockContent ReadLock(const std::string& file) {
    LockContent found;
    // Never through a link, and without waiting on a fifo in the lock's place.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        found.state = errno == ENOENT ? LockContent::Gone : LockContent::Unreadable;
        return found;
    }
    struct stat st {};
    char text[64];
    const bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t n = plain ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    found.device = st.st_dev;
    found.inode = st.st_ino;
    if (n < 0) {
        found.state = LockContent::Unreadable;
        return found;
    }
    found.pid = LockPid(text, static_cast<std::size_t>(n));
    found.state = found.pid > 0 ? LockContent::Pid : LockContent::NoPid;
    return found;
}

// A process that has ended and is not reaped yet still answers kill(); /proc shows
// it in state Z. So does a process whose first thread has ended while others run,
// and that one still runs: it has more than the one task.
bool Ended(pid_t pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    std::ifstream stat(process + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) S ...": the name may hold anything, parentheses too.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z') return false;
    std::error_code ec;
    int tasks = 0;
    for (fs::directory_iterator it(process + "/task", ec), end; !ec && it != end; it.increment(ec)) ++tasks;
    return tasks <= 1;
}

// A process that we may not signal runs all the same; one that has ended does not.
bool Running(pid_t pid) { return (kill(pid, 0) == 0 || errno == EPERM) && !Ended(pid); }

// What a lock file found there means for this process.
enum class LockVerdict { Free, Ours, Stale, Held };

LockVerdict Judge(const LockContent& found) {
    switch (found.state) {
    case LockContent::Gone: return LockVerdict::Free;
    case LockContent::Unreadable: return LockVerdict::Held;
    case LockContent::NoPid: return LockVerdict::Stale;
    case LockContent::Pid: break;
    }
    if (found.pid == getpid()) return LockVerdict::Ours;
    return Running(found.pid) ? LockVerdict::Held : LockVerdict::Stale;
}

// The lock file of a device; empty when the device cannot be resolved.
std::string LockPathOf(const std::string& device) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(device, ec);
    return ec ? std::string() : LockFolder() + "/" + LockFileName(resolved.string());
}

std::string ProgramName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool WritePid(int fd) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    // Readable by every other program that checks the lock, whatever our umask.
    fchmod(fd, 0644);
    return ::write(fd, text, static_cast<std::size_t>(length)) == length;
}

enum class Made { Taken, There, Impossible };

// Our lock, written whole under a name of its own beside the lock's and linked to
// the lock's name: the link fails when a lock is there.
Made MakeLock(const std::string& file) {
    std::string draft = file + ".XXXXXX";
    const int fd = mkostemp(draft.data(), O_CLOEXEC);
    if (fd < 0) return Made::Impossible;
    const bool written = WritePid(fd);
    ::close(fd);
    const int linked = written ? ::link(draft.c_str(), file.c_str()) : -1;
    const int linkError = errno;
    ::unlink(draft.c_str());
    if (linked == 0) return Made::Taken;
    return written && linkError == EEXIST ? Made::There : Made::Impossible;
}

// The pty's number when `device` is the slave of one (/dev/pts/N), else -1.
int PtyNumber(const std::string& device) {
    std::error_code ec;
    const std::string path = fs::canonical(device, ec).string();
    const std::string folder = "/dev/pts/";
    if (ec || path.compare(0, folder.size(), folder) != 0) return -1;
    int number = -1;
    const char* end = path.data() + path.size();
    const auto [stop, error] = std::from_chars(path.data() + folder.size(), end, number);
    return error == std::errc() && stop == end ? number : -1;
}

// The pty that a master descriptor of `pid` belongs to, from its fdinfo's
// "tty-index:" line; -1 when the system does not say.
int MasterPtyNumber(const fs::path& process, const std::string& fd) {
    std::ifstream info(process / "fdinfo" / fd);
    for (std::string line; std::getline(info, line);) {
        constexpr const char key[] = "tty-index:";
        if (line.compare(0, sizeof key - 1, key) != 0) continue;
        const char* at = line.data() + sizeof key - 1;
        const char* end = line.data() + line.size();
        while (at < end && (*at == ' ' || *at == '\t')) ++at;
        int number = -1;
        std::from_chars(at, end, number);
        return number;
    }
    return -1;
}

}  // namespace

std::string HolderText(const PortHolder& holder) {
    const std::string process = "process " + std::to_string(holder.pid);
    return holder.name.empty() ? process : holder.name + " (" + process + ")";
}

std::string LockFolder() {
    const char* folder = std::getenv("QUORVEL_LOCK_DIR");
    return folder && *folder ? folder : "/var/lock";
}

std::string LockFileName(const std::string& resolvedDevice) {
    const std::string dev = "/dev/";
    std::string name = resolvedDevice.compare(0, dev.size(), dev) == 0 ? resolvedDevice.substr(dev.size())
                       : !resolvedDevice.empty() && resolvedDevice[0] == '/' ? resolvedDevice.substr(1)
                                                                               : resolvedDevice;
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

std::optional<PortHolder> OtherOpener(const std::string& device) {
    struct stat target {};
    if (stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return std::nullopt;
    const int pty = PtyNumber(device);
    struct stat ptmx {};
    const bool masters = pty >= 0 && stat("/dev/ptmx", &ptmx) == 0;
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        bool opens = false;
        bool farEnd = false;
        std::error_code fdError;
        for (fs::directory_iterator fd(it->path() / "fd", fdError), last; !fdError && fd != last;
             fd.increment(fdError)) {
            struct stat st {};
            if (stat(fd->path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (st.st_rdev == target.st_rdev) opens = true;
            else if (masters && st.st_rdev == ptmx.st_rdev &&
                     MasterPtyNumber(it->path(), fd->path().filename().string()) == pty)
                farEnd = true;
        }
        if (!opens || farEnd) continue;
        const pid_t number = static_cast<pid_t>(std::stol(pid));
        if (!Ended(number)) return PortHolder{number, ProgramName(number)};
    }
    return std::nullopt;
}

std::optional<PortHold> LockHold(const std::string& device) {
    const std::string file = LockPathOf(device);
    if (file.empty()) return std::nullopt;
    const LockContent found = ReadLock(file);
    if (Judge(found) != LockVerdict::Held) return std::nullopt;
    PortHold hold{std::nullopt, file};
    if (found.state == LockContent::Pid) hold.holder = PortHolder{found.pid, ProgramName(found.pid)};
    return hold;
}

std::optional<PortHold> HoldOf(const std::string& device) {
    if (auto opener = OtherOpener(device)) return PortHold{opener, {}};
    return LockHold(device);
}

bool PortLock::Take(const std::string& device, int& error) {
    Release();
    const std::string file = LockPathOf(device);
    if (file.empty()) return true;
    // A lock that goes or is replaced while we look at it is looked at again.
    for (int round = 0; round < 4; ++round) {
        switch (MakeLock(file)) {
        case Made::Taken: path = file; return true;
        case Made::Impossible: return true;
        case Made::There: break;
        }
        const LockContent found = ReadLock(file);
        switch (Judge(found)) {
        case LockVerdict::Free: continue;
        case LockVerdict::Ours: return true;
        case LockVerdict::Held: error = EBUSY; return false;
        case LockVerdict::Stale: break;
        }
        struct stat now {};
        if (lstat(file.c_str(), &now) != 0 || now.st_dev != found.device || now.st_ino != found.inode) continue;
        if (::unlink(file.c_str()) == 0 || errno == ENOENT) continue;
        // A stale lock that we may not remove: its holder is gone all the same.
        return true;
    }
    error = EBUSY;
    return false;
}

void PortLock::Release() {
    if (path.empty()) return;
    const LockContent found = ReadLock(path);
    if (found.state == LockContent::Pid && found.pid == getpid()) ::unlink(path.c_str());
    path.clear();
}

namespace {

// Written before its descriptor is set and read only after it, so that a signal
// that comes in between sees either nothing or the whole note.
struct HeldNote {
    std::atomic<int> fd{-1};
    std::atomic<bool> used{false};
    char lockPath[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler reads the notes");

// One for each port a program holds at once: quorvel-flash takes one per board.
HeldNote heldNotes[64];

}  // namespace

int NoteHeldPort(int fd, const std::string& lockPath) {
    for (int slot = 0; slot < static_cast<int>(std::size(heldNotes)); ++slot) {
        HeldNote& note = heldNotes[slot];
        bool free = false;
        if (!note.used.compare_exchange_strong(free, true)) continue;
        const std::size_t n = lockPath.size() < sizeof note.lockPath ? lockPath.size() : 0;
        std::memcpy(note.lockPath, lockPath.data(), n);
        note.lockPath[n] = '\0';
        note.fd.store(fd, std::memory_order_release);
        return slot;
    }
    return -1;
}

void ForgetHeldPort(int slot) {
    if (slot < 0 || slot >= static_cast<int>(std::size(heldNotes))) return;
    heldNotes[slot].fd.store(-1, std::memory_order_release);
    heldNotes[slot].used.store(false, std::memory_order_release);
}

void GiveBackHeldPortsFromSignal() {
    for (HeldNote& note : heldNotes) {
        const int fd = note.fd.load(std::memory_order_acquire);
        if (fd < 0) continue;
        ioctl(fd, TIOCNXCL);
        if (note.lockPath[0] != '\0') unlink(note.lockPath);
    }
}
