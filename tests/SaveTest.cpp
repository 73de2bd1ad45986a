// Every writer of a file the person keeps (the settings, the wave file, its table,
// a HEX read-back) saves it whole or not at all, on real files in a temporary
// folder: a save replaces the old file whole; one that fails for a full disk leaves
// the old file byte for byte and says why; and what a killed writer left is
// removed by the next save, while a live writer's file stays.
#include "base/Exception.h"
#include "base/IniFile.h"
#include "base/SafeFile.h"
#include "core/bootloader/HexWriter.h"
#include "core/waveform/WaveFile.h"

#include "support/FileSizeLimit.h"
#include "support/FolderFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;

// The old file: a settings file that every writer's new file is larger than.
const std::string Old = "[Form]\r\nTop=1\r\n;" + std::string(3000, 'o') + "\r\n";

TWaveCapture Capture() {
    TWaveCapture capture;
    capture.Marker = 1;
    capture.WaveCount = 4;
    capture.WaveLength = 1024;
    std::mt19937 random(11);
    for (auto& b : capture.WaveData) b = static_cast<std::uint8_t>(random());
    return capture;
}

std::vector<std::uint8_t> ReadBack() {
    std::vector<std::uint8_t> data(0x2000);
    std::mt19937 random(12);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

struct Writer {
    const char* name;
    // Saves to `path`: "" when saved, else what the writer says.
    std::function<std::string(const std::string& path)> save;
    std::string saved;                                   // what the file then holds
    std::function<std::string(const std::string& path)> failure;  // what a failed save says
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

std::string SystemReason(const std::string&) { return "File too large"; }

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"settings",
         [](const std::string& path) {
             try {
                 TIniFile(path).WriteInteger("Form", "Top", 2);
             } catch (const EIniFileException& e) {
                 return std::string(e.what());
             }
             return std::string();
         },
         "[Form]\r\nTop=2\r\n;" + std::string(3000, 'o') + "\r\n",
         [](const std::string& path) { return "Unable to write to " + path; }},
        {"wave file",
         [](const std::string& path) {
             std::string error;
             return SaveWaveFile(path, Capture(), error) ? "" : error;
         },
         WaveFileBytes(Capture()), SystemReason},
        {"table",
         [](const std::string& path) {
             std::string error;
             return SaveWaveCsv(path, Capture(), error) ? "" : error;
         },
         WaveCsvText(Capture()), SystemReason},
        {"HEX read-back",
         [](const std::string& path) {
             std::string error;
             return WriteHexFile(path, 0x0800, ReadBack(), error) ? "" : error;
         },
         HexFileText(0x0800, ReadBack()), SystemReason},
    };
    return writers;
}

// A process that lives until the test ends it, or one that has already ended.
class Process {
public:
    explicit Process(bool live) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("no pipe");
        pid = fork();
        if (pid == 0) {
            close(fds[1]);
            char c;
            if (live) [[maybe_unused]] ssize_t n = read(fds[0], &c, 1);
            _exit(0);
        }
        close(fds[0]);
        hold = fds[1];
        if (!live) End();
    }
    ~Process() { End(); }
    void End() {
        if (hold < 0) return;
        close(hold);  // the child's read ends
        hold = -1;
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;

private:
    int hold = -1;
};

// A folder holding the old file `kept`.
class SaveFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvel-save-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = (folder / "kept").string();
        std::ofstream(path, std::ios::binary) << Old;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Got() const { return FileBytes(path); }
    std::set<std::string> Names() const { return NamesIn(folder); }
    void Leave(const std::string& name) const { std::ofstream(folder / name) << std::string(5000, 'l'); }

    fs::path folder;
    std::string path;
};

class SaveTest : public SaveFolder, public ::testing::WithParamInterface<Writer> {};

TEST_P(SaveTest, ASaveReplacesTheOldFileWhole) {
    EXPECT_EQ(GetParam().save(path), "");
    EXPECT_EQ(Got(), GetParam().saved);
    EXPECT_EQ(Names(), std::set<std::string>{"kept"});
}

TEST_P(SaveTest, ASaveOntoAFullDiskLeavesTheOldFileAndSaysSo) {
    {
        const FileSizeLimit full(Old.size() / 2);
        EXPECT_EQ(GetParam().save(path), GetParam().failure(path));
    }
    EXPECT_EQ(Got(), Old);
    EXPECT_EQ(Names(), std::set<std::string>{"kept"});
    // The next save, with room on the disk, goes through.
    EXPECT_EQ(GetParam().save(path), "");
    EXPECT_EQ(Got(), GetParam().saved);
}

TEST_P(SaveTest, ASaveRemovesWhatAKilledWriterLeftButNoLiveWritersFile) {
    Process dead(false), live(true);
    const std::string host = ThisHost();
    const std::string killed = SaveTemporaryName("kept", host, dead.pid, 0),
                      writing = SaveTemporaryName("kept", host, live.pid, 0),
                      elsewhere = SaveTemporaryName("kept", "elsewhere", dead.pid, 0),
                      mine = SaveTemporaryName("kept", host, getpid(), 0),
                      otherFile = SaveTemporaryName("other", host, dead.pid, 0);
    for (const std::string& leftover : {killed, writing, elsewhere, mine, otherFile}) Leave(leftover);

    EXPECT_EQ(GetParam().save(path), "");
    EXPECT_EQ(Got(), GetParam().saved);
    EXPECT_EQ(Names(), (std::set<std::string>{"kept", writing, elsewhere, mine, otherFile}));
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveTest, ::testing::ValuesIn(Writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// What the writers share, beyond the table; the settings' own rules are in
// IniFileTest.cpp.
using SafeFileTest = SaveFolder;

TEST_F(SafeFileTest, AFileThatMayNotBeReplacedIsRefusedAndKept) {
    std::string error;
    fs::create_directory(folder / "folder");
    EXPECT_FALSE(SaveFileWhole((folder / "folder").string(), "new", error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_FALSE(SaveFileWhole((folder / "missing" / "kept").string(), "new", error));
    EXPECT_EQ(error, "No such file or directory");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(MayReplace(path));
    EXPECT_FALSE(SaveFileWhole(path, "new", error));
    EXPECT_EQ(error, "Permission denied");
    EXPECT_EQ(Got(), Old);
    EXPECT_EQ(Names(), (std::set<std::string>{"kept", "folder"}));
}

TEST_F(SafeFileTest, AReplacedFileKeepsItsModeAndItsLink) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("kept", folder / "link");
    std::string error;
    ASSERT_TRUE(SaveFileWhole((folder / "link").string(), "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(Got(), "new");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(), (std::set<std::string>{"kept", "link"}));
}

}  // namespace
