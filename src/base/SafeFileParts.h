// What the two forms of SafeFile.cpp share: the temporary files' names, and which
// of them a save removes. Only for base/SafeFile_*.cpp.
#pragma once

#include <string>
#include <string_view>

// The name of the next temporary file of this process for `target`.
std::string NextTemporaryName(const std::string& target);

// Whether the file `name` in the target's folder is a temporary file for the target
// named `file` there whose writer is gone, so that a save removes it.
bool LeftBehind(std::string_view name, std::string_view file);

// A machine's name as it may stand in a file name.
std::string HostForNames(std::string_view name);

// Implemented by each system: this process, and whether a process exists.
long long ThisProcess();
bool ProcessExists(long long pid);
