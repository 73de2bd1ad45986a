// Where the settings file and the data are found, on real folders. Root may write
// any folder, so the settings place is asked as an ordinary user (AsUnprivileged).
#include "base/Places.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks the choice of the settings path and the search for data files against real folders under
// a temporary root, which is made afresh for each test and removed after it. The settings test
// builds folders of differing permissions and asks for the path through PlaceAsUser, which swaps
// two environment variables around the call. The data test works through the current folder
// instead, so it has to put that back before the root is removed. Both the variables and the
// current folder belong to the whole process, and a change left behind would reach later tests.
class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorvel-places-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // mkdtemp gives the folder to its owner alone; without this an ordinary user could not
        // reach anything below it.
        fs::permissions(root, fs::perms::all);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The settings place of `beside` as an ordinary user with these variables, which
    // are put back afterwards.
    static std::string PlaceAsUser(const std::string& beside, const std::optional<std::string>& config,
                                   const std::string& home) {
        // Both values are read before either is changed; an empty optional records that the
        // variable was unset, which differs from set but empty.
        const std::optional<std::string> oldConfig = Variable("XDG_CONFIG_HOME");
        const std::optional<std::string> oldHome = Variable("HOME");
        SetVariable("XDG_CONFIG_HOME", config);
        SetVariable("HOME", home);
        const std::string place = AsUnprivileged([&] { return SettingsPlace(beside); });
        SetVariable("XDG_CONFIG_HOME", oldConfig);
        SetVariable("HOME", oldHome);
        return place;
    }
    static std::optional<std::string> Variable(const char* name) {
        // The text is copied, since a later setenv or unsetenv may invalidate the pointer getenv
        // returned.
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void SetVariable(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }

    fs::path Folder(const std::string& name, fs::perms perms) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        // Set after creation because the umask trims the mode of a new folder. Only the last
        // folder gets these permissions: for "usr/bin", "usr" keeps the default ones.
        fs::permissions(folder, perms);
        return folder;
    }

    fs::path root;
};

TEST_F(PlacesTest, TheSettingsFileStaysBesideTheProgramWhereItCanElseGoesToTheUsersFolder) {
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    const fs::path writable = Folder("portable", fs::perms::all);
    const fs::path locked = Folder("usr/bin", readOnly);
    const fs::path kept = Folder("opt/bin", fs::perms::all);
    // The file goes in while the folder can still be written; once it is locked, an ordinary user
    // could not create it.
    std::ofstream(kept / "quorvel.LOG") << "[General]\n";
    fs::permissions(kept, readOnly);
    const std::string home = (root / "home").string();
    const std::string config = (root / "config").string();

    const struct {
        const char* name;
        fs::path folder;
        std::optional<std::string> config;
        std::string expected;
    } cases[] = {
        {"a writable program folder", writable, config, (writable / "quorvel.LOG").string()},
        {"a writable folder, no XDG_CONFIG_HOME", writable, std::nullopt, (writable / "quorvel.LOG").string()},
        {"a read-only folder, XDG_CONFIG_HOME set", locked, config, config + "/quorvel/quorvel.LOG"},
        {"a read-only folder, XDG_CONFIG_HOME unset", locked, std::nullopt, home + "/.config/quorvel/quorvel.LOG"},
        {"a read-only folder, XDG_CONFIG_HOME relative: ignored", locked, std::string("config"),
         home + "/.config/quorvel/quorvel.LOG"},
        {"a read-only folder that holds the file", kept, config, (kept / "quorvel.LOG").string()},
        {"a read-only folder that holds the file, no XDG_CONFIG_HOME", kept, std::nullopt,
         (kept / "quorvel.LOG").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceAsUser((c.folder / "quorvel.LOG").string(), c.config, home), c.expected);
    }
}

TEST_F(PlacesTest, DataComesFromTheCurrentFolderThenTheProgramsThenItsShareFolder) {
    const fs::path program = Folder("prefix/bin", fs::perms::all);
    const fs::path share = Folder("prefix/share/quorvel", fs::perms::all);
    const fs::path current = Folder("work", fs::perms::all);
    const fs::path before = fs::current_path();
    fs::current_path(current);

    const struct {
        const char* name;
        bool inCurrent, inProgram, inShare;
        std::string expected;
    } cases[] = {
        {"everywhere", true, true, true, "proc.txt"},
        {"beside the program and in share", false, true, true, (program / "proc.txt").string()},
        {"in share only", false, false, true, (share / "proc.txt").string()},
        {"nowhere", false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [there, folder] : {std::pair{c.inCurrent, current}, {c.inProgram, program}, {c.inShare, share}}) {
            fs::remove_all(folder / "proc.txt");
            if (there) std::ofstream(folder / "proc.txt") << "list\n";
        }
        EXPECT_EQ(FindData("proc.txt", program.string()), c.expected);
    }
    // A loop of symbolic links in the current folder is found, so that its reader
    // names it; a link to nothing is passed over as missing.
    fs::create_symlink("loop-b", current / "proc.txt");
    fs::create_symlink("proc.txt", current / "loop-b");
    EXPECT_EQ(FindData("proc.txt", program.string()), "proc.txt");
    fs::remove(current / "proc.txt");
    fs::remove(current / "loop-b");
    fs::create_symlink("nothing", current / "proc.txt");
    EXPECT_EQ(FindData("proc.txt", program.string()), "");
    fs::remove(current / "proc.txt");
    // A folder is found only as a folder: a file of its name is passed over.
    std::ofstream(current / "Help") << "not a folder\n";
    fs::create_directory(share / "Help");
    EXPECT_EQ(FindData("Help", program.string(), true), (share / "Help").string());
    EXPECT_EQ(DataNotFoundText("Help", program.string()),
              "in none of the current folder (" + current.string() + "), " + program.string() + " and " +
                  share.string());
    fs::current_path(before);
}

}  // namespace
