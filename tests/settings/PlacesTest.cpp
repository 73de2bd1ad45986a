// Where the settings file and the data are found, on real folders. Root may write
// any folder, so the settings place is asked in a child process that runs as an
// ordinary user (nobody) when the test runs as root.
#include "base/Places.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;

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

    // The settings place of `beside` as an ordinary user with these variables.
    std::string PlaceAsUser(const std::string& beside, const std::optional<std::string>& config,
                            const std::string& home) {
        int channel[2];
        if (pipe(channel) != 0) return "pipe failed";
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            if (geteuid() == 0 && (setgid(Nobody) != 0 || setuid(Nobody) != 0)) _exit(2);
            if (config) setenv("XDG_CONFIG_HOME", config->c_str(), 1);
            else unsetenv("XDG_CONFIG_HOME");
            setenv("HOME", home.c_str(), 1);
            const std::string place = SettingsPlace(beside);
            const bool written = write(channel[1], place.data(), place.size()) == static_cast<ssize_t>(place.size());
            _exit(written ? 0 : 3);
        }
        close(channel[1]);
        std::string place;
        char buffer[512];
        for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) place.append(buffer, static_cast<std::size_t>(n));
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
        return place;
    }

    fs::path Folder(const std::string& name, fs::perms perms) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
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
