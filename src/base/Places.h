// Where the program finds its data and keeps its settings.
//
// Data (the processor list, the help folder) is looked for in the current folder
// first, so that a run folder keeps working, then in the program's own folder, then
// in ../share/quorvel from it: a build folder, an unpacked package and an install
// under any prefix all find theirs without being told where they lie.
//
// The settings file lies next to the program in a portable copy: one whose folder
// holds the marker file portable.txt (the run folder of `make run`, a build folder,
// the unpacked zip). Any other copy is installed (under a system prefix, or laid out
// by the installer) and keeps the file in the user's configuration folder, with the
// same name: $XDG_CONFIG_HOME/quorvel (~/.config/quorvel) on POSIX, root's own home
// for root, %APPDATA%\Quorvel on Windows. An installed program never reads or
// writes beside itself, whoever runs it: a file there may be another user's.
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

// The marker file's name, beside the program in a portable copy.
extern const char PortableMarkerName[];

// Whether the program in `programFolder` is a portable copy.
bool IsPortable(const std::string& programFolder);

// The settings file for the one next to the program, `beside`: `beside` itself in
// a portable copy, else the same name in the user's folder.
std::string SettingsPlace(const std::string& beside);

// A settings file beside an installed program that is not read (one an earlier
// version left there); empty when there is none or the copy is portable.
std::string IgnoredSettingsFile(const std::string& beside);

// What the program says of such a file, once at its start: "The settings file
// beside the program, /usr/bin/quorvel.LOG, is not read: an installed Quorvel
// keeps its settings in /home/me/.config/quorvel/quorvel.LOG."
std::string IgnoredSettingsText(const std::string& ignored, const std::string& place);

// The user's own folder for the program's settings; empty when the system names none.
std::string UserSettingsFolder();
