// Where the settings file goes on Windows: beside a portable copy (portable.txt
// beside the program, as in the zip), else in %APPDATA%\Quorvel, as for a program
// the installer laid out; and the program's own folder.
#include "base/Places.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(PlacesWin32, APortableCopyKeepsItsSettingsBesideItselfAnInstalledOneInAppData) {
    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
    EXPECT_EQ(ProgramFolder(), fs::path(exe).parent_path().string());

    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    const std::string user = (fs::path(appData) / "Quorvel").string();
    EXPECT_EQ(UserSettingsFolder(), user);

    const fs::path folder = fs::temp_directory_path() / ("quorvel-places-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    const std::string beside = (folder / "quorvel.LOG").string();
    const std::string inAppData = (fs::path(user) / "quorvel.LOG").string();
    // Installed (no marker), though the folder is writable: administrator, or Wine.
    EXPECT_FALSE(IsPortable(folder.string()));
    EXPECT_EQ(SettingsPlace(beside), inAppData);
    EXPECT_EQ(IgnoredSettingsFile(beside), "");
    // A file an earlier version left there is not read.
    std::ofstream(beside) << "[Ports]\r\n";
    EXPECT_EQ(SettingsPlace(beside), inAppData);
    EXPECT_EQ(IgnoredSettingsFile(beside), beside);
    // Portable: the settings stay beside the program.
    std::ofstream(folder / PortableMarkerName) << "portable\r\n";
    EXPECT_TRUE(IsPortable(folder.string()));
    EXPECT_EQ(SettingsPlace(beside), beside);
    EXPECT_EQ(IgnoredSettingsFile(beside), "");
    fs::remove(folder / PortableMarkerName);

    // Without %APPDATA% the file stays where the program would have it.
    const std::string kept = appData;
    _putenv_s("APPDATA", "");
    EXPECT_EQ(UserSettingsFolder(), "");
    EXPECT_EQ(SettingsPlace(beside), beside);
    _putenv_s("APPDATA", kept.c_str());
    fs::remove_all(folder);
}

}  // namespace
