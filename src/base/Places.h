// Where the program finds its data and keeps its settings.
//
// Data (the processor list, the help folder) is looked for in the current folder
// first, so that a run folder keeps working, then in the program's own folder, then
// in ../share/quorvel from it: a build folder, an unpacked package and an install
// under any prefix all find theirs without being told where they lie.
//
// The settings file lies next to the program when that folder is writable or
// already holds the file (a run folder, a portable copy); otherwise, as for a
// program under /usr/bin, in the user's configuration folder, with the same name:
// $XDG_CONFIG_HOME/quorvel (~/.config/quorvel) on POSIX, %APPDATA%\Quorvel on
// Windows.
#pragma once

#include <string>
#include <vector>

// The folder of the running program; empty when the system does not tell.
std::string ProgramFolder();

// The places where data called `name` is looked for, in order: the bare name (the
// current folder), then beside the program, then in its ../share/quorvel.
std::vector<std::string> DataPlaces(const std::string& name, const std::string& programFolder);

// The first of the places that holds `name` (a folder when `folder`), as the list
// gives it; empty when none does. A file of that name that cannot be looked at (a
// loop of symbolic links) counts as held, so that reading it says why it fails.
std::string FindData(const std::string& name, const std::string& programFolder, bool folder = false);

// Where `name` was looked for, in words that follow its name: "in none of the
// current folder (/home/me), /usr/bin and /usr/share/quorvel".
std::string DataNotFoundText(const std::string& name, const std::string& programFolder);

// The settings file for the one next to the program, `beside`.
std::string SettingsPlace(const std::string& beside);

// The user's own folder for the program's settings; empty when the system names none.
std::string UserSettingsFolder();

// Whether the program may create files in `folder`.
bool FolderWritable(const std::string& folder);
