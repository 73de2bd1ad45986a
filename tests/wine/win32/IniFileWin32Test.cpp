// The settings file on Windows: the reading rules over the system's own profile
// functions, on real files in a temporary folder. How the functions lay the file
// out is theirs (Wine writes the whole file anew), so these tests read back what
// they check rather than compare the file's bytes.
#include "base/Exception.h"
#include "base/IniFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and the path of a settings file that does not exist until
// the test writes it.
class WinIniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A blank in the folder's name, as in many Windows paths.
        static int count = 0;
        // The process id keeps concurrent runs apart, the counter the tests within one run.
        folder = fs::temp_directory_path() /
                 ("quorvel ini " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
        fs::create_directories(folder);
        path = (folder / "Quorvel.LOG").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces the whole file. Binary mode keeps each "\r\n" as given, and the temporary stream
    // closes at the end of the statement, so the text is on disk before the next read.
    void Put(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

    fs::path folder;
    std::string path;
};

// A value as it stands after "Top=", and the number that must be read; the default where the text
// is not a whole number in range.
struct IntegerCase {
    const char* text;
    int expected;
};

TEST_F(WinIniFileTest, IntegersReadByTheSettingsRule) {
    const int def = 100;
    // "0x" and "$" both mark hex. "$FFFFFFFF" fills all 32 bits and so reads as -1, while decimal
    // 2147483648 is one more than an int holds and gives the default. Trailing text, a bare prefix
    // or a sign after the prefix also gives the default, not the part that could be read.
    for (IntegerCase c : std::initializer_list<IntegerCase>{
             {"0x64", 100}, {"0X64", 100}, {"$64", 100}, {"$ff", 255}, {"64", 64}, {"  64  ", 64},
             {"-5", -5}, {"$FFFFFFFF", -1}, {"abc", def}, {"", def}, {"12x", def}, {"0x", def},
             {"$", def}, {"0x-5", def}, {"5.0", def}, {"2147483648", def},
         }) {
        SCOPED_TRACE(c.text);
        Put(std::string("[Form]\r\nTop=") + c.text + "\r\n");
        EXPECT_EQ(TIniFile(path).ReadInteger("Form", "Top", def), c.expected);
    }
}

TEST_F(WinIniFileTest, MissingFileOrKeyGivesDefaultsAndCreatesNothing) {
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 100);
    EXPECT_TRUE(ini.ReadBool("General", "Quitconfimation", true));
    EXPECT_EQ(ini.ReadString("General", "OpenFile", ""), "");
    EXPECT_TRUE(ini.ReadSection("Form").empty());
    // Neither making the object nor reading through it may create the file.
    EXPECT_FALSE(fs::exists(path));
    // The file now exists: first the section is there without the key, then the section itself is
    // missing.
    Put("[Form]\r\nLeft=1\r\n");
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 100);
    EXPECT_EQ(ini.ReadInteger("Other", "Left", 180), 180);
}

TEST_F(WinIniFileTest, BooleansAreNonzeroIntegersAndWrittenAsOneOrZero) {
    TIniFile ini(path);
    Put("[General]\r\nQuitconfimation=2\r\n");
    EXPECT_TRUE(ini.ReadBool("General", "Quitconfimation", false));
    // Reads 2 as true and writes that back, so the stored text becomes "1": the original number
    // does not survive.
    ini.WriteBool("General", "Quitconfimation", ini.ReadBool("General", "Quitconfimation", false));
    EXPECT_EQ(ini.ReadString("General", "Quitconfimation", ""), "1");
    ini.WriteBool("General", "Quitconfimation", false);
    EXPECT_EQ(ini.ReadString("General", "Quitconfimation", ""), "0");
    // The default is true here, so false can only come from the stored "0".
    EXPECT_FALSE(ini.ReadBool("General", "Quitconfimation", true));
}

struct StringCase {
    const char* line;
    const char* expected;
};

// Blanks around the value are dropped and those inside it kept; only the first equals sign
// divides, so "OpenFile=a=b" gives "a=b". The section is written "[general]" and asked for as
// "General", since case does not matter in names.
TEST_F(WinIniFileTest, StringIsTheTextAfterTheEqualsSignWithItsBlanks) {
    for (StringCase c : std::initializer_list<StringCase>{
             {"OpenFile=C:\\My Files\\first test.hex", "C:\\My Files\\first test.hex"},
             {"OpenFile = \t spaced out \t", "spaced out"},
             {"OpenFile=a=b", "a=b"},
             {"OpenFile=", ""},
             {"  openfile=lower case key", "lower case key"},
         }) {
        SCOPED_TRACE(c.line);
        Put(std::string("[general]\r\n") + c.line + "\r\n");
        // The default "none" tells an empty value, which must come back as "", from a key that was
        // not found.
        EXPECT_EQ(TIniFile(path).ReadString("General", "OpenFile", "none"), c.expected);
    }
}

TEST_F(WinIniFileTest, ValuesComeBackAsWritten) {
    TIniFile ini(path);
    ini.WriteInteger("IO", "IO_Comm_ahead", -5);
    ini.WriteString("General", "OpenFile", "C:\\My boards\\blink 2.hex");
    // The default 20 differs from what was written, so a lost write would show.
    EXPECT_EQ(ini.ReadInteger("IO", "IO_Comm_ahead", 20), -5);
    EXPECT_EQ(ini.ReadString("General", "OpenFile", ""), "C:\\My boards\\blink 2.hex");
    EXPECT_TRUE(fs::exists(path));
}

// Of 3000 characters the first 2047 come back; the other 953 are dropped without an exception.
TEST_F(WinIniFileTest, LongValueIsCutTo2047Characters) {
    Put("[General]\r\nOpenFile=" + std::string(3000, 'x') + "\r\n");
    EXPECT_EQ(TIniFile(path).ReadString("General", "OpenFile", ""), std::string(2047, 'x'));
}

TEST_F(WinIniFileTest, ReadSectionListsKeysInFileOrder) {
    // The comment and the empty line are no keys, and the list ends at the next section. Section
    // names match in any case, but the keys come back spelled as in the file.
    Put("[Ports]\r\nCOM2=/dev/ttyUSB0\r\n; comment\r\ncom5 = /dev/ttyACM0\r\n\r\n[Form]\r\nTop=1\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadSection("PORTS"), (std::vector<std::string>{"COM2", "com5"}));
    EXPECT_TRUE(ini.ReadSection("General").empty());
}

TEST_F(WinIniFileTest, SectionsAndKeysTheProgramDoesNotKnowAreKept) {
    Put("[Mine]\r\nX = keep me\r\n[Form]\r\nTop=1\r\nX-Mine=mine too\r\n");
    TIniFile ini(path);
    // Three kinds of write: over an existing key, a new key in an existing section, and a new
    // section.
    ini.WriteInteger("Form", "Top", 5);
    ini.WriteInteger("Form", "Left", 180);
    ini.WriteInteger("Editor", "ChSize", 2);

    EXPECT_EQ(ini.ReadString("Mine", "X", ""), "keep me");
    EXPECT_EQ(ini.ReadString("Form", "X-Mine", ""), "mine too");
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 5);
    // A new key goes at the end of its section.
    EXPECT_EQ(ini.ReadSection("Form"), (std::vector<std::string>{"Top", "X-Mine", "Left"}));
    EXPECT_EQ(ini.ReadInteger("Editor", "ChSize", 0), 2);
}

TEST_F(WinIniFileTest, WriteThatCannotReachTheFileRaises) {
    // The folder "missing" is never made, so the write has nowhere to go; it must raise and not
    // create the folder itself.
    const std::string target = (folder / "missing" / "Quorvel.LOG").string();
    TIniFile ini(target);
    try {
        ini.WriteInteger("Form", "Top", 1);
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + target);
    }
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(WinIniFileTest, LineBreakInANameOrValueIsRefused) {
    Put("[General]\r\nOpenFile=a.hex\r\n[IO]\r\nIO_Comm_Port=1\r\n");
    TIniFile ini(path);
    // Written as it stands, either value would end its line and start another [IO] section with
    // port 7. The port must still read 1 and the old file name must remain, so the refusal has to
    // come before anything is written.
    for (const char* value : {"\n[IO]\nIO_Comm_Port=7", "\r\n[IO]\r\nIO_Comm_Port=7"}) {
        try {
            ini.WriteString("General", "OpenFile", value);
            ADD_FAILURE() << "no exception";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unable to write to " + path + ": the value of [General] OpenFile holds a line break");
        }
        EXPECT_EQ(ini.ReadInteger("IO", "IO_Comm_Port", 0), 1);
        EXPECT_EQ(ini.ReadString("General", "OpenFile", ""), "a.hex");
    }
    // The names are checked as well as the value, and a lone "\r" counts as a line break just as
    // "\n" does.
    EXPECT_THROW(ini.WriteString("General", "Open\nFile", "x"), EIniFileException);
    EXPECT_THROW(ini.WriteString("Gen\reral", "OpenFile", "x"), EIniFileException);
    EXPECT_EQ(ini.ReadSection("General"), std::vector<std::string>{"OpenFile"});
}

}  // namespace
