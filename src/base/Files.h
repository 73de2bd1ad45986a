// The files a user names (the HEX file, the processor list, a wave file) are read
// only when they are regular files: a FIFO would block the program in the open or
// in the read for good, a device such as /dev/zero would feed it without end. One
// rule for every reader, on every system.
#pragma once

#include <cstddef>
#include <string>

// Why a file was not read.
struct FileProblem {
    bool missing = false;  // nothing is there at all
    bool bySystem = false;  // the system refused the open or the read: `text` is its own
    // The reason in words that follow the path in parentheses: "it is a folder",
    // "it is not a regular file", "it is larger than N bytes", or the system's own
    // words ("No such file or directory").
    std::string text;
};

// What a reader does with a file larger than its bound.
enum class BeyondBound {
    Refuse,  // the file is not read
    Ignore,  // the bytes up to the bound are read, the rest not
};

// Why `path` is no regular file to read, empty when it is one. Looks only: the
// file is not opened.
std::string NotRegularFileReason(const std::string& path);

// Reads the regular file at `path`, at most `bound` bytes of it, into `content`.
// The file is looked at before it is opened, and opened so that the open cannot
// block, then looked at again: a name that changed hands in between is refused
// too. False, with `problem` set and `content` empty, when it is not read.
bool ReadRegularFile(const std::string& path, std::size_t bound, BeyondBound beyond, std::string& content,
                     FileProblem& problem);

// `path` with `extension` (".csv") appended when its file name has none, for a
// file the user names in a save dialog.
std::string WithExtension(const std::string& path, const char* extension);
