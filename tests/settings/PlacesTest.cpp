// Where the settings file and the data are found, on real folders. The settings
// place is asked as the test's user and as an ordinary one (AsUnprivileged), since
// root may write any folder.
#include "base/Places.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The place and the ignored file, as one line, for a comparison that shows both.
std::string PlaceAndIgnored(const std::string& beside) {
    return SettingsPlace(beside) + " | ignored: " + IgnoredSettingsFile(beside);
}

class PlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-places-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::permissions(root, fs::perms::all);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    using Identity = std::string (*)(const std::function<std::string()>&);
    static std::string AsItself(const std::function<std::string()>& check) { return check(); }

    // The settings place of `beside` and the file it ignores, asked as `identity`
    // with these variables, which are put back afterwards.
    static std::string PlaceAsUser(const std::string& beside, const std::optional<std::string>& config,
                                   const std::string& home, Identity identity) {
        const std::optional<std::string> oldConfig = Variable("XDG_CONFIG_HOME");
        const std::optional<std::string> oldHome = Variable("HOME");
        SetVariable("XDG_CONFIG_HOME", config);
        SetVariable("HOME", home);
        const std::string place = identity([&] { return PlaceAndIgnored(beside); });
        SetVariable("XDG_CONFIG_HOME", oldConfig);
        SetVariable("HOME", oldHome);
        return place;
    }
    static std::optional<std::string> Variable(const char* name) {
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
        fs::permissions(folder, perms);
        return folder;
    }

    fs::path root;
};

// A portable copy (the marker beside the program) keeps its file beside itself, an
// installed one (no marker) in the user's folder, however its folder's permissions
// stand and whoever runs it; a file beside an installed program is not read. Asked
// as the test's own user and as an ordinary one: root is the user whom no folder's
// permissions stop, and whose environment may be another user's.
TEST_F(PlacesTest, APortableCopyKeepsItsSettingsBesideItselfAnInstalledOneInTheUsersFolder) {
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    const auto marked = [](const fs::path& folder) {
        std::ofstream(folder / PortableMarkerName) << "portable\n";
        return folder;
    };
    const fs::path portable = marked(Folder("portable", fs::perms::all));
    const fs::path portableLocked = Folder("locked-portable", fs::perms::all);
    std::ofstream(marked(portableLocked) / "quorvel.LOG") << "[General]\n";
    fs::permissions(portableLocked, readOnly);
    const fs::path writable = Folder("opt/bin", fs::perms::all);
    const fs::path locked = Folder("usr/bin", readOnly);
    const fs::path left = Folder("usr/local/bin", fs::perms::all);
    std::ofstream(left / "quorvel.LOG") << "[Ports]\nCOM2=/dev/ttyUSB0\n";
    fs::permissions(left, readOnly);
    // The marker's name as a folder marks nothing.
    const fs::path notMarked = Folder("other/bin", fs::perms::all);
    fs::create_directory(notMarked / PortableMarkerName);
    const std::string home = (root / "home").string();
    const std::string config = (root / "config").string();
    fs::create_directories(home);
    fs::create_directories(config);

    struct Case {
        const char* name;
        fs::path folder;
        std::optional<std::string> config;
        std::string expected;
    };
    const std::string inConfig = config + "/quorvel/quorvel.LOG";
    const std::string inHome = home + "/.config/quorvel/quorvel.LOG";
    const auto beside = [](const fs::path& folder) { return (folder / "quorvel.LOG").string(); };
    const Case cases[] = {
        {"portable", portable, config, beside(portable) + " | ignored: "},
        {"portable, no XDG_CONFIG_HOME", portable, std::nullopt, beside(portable) + " | ignored: "},
        {"portable, read-only, holding its file", portableLocked, config, beside(portableLocked) + " | ignored: "},
        {"installed in a writable folder", writable, config, inConfig + " | ignored: "},
        {"installed, XDG_CONFIG_HOME set", locked, config, inConfig + " | ignored: "},
        {"installed, XDG_CONFIG_HOME unset", locked, std::nullopt, inHome + " | ignored: "},
        {"installed, XDG_CONFIG_HOME relative: ignored", locked, std::string("config"), inHome + " | ignored: "},
        {"installed, a file left beside it", left, config, inConfig + " | ignored: " + beside(left)},
        {"installed, a file left beside it, no XDG_CONFIG_HOME", left, std::nullopt,
         inHome + " | ignored: " + beside(left)},
        {"a folder of the marker's name", notMarked, config, inConfig + " | ignored: "},
    };
    for (const bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "as an ordinary user" : "as the test's user");
        // The user's own folders, so that root's rule for another user's home stays out.
        const uid_t owner = unprivileged ? 65534 : geteuid();
        for (const std::string& folder : {home, config}) ASSERT_EQ(chown(folder.c_str(), owner, owner), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string place =
                PlaceAsUser(beside(c.folder), c.config, home, unprivileged ? AsUnprivileged : AsItself);
            EXPECT_EQ(place, c.expected);
        }
    }
}

// Root whose environment names another user's folders (sudo -E, su without -)
// keeps its settings in its own home, never as a file of root's in the user's.
TEST_F(PlacesTest, RootKeepsItsSettingsInItsOwnHomeWhateverTheEnvironmentSays) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const fs::path installed = Folder("usr/bin", fs::perms::all);
    const std::string usersHome = (root / "home" / "me").string();
    const std::string usersConfig = usersHome + "/.config";
    fs::create_directories(usersConfig);
    for (const std::string& folder : {usersHome, usersConfig}) ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    const passwd* rootEntry = getpwuid(0);
    ASSERT_NE(rootEntry, nullptr);
    const std::string rootsOwn = std::string(rootEntry->pw_dir) + "/.config/quorvel/quorvel.LOG | ignored: ";
    const std::string beside = (installed / "quorvel.LOG").string();
    EXPECT_EQ(PlaceAsUser(beside, usersConfig, usersHome, AsItself), rootsOwn);
    EXPECT_EQ(PlaceAsUser(beside, std::nullopt, usersHome, AsItself), rootsOwn);
    // Root's own folders named in the environment hold.
    const std::string rootsConfig = (root / "root-config").string();
    fs::create_directories(rootsConfig);
    EXPECT_EQ(PlaceAsUser(beside, rootsConfig, usersHome, AsItself), rootsConfig + "/quorvel/quorvel.LOG | ignored: ");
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
