// The settings file on real files in a temporary folder.
#include "base/Exception.h"
#include "base/IniFile.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Checks TIniFile on real files: a test puts exact bytes in place, reads or writes through the
// class, and compares the value or the whole file. The fixture makes a fresh folder for each test
// but no file, so a missing file is the starting state. Put and Got work in binary, which lets
// line ends and byte-order marks through unchanged. Where file rights decide the outcome and root
// would pass them by, the code runs through AsUnprivileged, and WriteError turns the exception
// into a string that can be compared.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer.
        std::string pattern = (fs::temp_directory_path() / "quorvel-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Set only once the folder exists. TearDown runs even after a failed SetUp and then gets
        // an empty path, which removes nothing.
        folder = pattern;
        path = (folder / "Quorvel.LOG").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Cuts an existing file to zero and rewrites it in place, following links. The temporary
    // stream closes at the end of the statement, so the text is in the file before the next call.
    void Put(const std::string& text) const {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file comes back as an empty string.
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

// Both "$" and "0x" mark hexadecimal, so "$ff" is 15*16+15 = 255. Hex may fill all 32 bits and
// wraps to a signed value: $FFFFFFFF is -1, while $100000000 needs a 33rd bit and gives the
// default. Decimals must fit a signed int, so 2147483648 gives the default too. A sign is accepted
// only before a decimal number, and trailing text spoils the whole value.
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
    // The same object must notice the file that has now appeared; it may not remember that there
    // was none.
    Put("[Form]\nLeft=1\n");
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 100);
    // Left exists, but in [Form]; a key is looked up only in the section asked for.
    EXPECT_EQ(ini.ReadInteger("Other", "Left", 180), 180);
}

struct BoolCase {
    const char* text;
    bool def;
    bool expected;
};

// The text goes by the integer rule first, and any number but 0 is true. Text that is no number
// gives the default, which is why "yes" appears with both defaults.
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
    // The 2 is read as true and goes back as 1, so the old number is not kept.
    ini.WriteBool("General", "Quitconfimation", ini.ReadBool("General", "Quitconfimation", false));
    EXPECT_EQ(Got(), "[General]\r\nQuitconfimation=1\r\n");
    ini.WriteBool("General", "Quitconfimation", false);
    EXPECT_EQ(Got(), "[General]\r\nQuitconfimation=0\r\n");
}

struct StringCase {
    const char* line;
    const char* expected;
};

// Spaces and tabs around key and value go, then one pair of quotes, so blanks inside the quotes
// stay. Later equals signs belong to the value. A key with nothing after its equals sign gives an
// empty string, not the default. Section and key names match in any case.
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
    // The last 953 of the 3000 characters are dropped without an error.
    EXPECT_EQ(TIniFile(path).ReadString("General", "OpenFile", ""), std::string(2047, 'x'));
}

TEST_F(IniFileTest, ValuesComeBackAsWritten) {
    TIniFile ini(path);
    // There is no file yet, so this first write creates it.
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
    // A key of the first section of the name, in any case; none of a later one.
    EXPECT_TRUE(ini.ValueExists("ports", "COM5"));
    EXPECT_FALSE(ini.ValueExists("Ports", "COM7"));
    EXPECT_FALSE(ini.ValueExists("Ports", "COM"));
    EXPECT_FALSE(ini.ValueExists("Form", "COM2"));
}

// The texts before and after are whole files, byte for byte. One case may make several edits
// through the same object, so a position that went stale after an earlier edit would show.
struct EditCase {
    const char* what;
    std::string before;
    std::function<void(TIniFile&)> write;
    std::string after;
};

TEST_F(IniFileTest, WritesChangeOnlyWhatTheyMust) {
    const EditCase cases[] = {
        {"existing key, other case: its name kept as it stood, the blanks after it gone",
         "; mine\r\n[form]\r\n  top = 1  \r\nLeft=2\r\n",
         [](TIniFile& i) { i.WriteInteger("Form", "TOP", 200); },
         "; mine\r\n[form]\r\n  top=200\r\nLeft=2\r\n"},
        {"a key rewritten twice, and the keys after it",
         "[Form]\ntop = 50\nLeft = 7\n",
         [](TIniFile& i) {
             i.WriteInteger("Form", "Top", 321);
             i.WriteInteger("Form", "Top", 4);
             i.WriteInteger("Form", "Left", 8);
         },
         "[Form]\ntop=4\nLeft=8\n"},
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
        {"values that grow and shrink move the lines after them",
         "[A]\nx=1\n\n[B]\ny=2\n; end\n",
         [](TIniFile& i) {
             i.WriteString("A", "x", "a much longer value");
             i.WriteString("B", "z", "3");
             i.WriteString("A", "x", "");
             i.WriteString("A", "w", "4");
             i.WriteString("B", "y", "22");
             i.WriteString("C", "v", "5");
             i.WriteString("B", "u", "6");
         },
         "[A]\nx=\nw=4\n\n[B]\ny=22\nz=3\nu=6\n; end\n[C]\nv=5\n"},
        {"a last line without break, then a new section, then a key before it",
         "[Form]\r\nTop=1",
         [](TIniFile& i) {
             i.WriteInteger("IO", "IO_Comm_Port", 3);
             i.WriteInteger("Form", "Left", 2);
         },
         "[Form]\r\nTop=1\r\nLeft=2\r\n[IO]\r\nIO_Comm_Port=3\r\n"},
        {"a bare CR ends the last line: its value stays when a key follows it",
         "[Form]\r\nTop=1\r",
         [](TIniFile& i) {
             EXPECT_EQ(i.ReadInteger("Form", "Top", 100), 1);
             i.WriteInteger("Form", "Left", 2);
             EXPECT_EQ(i.ReadInteger("Form", "Top", 100), 1);
         },
         "[Form]\r\nTop=1\rLeft=2\r\n"},
        {"a file of bare CRs gets bare CRs",
         "[Form]\rTop=7\r",
         [](TIniFile& i) {
             EXPECT_EQ(i.ReadInteger("Form", "Top", 100), 7);
             i.WriteInteger("Form", "Left", 8);
             i.WriteInteger("Editor", "ChSize", 3);
         },
         "[Form]\rTop=7\rLeft=8\r[Editor]\rChSize=3\r"},
        {"a byte-order mark is read past and kept",
         "\xEF\xBB\xBF[Form]\r\nTop=5\r\n",
         [](TIniFile& i) {
             EXPECT_EQ(i.ReadInteger("Form", "Top", 100), 5);
             EXPECT_EQ(i.ReadSection("Form"), std::vector<std::string>{"Top"});
             i.WriteInteger("Form", "Top", 6);
             i.WriteInteger("Form", "Left", 7);
         },
         "\xEF\xBB\xBF[Form]\r\nTop=6\r\nLeft=7\r\n"},
        {"a head without its bracket, a bracket and an equals sign on later lines",
         "[Form\nTop=1\nnote ] here\n[IO]\nsome text\nIO_Comm_Port=2\n",
         [](TIniFile& i) {
             EXPECT_EQ(i.ReadInteger("Form", "Top", 100), 1);
             EXPECT_EQ(i.ReadSection("Form"), std::vector<std::string>{"Top"});
             EXPECT_EQ(i.ReadInteger("IO", "IO_Comm_Port", 0), 2);
             EXPECT_EQ(i.ReadString("IO", "some text", "none"), "none");
             i.WriteInteger("Form", "Left", 3);
         },
         "[Form\nTop=1\nLeft=3\nnote ] here\n[IO]\nsome text\nIO_Comm_Port=2\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        Put(c.before);
        TIniFile ini(path);
        c.write(ini);
        EXPECT_EQ(Got(), c.after);
    }
}

// A new file gets CR LF line ends. Sections stand in the order of their first write, and keys in
// the order written within them. The empty OpenFile still gets its line, and booleans appear as 1
// or 0.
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
            // Reached only when the write returns normally.
            ADD_FAILURE() << "no exception";
        } catch (const EIniFileException& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + target);
        }
    }
    // A failed write may neither put a file in place of the folder nor create the missing one.
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// Gives the message of the refused write, or an empty string if it went through. Exceptions of
// other types pass on and fail the test.
std::string WriteError(TIniFile& ini, const std::string& section, const std::string& key,
                       const std::string& value) {
    try {
        ini.WriteString(section, key, value);
    } catch (const EIniFileException& e) {
        return e.what();
    }
    return "";
}

TEST_F(IniFileTest, ReadOnlyFileIsRefusedNotReplaced) {
    const std::string before = "[Form]\r\nTop=1\r\n";
    for (const char* value : {"2", "1"}) {
        SCOPED_TRACE(value);
        Put(before);
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        TIniFile ini(path);
        // A write that would leave the text as it is must be refused all the same.
        EXPECT_EQ(WriteError(ini, "Form", "Top", value), "Unable to write to " + path);
        EXPECT_EQ(Got(), before);
        EXPECT_EQ(fs::status(path).permissions(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // The object must still answer from the file: after the refused "2" the value is 1.
        EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 1);
        // Once the right is back, the same object can write; an earlier refusal is not remembered.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(WriteError(ini, "Form", "Top", "3"), "");
        EXPECT_EQ(Got(), "[Form]\r\nTop=3\r\n");
    }
}

TEST_F(IniFileTest, FileOfAnotherUserIsRefused) {
    // Only root can own a file that the unprivileged user may read but not write, so other users
    // skip the test.
    if (geteuid() != 0) GTEST_SKIP() << "needs a file that the test's user may not write";
    Put("[Form]\nTop=1\n");
    // mkdtemp makes the folder for its owner alone. Opened to all, it would let the other user
    // swap the file by a rename, so the refusal has to come from the file's own rights.
    fs::permissions(folder, fs::perms::all);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(AsUnprivileged([this] {
                  TIniFile ini(path);
                  // Reading must work first, which shows that the later refusal concerns writing
                  // and not access to the path.
                  if (ini.ReadInteger("Form", "Top", 100) != 1) return std::string("not read");
                  return WriteError(ini, "Form", "Top", "2");
              }),
              "Unable to write to " + path);
    EXPECT_EQ(Got(), "[Form]\nTop=1\n");
}

TEST_F(IniFileTest, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
    Put("[Form]\nTop=1\nLeft=2\n");
    fs::permissions(path, fs::perms::all);
    // The inode number from before the writes; the same number afterwards means the file was not
    // replaced by a new one.
    const auto inode = fs::status(path).type() == fs::file_type::regular ? [&] {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    }() : 0;
    // Without the write right on the folder no second file can be made there and renamed, so the
    // text has to go into the existing file.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(AsUnprivileged([this] {
                  TIniFile ini(path);
                  std::string failure = WriteError(ini, "Form", "Top", "100");
                  // The shorter value shrinks the file; written in place without a cut, the old
                  // tail would be left behind the new text.
                  if (failure.empty()) failure = WriteError(ini, "Form", "Left", "");
                  if (failure.empty()) failure = WriteError(ini, "Mine", "Key", "x");
                  return failure;
              }),
              "");
    // Gives the rights back so that TearDown can delete the file when the tests do not run as
    // root.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(Got(), "[Form]\nTop=100\nLeft=\n[Mine]\nKey=x\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    // The settings file is the one entry, so no helper file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, ReplacementKeepsTheModeAndTheLink) {
    const std::string real = (folder / "real.LOG").string();
    std::ofstream(real, std::ios::binary) << "[Form]\nTop=1\n";
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target is relative and so counts from the link's own folder, not from the working
    // directory.
    fs::create_symlink("real.LOG", path);
    TIniFile ini(path);
    ini.WriteInteger("Form", "Top", 2);
    // A rename onto the link's path would have turned the link into a plain file; the write has to
    // go to the file it leads to.
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(Got(), "[Form]\nTop=2\n");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link and its target, and no leftover beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(IniFileTest, DanglingLinkCreatesItsTarget) {
    fs::create_directory(folder / "settings");
    // The folder exists but the file does not. The way there also passes through "..", and the
    // second link leads to this one, so the write must follow two links to a name that is still
    // free.
    fs::create_symlink("settings/../settings/Quorvel.LOG", path);
    fs::create_symlink(path, folder / "second link");
    TIniFile ini((folder / "second link").string());
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 100);
    ini.WriteInteger("Form", "Top", 5);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(fs::is_symlink(folder / "second link"));
    // symlink_status does not follow links, so this holds only if a regular file was created at
    // the very end of the chain.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "settings" / "Quorvel.LOG")));
    EXPECT_EQ(Got(), "[Form]\r\nTop=5\r\n");
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 5);
}

TEST_F(IniFileTest, LinkThatLeadsInACircleIsNoFile) {
    // The link points to itself, so opening it fails. Reading treats that as a missing file and
    // gives the default, while writing raises and does not put a file in the link's place.
    fs::create_symlink("Quorvel.LOG", path);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 100);
    EXPECT_EQ(WriteError(ini, "Form", "Top", "1"), "Unable to write to " + path);
}

// The last member is the part of the message that names the culprit; the path goes before it and a
// fixed ending after it.
struct BreakCase {
    std::string section, key, value, why;
};

// Written as it is, the first value would put a second [IO] head before the real one. As the first
// section of a name counts, IO_Comm_Port would then read as 7, not 1. A lone CR is refused as well
// because it also ends a line.
TEST_F(IniFileTest, LineBreakInANameOrValueIsRefused) {
    const std::string before = "[General]\r\nOpenFile=a.hex\r\n[IO]\r\nIO_Comm_Port=1\r\n";
    const BreakCase cases[] = {
        {"General", "OpenFile", "\n[IO]\nIO_Comm_Port=7", "the value of [General] OpenFile"},
        {"General", "OpenFile", "x.hex\r", "the value of [General] OpenFile"},
        {"General", "Open\nFile", "x", "the key name of [General] Open\nFile"},
        {"Gen\reral", "OpenFile", "x", "the section name of [Gen\reral] OpenFile"},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.why);
        Put(before);
        TIniFile ini(path);
        EXPECT_EQ(WriteError(ini, c.section, c.key, c.value),
                  "Unable to write to " + path + ": " + c.why + " holds a line break");
        // The check comes before any writing, so the file stays as it was and the object still
        // reads the old values.
        EXPECT_EQ(Got(), before);
        EXPECT_EQ(ini.ReadInteger("IO", "IO_Comm_Port", 0), 1);
        EXPECT_EQ(ini.ReadString("General", "OpenFile", ""), "a.hex");
    }
}

TEST_F(IniFileTest, FileChangedBehindItsBackIsReadAgain) {
    Put("[Form]\nTop=1\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 1);
    // Another program replaces the file, as editors do, with text of the same length.
    const std::string other = (folder / "other").string();
    // With the length unchanged, the size alone cannot give the change away.
    std::ofstream(other, std::ios::binary) << "[Form]\nTop=2\n";
    fs::rename(other, path);
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 2);
    Put("[Form]\nTop=3\nLeft=4\n; mine\n");
    // No read comes between the outside change and this write. The class has to load the text
    // again before it edits, or Left and the comment would be lost.
    ini.WriteInteger("Form", "Top", 5);
    EXPECT_EQ(Got(), "[Form]\nTop=5\nLeft=4\n; mine\n");
    fs::remove(path);
    EXPECT_EQ(ini.ReadInteger("Form", "Top", 100), 100);
    // Starts from nothing: the text from before the removal must not come back, and the new file
    // has CR LF although the old one used LF.
    ini.WriteInteger("Form", "Top", 6);
    EXPECT_EQ(Got(), "[Form]\r\nTop=6\r\n");
}

}  // namespace
