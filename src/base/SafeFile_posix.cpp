#include "base/SafeFile.h"
#include "base/SafeFileParts.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr int MaxLinks = 40;  // the system's own bound on a chain of links

bool Fail(std::string& error, int code) {
    error = std::strerror(code);
    return false;
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file a save changes: the path with its links followed, also to a last link
// whose file does not exist yet. False with errno set for a chain that does not end.
bool Target(const std::string& path, std::string& target) {
    std::string at = path;
    for (int i = 0; i < MaxLinks; ++i) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = at;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(at.c_str(), link.data(), link.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;  // the link grew while it was read
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        const std::size_t slash = at.rfind('/');
        at = link.front() == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return false;
}

// Why an existing file may not be replaced, or 0. As for the read-only attribute,
// a file that nobody may write is left alone, also by the administrator, whom the
// system's own permission check would let through.
int Refusal(const std::string& target, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Removes what earlier saves of `target` left in its folder.
void RemoveLeftovers(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;  // then the save itself fails, and says why
    while (const dirent* entry = readdir(dir))
        if (LeftBehind(entry->d_name, file)) unlinkat(dirfd(dir), entry->d_name, 0);
    closedir(dir);
}

int CreateTemporary(const std::string& target, std::string& temp) {
    for (;;) {
        temp = NextTemporaryName(target);
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

bool WriteInPlace(const std::string& target, std::string_view bytes, std::string& error) {
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Fail(error, errno);
    bool ok = WriteAll(fd, bytes) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
    int why = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    return ok || Fail(error, why);
}

}  // namespace

long long ThisProcess() { return getpid(); }

// A process of another user exists as well: the system only refuses to signal it.
bool ProcessExists(long long pid) {
    return pid > 0 && pid <= INT_MAX && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

const std::string& ThisHost() {
    static const std::string host = [] {
        char name[256] = {};
        return HostForNames(gethostname(name, sizeof name - 1) == 0 ? name : "");
    }();
    return host;
}

bool SaveFileWhole(const std::string& path, std::string_view bytes, std::string& error, FolderRefused folderRefused) {
    std::string target;
    if (!Target(path, target)) return Fail(error, errno);
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return Fail(error, errno);
    if (exists)
        if (const int refusal = Refusal(target, st)) return Fail(error, refusal);

    RemoveLeftovers(target);
    std::string temp;
    const int fd = CreateTemporary(target, temp);
    if (fd < 0) {
        const int why = errno;
        if (exists && folderRefused == FolderRefused::WriteInPlace && (why == EACCES || why == EPERM))
            return WriteInPlace(target, bytes, error);
        return Fail(error, why);
    }
    bool ok = (!exists || fchmod(fd, st.st_mode & 07777) == 0) && WriteAll(fd, bytes) && fsync(fd) == 0;
    int why = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (ok) return true;
    unlink(temp.c_str());
    return Fail(error, why);
}

bool MayReplace(const std::string& path) {
    std::string target;
    struct stat st {};
    return Target(path, target) && stat(target.c_str(), &st) == 0 && Refusal(target, st) == 0;
}
