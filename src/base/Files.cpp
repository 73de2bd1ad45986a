#include "base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Windows has no FIFOs to block an open, but it has to be told to read bytes as
// they are; elsewhere the open must neither wait for a writer nor take a terminal.
#ifdef _WIN32
constexpr int OpenFlags = O_RDONLY | O_BINARY;
#else
constexpr int OpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

// The largest piece one read asks for.
constexpr std::size_t Piece = 1 << 16;

std::string KindReason(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    return {};
}

bool Refuse(FileProblem& problem, std::string text, bool missing = false, bool bySystem = false) {
    problem.missing = missing;
    problem.bySystem = bySystem;
    problem.text = std::move(text);
    return false;
}

bool RefuseWithErrno(FileProblem& problem) { return Refuse(problem, std::strerror(errno), errno == ENOENT, true); }

}  // namespace

std::string NotRegularFileReason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    return KindReason(info);
}

bool ReadRegularFile(const std::string& path, std::size_t bound, BeyondBound beyond, std::string& content,
                     FileProblem& problem) {
    content.clear();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return RefuseWithErrno(problem);
    if (std::string reason = KindReason(info); !reason.empty()) return Refuse(problem, std::move(reason));
    const int fd = ::open(path.c_str(), OpenFlags);
    if (fd < 0) return RefuseWithErrno(problem);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &info) != 0) return RefuseWithErrno(problem);
    if (std::string reason = KindReason(info); !reason.empty()) return Refuse(problem, std::move(reason));
    const auto size = static_cast<std::size_t>(std::max<decltype(info.st_size)>(info.st_size, 0));
    if (size > bound && beyond == BeyondBound::Refuse)
        return Refuse(problem, "it is larger than " + std::to_string(bound) + " bytes");

    // A file that grows while it is read is read up to the bound all the same.
    content.reserve(std::min(size, bound));
    char piece[Piece];
    while (content.size() < bound) {
        const std::size_t want = std::min(Piece, bound - content.size());
        const auto got = ::read(fd, piece, static_cast<unsigned>(want));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            content.clear();
            return RefuseWithErrno(problem);
        }
        if (got == 0) break;
        content.append(piece, static_cast<std::size_t>(got));
    }
    return true;
}

std::string WithExtension(const std::string& path, const char* extension) {
    const auto slash = path.find_last_of("/\\");
    const auto name = slash == std::string::npos ? 0 : slash + 1;
    return path.find('.', name) == std::string::npos ? path + extension : path;
}
