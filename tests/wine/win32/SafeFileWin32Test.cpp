// Saving a file whole on Windows, on real files in a temporary folder: a save
// replaces the old file whole, one that is refused keeps it and says why, and what
// an ended writer left is removed by the next save while a running writer's stays.
#include "base/SafeFile.h"

#include "support/FolderFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// A process of this program, held suspended, so that it runs no test; ended, it
// keeps its number while its handle is held.
class Process {
public:
    Process() {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        STARTUPINFOA start{};
        start.cb = sizeof start;
        if (!CreateProcessA(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &start, &info))
            throw std::runtime_error("no process");
    }
    ~Process() {
        End();
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    void End() {
        TerminateProcess(info.hProcess, 0);
        WaitForSingleObject(info.hProcess, INFINITE);
    }
    long long Pid() const { return info.dwProcessId; }

private:
    PROCESS_INFORMATION info{};
};

// The system's own text, whose words are the system's (Wine's differ from
// Windows'), without its full stop and line break.
void ExpectReason(const std::string& error) {
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(std::string(".\r\n ").find(error.back()), std::string::npos) << error;
}

class WinSafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int count = 0;
        folder = fs::temp_directory_path() /
                 ("quorvel save " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
        fs::create_directories(folder);
        path = (folder / "kept").string();
        std::ofstream(path, std::ios::binary) << "old\r\n";
    }
    void TearDown() override {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(folder);
    }
    std::string Got() const { return FileBytes(path); }
    std::set<std::string> Names() const { return NamesIn(folder); }

    fs::path folder;
    std::string path;
};

TEST_F(WinSafeFileTest, ASaveReplacesTheOldFileWholeAndARefusalKeepsIt) {
    std::string error;
    ASSERT_TRUE(SaveFileWhole(path, std::string(100000, 'n'), error)) << error;
    EXPECT_EQ(Got(), std::string(100000, 'n'));
    EXPECT_EQ(Names(), std::set<std::string>{"kept"});

    EXPECT_FALSE(SaveFileWhole((folder / "missing" / "kept").string(), "new", error));
    ExpectReason(error);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(MayReplace(path));
    EXPECT_FALSE(SaveFileWhole(path, "new", error));
    ExpectReason(error);
    EXPECT_EQ(Got(), std::string(100000, 'n'));
    EXPECT_EQ(Names(), std::set<std::string>{"kept"});
}

TEST_F(WinSafeFileTest, ASaveRemovesWhatAnEndedWriterLeftButNoRunningWritersFile) {
    Process ended, running;
    ended.End();
    const std::string host = ThisHost();
    const std::string gone = SaveTemporaryName("kept", host, ended.Pid(), 0),
                      writing = SaveTemporaryName("kept", host, running.Pid(), 0),
                      elsewhere = SaveTemporaryName("kept", "elsewhere", ended.Pid(), 0);
    for (const std::string& leftover : {gone, writing, elsewhere}) std::ofstream(folder / leftover) << "left";
    std::string error;
    ASSERT_TRUE(SaveFileWhole(path, "new", error)) << error;
    EXPECT_EQ(Got(), "new");
    EXPECT_EQ(Names(), (std::set<std::string>{"kept", writing, elsewhere}));
}

}  // namespace
