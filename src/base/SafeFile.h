// Writing a file whole or not at all: the bytes go to a temporary file in the
// target's folder, flushed to disk, which then takes the target's name in one step.
// A save that fails at any point, a full disk included, leaves the old file as it
// was and removes its temporary file.
//
// The target is the file a path names with its links followed, also to a last
// link whose file does not exist yet, so that a link stays a link. An existing
// file keeps its permissions. A file that nobody may write, and a folder or other
// non-file under the name, are refused, never replaced.
//
// Temporary files are named SaveTemporaryName(target, host, pid, serial). One left
// behind by a writer that was killed is removed by the next save of the same
// target on the same host, once its writer's process no longer exists.
#pragma once

#include <string>
#include <string_view>

// What a save does when the target's folder refuses the temporary file (the
// folder may not be written) while the file itself may be.
enum class FolderRefused {
    Fail,          // the save fails and the file stays as it was
    WriteInPlace,  // the bytes overwrite the old ones where they lie
};

// Makes `bytes` the whole of the file that `path` names, or creates it. False with
// `error` set to the system's reason when the file was left as it was.
bool SaveFileWhole(const std::string& path, std::string_view bytes, std::string& error,
                   FolderRefused folderRefused = FolderRefused::Fail);

// Whether an existing file is one that a save could replace.
bool MayReplace(const std::string& path);

// The name of a temporary file that process `pid` on `host` writes for `target`;
// `serial` tells apart the temporary files of one process.
std::string SaveTemporaryName(const std::string& target, const std::string& host, long long pid,
                              unsigned serial);

// This machine's name, as the temporary files carry it.
const std::string& ThisHost();
