#include "base/Places.h"

#include <filesystem>

namespace fs = std::filesystem;

std::vector<std::string> DataPlaces(const std::string& name, const std::string& programFolder) {
    std::vector<std::string> places{name};
    if (programFolder.empty()) return places;
    const fs::path folder(programFolder);
    places.push_back((folder / name).string());
    places.push_back((folder.parent_path() / "share" / "quorvel" / name).lexically_normal().string());
    return places;
}

std::string FindData(const std::string& name, const std::string& programFolder, bool folder) {
    for (const std::string& place : DataPlaces(name, programFolder)) {
        std::error_code ec;
        const fs::file_status status = fs::status(place, ec);
        if (folder ? fs::is_directory(status) : fs::exists(status)) return place;
        // A file that is there but cannot be looked at (a loop of symbolic links, a
        // folder on the way that may not be searched) is found, so that its reader
        // names the reason; only what is not there is passed over.
        if (!folder && ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            return place;
    }
    return {};
}

std::string DataNotFoundText(const std::string& name, const std::string& programFolder) {
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    std::vector<std::string> where{"the current folder" + (ec ? std::string() : " (" + current.string() + ")")};
    const std::vector<std::string> places = DataPlaces(name, programFolder);
    for (std::size_t i = 1; i < places.size(); ++i) where.push_back(fs::path(places[i]).parent_path().string());
    std::string text = "in none of " + where[0];
    for (std::size_t i = 1; i < where.size(); ++i) text += (i + 1 == where.size() ? " and " : ", ") + where[i];
    return text;
}

std::string SettingsPlace(const std::string& beside) {
    std::error_code ec;
    const fs::path file(beside);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (fs::exists(file, ec) || FolderWritable(folder.string())) return beside;
    const std::string user = UserSettingsFolder();
    if (user.empty()) return beside;
    return (fs::path(user) / file.filename()).string();
}
