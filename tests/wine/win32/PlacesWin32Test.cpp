// Where the settings file goes on Windows: beside the program in a folder the user
// may create files in, else in %APPDATA%\Quorvel; and the program's own folder.
#include "base/Places.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(PlacesWin32, TheSettingsFileStaysBesideTheProgramWhereItCanElseGoesToAppData) {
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
    EXPECT_TRUE(FolderWritable(folder.string()));
    EXPECT_EQ(SettingsPlace(beside), beside);
    // Trying leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(folder));

    // A folder where no file can be made.
    const std::string nowhere = (folder / "gone" / "quorvel.LOG").string();
    EXPECT_FALSE(FolderWritable((folder / "gone").string()));
    EXPECT_EQ(SettingsPlace(nowhere), (fs::path(user) / "quorvel.LOG").string());
    // Without %APPDATA% the file stays where the program would have it.
    const std::string kept = appData;
    _putenv_s("APPDATA", "");
    EXPECT_EQ(UserSettingsFolder(), "");
    EXPECT_EQ(SettingsPlace(nowhere), nowhere);
    _putenv_s("APPDATA", kept.c_str());
    fs::remove_all(folder);
}

}  // namespace
