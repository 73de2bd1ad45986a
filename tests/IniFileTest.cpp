// The settings file on real files in a temporary folder.
#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvel-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = (folder / "Quorvel.LOG").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    void Put(const std::string& text) const {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Got() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder;
    std::string path;
};

struct IntegerCase {
    const char* text;
    int expected;
};

TEST_F(IniFileTest, IntegersReadByTheSettingsRule) {
    const int def = 100;
    for (IntegerCase c : std::initializer_list<IntegerCase>{
             {"0x64", 100}, {"0X64", 100}, {"$64", 100}, {"$ff", 255}, {"64", 64},
             {"  64  ", 64}, {"-5", -5}, {"+7", 7}, {"2147483647", INT_MAX},
             {"-2147483648", INT_MIN}, {"$FFFFFFFF", -1},
             {"abc", def}, {"", def}, {"12x", def}, {"1 2", def}, {"0x", def}, {"$", def},
             {"$-5", def}, {"0x-5", def}, {"-0x5", def}, {"+-5", def}, {"0x0x5", def},
             {"2147483648", def}, {"$100000000", def}, {"5.0", def},
         }) {
        SCOPED_TRACE(c.text);
        Put(std::string("[Form]\nTop=") + c.text + "\n");
        EXPECT_EQ(TIniFile(path).ReadInteger("Form", "Top", def), c.expected);
    }
}

TEST_F(IniFileTest, MissingFileOrKeyGivesDefaultsAndCreatesNothing) {
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 100);
    EXPECT_TRUE(ini.ReadBool("General", "Quitconfimation", true));
    EXPECT_EQ(ini.ReadString("General", "OpenFile", ""), "");
    EXPECT_TRUE(ini.ReadSection("Form").empty());
    EXPECT_FALSE(fs::exists(path));
    Put("[Form]\nLeft=1\n");
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 100);
    EXPECT_EQ(ini.ReadInteger("Other", "Left", 180), 180);
}

struct BoolCase {
    const char* text;
    bool def;
    bool expected;
};

TEST_F(IniFileTest, BooleansAreNonzeroIntegers) {
    for (BoolCase c : std::initializer_list<BoolCase>{
             {"0", true, false}, {"1", false, true}, {"2", false, true}, {"-1", false, true},
             {"$0", true, false}, {"", true, true}, {"yes", false, false}, {"yes", true, true},
         }) {
        SCOPED_TRACE(c.text);
        Put(std::string("[General]\r\nQuitconfimation=") + c.text + "\r\n");
        EXPECT_EQ(TIniFile(path).ReadBool("General", "Quitconfimation", c.def), c.expected);
    }
}

TEST_F(IniFileTest, BooleansAreWrittenAsOneOrZero) {
    Put("[General]\r\nQuitconfimation=2\r\n");
    TIniFile ini(path);
    ini.WriteBool("General", "Quitconfimation", ini.ReadBool("General", "Quitconfimation", false));
    EXPECT_EQ(Got(), "[General]\r\nQuitconfimation=1\r\n");
    ini.WriteBool("General", "Quitconfimation", false);
    EXPECT_EQ(Got(), "[General]\r\nQuitconfimation=0\r\n");
}

struct StringCase {
    const char* line;
    const char* expected;
};

TEST_F(IniFileTest, StringIsTheTrimmedTextAfterTheFirstEquals) {
    for (StringCase c : std::initializer_list<StringCase>{
             {"OpenFile=C:\\My Files\\first test.hex", "C:\\My Files\\first test.hex"},
             {"OpenFile = \t spaced out \t", "spaced out"},
             {"OpenFile=a=b", "a=b"},
             {"OpenFile=\"quoted  \"", "quoted  "},
             {"OpenFile=", ""},
             {"  openfile=lower case key", "lower case key"},
         }) {
        SCOPED_TRACE(c.line);
        Put(std::string("[general]\r\n") + c.line + "\r\n");
        EXPECT_EQ(TIniFile(path).ReadString("General", "OpenFile", "none"), c.expected);
    }
}

TEST_F(IniFileTest, LongValueIsCutTo2047Characters) {
    Put("[General]\nOpenFile=" + std::string(3000, 'x') + "\n");
    EXPECT_EQ(TIniFile(path).ReadString("General", "OpenFile", ""), std::string(2047, 'x'));
}

TEST_F(IniFileTest, ValuesComeBackAsWritten) {
    TIniFile ini(path);
    ini.WriteInteger("IO", "IO_Comm_ahead", -5);
    ini.WriteString("General", "OpenFile", "/home/me/my boards/blink 2.hex");
    EXPECT_EQ(ini.ReadInteger("IO", "IO_Comm_ahead", 20), -5);
    EXPECT_EQ(ini.ReadString("General", "OpenFile", ""), "/home/me/my boards/blink 2.hex");
}

TEST_F(IniFileTest, ReadSectionListsKeysInFileOrder) {
    Put("[Ports]\nCOM2=/dev/ttyUSB0\n; comment\ncom5 = /dev/ttyACM0\n\n[ports]\nCOM7=x\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadSection("PORTS"), (std::vector<std::string>{"COM2", "com5"}));
    EXPECT_TRUE(ini.ReadSection("Form").empty());
}

struct EditCase {
    const char* what;
    std::string before;
    std::function<void(TIniFile&)> write;
    std::string after;
};

TEST_F(IniFileTest, WritesChangeOnlyWhatTheyMust) {
    const EditCase cases[] = {
        {"existing key, other case, spacing up to = kept",
         "; mine\r\n[form]\r\n  top = 1  \r\nLeft=2\r\n",
         [](TIniFile& i) { i.WriteInteger("Form", "TOP", 200); },
         "; mine\r\n[form]\r\n  top =200\r\nLeft=2\r\n"},
        {"new key after the last key of its section, not after blank lines",
         "[Form]\r\nTop=1\r\n\r\n; next\r\n[Mine]\r\nx = 1\r\n",
         [](TIniFile& i) { i.WriteInteger("Form", "Left", 180); },
         "[Form]\r\nTop=1\r\nLeft=180\r\n\r\n; next\r\n[Mine]\r\nx = 1\r\n"},
        {"new key into a section without keys",
         "[IO]\n\n[Form]\nTop=1\n",
         [](TIniFile& i) { i.WriteInteger("IO", "IO_Comm_Port", 1); },
         "[IO]\nIO_Comm_Port=1\n\n[Form]\nTop=1\n"},
        {"new section at the end, LF file stays LF, no final line break",
         "[Mine]\nodd line without equals\nKey=Value",
         [](TIniFile& i) { i.WriteString("Processor", "Processor_typ", "3"); },
         "[Mine]\nodd line without equals\nKey=Value\n[Processor]\nProcessor_typ=3\n"},
        {"new key at the end of a last section without final line break",
         "[Form]\r\nTop=1",
         [](TIniFile& i) { i.WriteInteger("Form", "Left", 2); },
         "[Form]\r\nTop=1\r\nLeft=2\r\n"},
        {"unknown section and keys kept byte for byte",
         "[Form]\r\nTop=1\r\nX-Mine=keep me\r\n[Unknown]\r\nA = b ; c\r\n;Top=9\r\n",
         [](TIniFile& i) {
             i.WriteInteger("Form", "Top", 5);
             i.WriteInteger("Form", "Width", 640);
             i.WriteInteger("Unknown", "Top", 7);
         },
         "[Form]\r\nTop=5\r\nX-Mine=keep me\r\nWidth=640\r\n[Unknown]\r\nA = b ; c\r\nTop=7\r\n;Top=9\r\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        Put(c.before);
        TIniFile ini(path);
        c.write(ini);
        EXPECT_EQ(Got(), c.after);
    }
}

TEST_F(IniFileTest, FirstCloseLaysOutTheFileInWriteOrder) {
    TIniFile ini(path);
    ini.WriteInteger("Form", "Top", 100);
    ini.WriteInteger("Form", "Left", 180);
    ini.WriteInteger("Form", "Width", 800);
    ini.WriteInteger("Form", "Height", 600);
    ini.WriteBool("General", "Quitconfimation", true);
    ini.WriteString("General", "OpenFile", "");
    ini.WriteInteger("Editor", "ChSize", 2);
    for (const char* key : {"IO_Comm_Port", "IO_Comm_Baud", "IO_Comm_Prog_Baud", "IO_Comm_Reset",
                            "IO_Comm_DTR", "IO_Comm_RTS", "IO_Comm_Reset_T", "IO_Comm_wloop",
                            "IO_Comm_ahead"})
        ini.WriteInteger("IO", key, 0);
    ini.WriteBool("IO", "IO_NoInputErr", false);
    ini.WriteInteger("Processor", "Processor_typ", 1);
    EXPECT_EQ(Got(),
              "[Form]\r\nTop=100\r\nLeft=180\r\nWidth=800\r\nHeight=600\r\n"
              "[General]\r\nQuitconfimation=1\r\nOpenFile=\r\n"
              "[Editor]\r\nChSize=2\r\n"
              "[IO]\r\nIO_Comm_Port=0\r\nIO_Comm_Baud=0\r\nIO_Comm_Prog_Baud=0\r\nIO_Comm_Reset=0\r\n"
              "IO_Comm_DTR=0\r\nIO_Comm_RTS=0\r\nIO_Comm_Reset_T=0\r\nIO_Comm_wloop=0\r\n"
              "IO_Comm_ahead=0\r\nIO_NoInputErr=0\r\n"
              "[Processor]\r\nProcessor_typ=1\r\n");
}

TEST_F(IniFileTest, WriteThatCannotReachTheFileRaises) {
    // Tests may run as root, whom permissions do not stop: a missing folder and a
    // folder in place of the file fail for everyone.
    fs::create_directory(folder / "taken");
    for (const std::string& target : {(folder / "missing" / "Quorvel.LOG").string(),
                                      (folder / "taken").string()}) {
        SCOPED_TRACE(target);
        TIniFile ini(target);
        try {
            ini.WriteInteger("Form", "Top", 1);
            ADD_FAILURE() << "no exception";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + target);
        }
    }
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

}  // namespace
