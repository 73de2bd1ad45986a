#include "WindowTest.h"

#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using ShellTest = WindowTest;

// Each of `lines` begins a line of the text, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    // The added line break lets the first line be found like the others. Only the beginning of a
    // line has to match, so "Top=" stands for a key with whatever value it has.
    const std::string file = "\n" + text;
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = file.find("\n" + line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing after offset " << at << " in\n" << text;
        // This is the last character of the match, just before the next line break, so a line that
        // follows directly is still found. With "[IO]" found at 0 the search goes on at 4, and the
        // break at 5 is seen.
        at = found + line.size();
    }
}

TEST_F(ShellTest, QuitAnsweredNoKeepsWindowPortAndFile) {
    CreateWindows();
    WaitForWaiting();
    const std::string before = ReadSettingsFile();
    answer = IDNO;
    Form1->Close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do You want to quit ?");
    EXPECT_EQ(boxes[0].caption, "Quiting?");
    EXPECT_EQ(boxes[0].flags, MB_YESNO);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_TRUE(TargetPort.IsOpen());
    // The file must be the same to the byte: answering No comes before anything is saved.
    EXPECT_EQ(ReadSettingsFile(), before);
}

TEST_F(ShellTest, QuitAnsweredYesSavesEveryKeyInOrderAndClosesThePort) {
    WriteSettings("[Mine]\nkept=yes\n[IO]\nIO_Comm_ahead=-5\nIO_Comm_Reset=0x10\nIO_NoInputErr=2\n"
                  "[General]\nOpenFile=C:\\my files\\blink led.hex\n",
                  pty.SlavePath());
    CreateWindows();
    WaitForWaiting();
    EXPECT_EQ(Form1->Label1->Caption(), "C:\\my files\\blink led.hex");
    Form1->SetWidth(600);
    Form1->SetHeight(430);
    Form1->Close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(TargetPort.IsOpen());

    const std::string file = ReadSettingsFile();
    ExpectInOrder(file, {"[Ports]", "[Mine]", "kept=yes", "[IO]", "IO_Comm_ahead=-5", "IO_Comm_Reset=16",
                         "IO_NoInputErr=1", "IO_Comm_Port=1", "IO_Comm_Baud=0", "IO_Comm_Prog_Baud=0",
                         "IO_Comm_DTR=1", "IO_Comm_RTS=0", "IO_Comm_Reset_T=40", "IO_Comm_wloop=40",
                         "[General]", "OpenFile=C:\\my files\\blink led.hex", "Quitconfimation=1",
                         "[Form]", "Top=", "Left=", "Width=600", "Height=430", "[Editor]", "ChSize=2",
                         "[Processor]", "Processor_typ=1"});
}

// The file's sections after the port mapping, each as its head and its lines, the
// window's place without its values.
std::vector<std::string> SectionsAfterPorts(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(file);
    bool ports = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') ports = line == "[Ports]";
        if (ports || line.empty()) continue;
        for (const char* place : {"Top=", "Left="})
            if (line.rfind(place, 0) == 0) line = place;
        lines.push_back(line);
    }
    return lines;
}

struct CloseCase {
    const char* name;
    std::string before;  // the file's own sections, after the port mapping
    std::function<void(TSettings&)> change;
    std::vector<std::string> after;
};

// The keys the file has always held are written at every close, in their order;
// ours only once they differ from their default or were in the file, always after
// those keys in a section both share, and in sections after theirs.
TEST_F(ShellTest, CloseWritesTheClassicKeysAndOnlyTheOwnKeysThatMatter) {
    const std::vector<std::string> form{"[Form]", "Top=", "Left=", "Width=520", "Height=414"};
    const std::vector<std::string> general{"[General]", "Quitconfimation=0", "OpenFile=", "[Editor]", "ChSize=2"};
    const std::vector<std::string> io{"[IO]", "IO_Comm_Port=1", "IO_Comm_Baud=0", "IO_Comm_Prog_Baud=0",
                                      "IO_Comm_Reset=0", "IO_Comm_DTR=1", "IO_Comm_RTS=0", "IO_Comm_Reset_T=40",
                                      "IO_Comm_wloop=40", "IO_Comm_ahead=20", "IO_NoInputErr=0"};
    const std::vector<std::string> processor{"[Processor]", "Processor_typ=1"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const CloseCase cases[] = {
        {"a first close, nothing of ours touched", "", [](TSettings&) {},
         join({form, general, io, processor})},
        {"ours changed: after the classic keys of their section, their own section last", "",
         [](TSettings& s) {
             s.IO_Fast_Transfer = true;
             s.Echo = true;
         },
         join({form, general, io, {"IO_Fast_Transfer=1"}, processor, {"[Input]", "Echo=1"}})},
        {"ours in the file at their default stay there",
         "[Form]\nTop=1\nLeft=2\nWidth=3\nHeight=4\n[General]\n[Editor]\n[IO]\n[Processor]\n[Input]\nLineEnd=0\n",
         [](TSettings&) {}, join({form, general, io, processor, {"[Input]", "LineEnd=0"}})},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.before, pty.SlavePath());
        CreateWindows();
        Form1->Settings.Quitconfimation = false;
        c.change(Form1->Settings);
        Form1->Close();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(SectionsAfterPorts(ReadSettingsFile()), c.after) << ReadSettingsFile();
        DestroyWindows();
    }
}

TEST_F(ShellTest, QuitConfirmationOffClosesWithoutAsking) {
    WriteSettings("[General]\nQuitconfimation=0\n", pty.SlavePath());
    CreateWindows();
    EXPECT_FALSE(Form1->Settings.Quitconfimation);
    Form1->Close();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Form1->Visible());
    EXPECT_NE(ReadSettingsFile().find("Quitconfimation=0"), std::string::npos);
}

TEST_F(ShellTest, FontSizeOutsideTheTableIsKeptButNotUsed) {
    WriteSettings("[Editor]\nChSize=99\n[General]\nQuitconfimation=0\n", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->Settings.ChSize, 99);
    // Index 99 has no entry in the table, so the memo gets 10 points, while the close still writes
    // 99 back.
    EXPECT_EQ(Form1->Memo1->FontPoints(), 10);
    Form1->Close();
    EXPECT_NE(ReadSettingsFile().find("ChSize=99"), std::string::npos);
}

TEST_F(ShellTest, FontSizeComesFromTheTable) {
    // The dollar sign marks a hexadecimal number: $B is index 11, which is 28 points.
    WriteSettings("[Editor]\nChSize=$B\n", pty.SlavePath());
    CreateWindows();
    EXPECT_EQ(Form1->Memo1->FontPoints(), 28);
}

TEST_F(ShellTest, AppendMemoLineAddsTheLineAndAnEmptyOneWithTheCaretBeforeTheEnd) {
    CreateWindows();
    Form1->Memo1->Lines->Clear();
    Form1->AppendMemoLine("Transfer OK");
    EXPECT_EQ(MemoLines(), (std::vector<std::string>{"Transfer OK", ""}));
    EXPECT_EQ(Form1->Memo1->SelStart(), Form1->Memo1->Lines->TextLength() - 1);
}

}  // namespace

namespace {

// One start of the program: `form` is the body of the [Form] section, the numbers are the place
// expected from it.
struct PlaceCase {
    const char* name;
    const char* form;
    int left, top, width, height;  // -1: centred on the screen
};

// A settings file left beside an installed program is said once, after the start's
// own "Wait for pic..." (which clears the text area), with where the settings now
// live; on a port that does not open, at the first idle call. It is never read.
TEST_F(ShellTest, AFileLeftBesideAnInstalledProgramIsSaidOnceAtTheStart) {
    const std::string left = folder + "/bin/quorvel.LOG";
    std::filesystem::create_directories(folder + "/bin");
    std::ofstream(left) << "[General]\nQuitconfimation=0\n";
    const std::string said = "The settings file beside the program, " + left +
                             ", is not read: an installed Quorvel keeps its settings in " + SettingsPath() + ".";
    for (const bool portOpens : {true, false}) {
        SCOPED_TRACE(portOpens ? "the port opens" : "the port does not open");
        WriteSettings("", portOpens ? pty.SlavePath() : folder + "/no-such-device");
        TargetPort.Close();
        app = std::make_unique<TQuorvelApp>(SettingsPath(), left);
        Form1->Show();
        ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
        if (portOpens) WaitForWaiting();
        RunFor(50);
        const std::vector<std::string> lines = MemoLines();
        const std::vector<std::string> expected =
            portOpens ? std::vector<std::string>{"Wait for pic...", "", said, ""}
                      : std::vector<std::string>{"", said, ""};
        EXPECT_EQ(lines, expected);
        EXPECT_TRUE(Form1->session.Settings.Quitconfimation);
        DestroyWindows();
    }
}

using PlacementTest = WindowTest;

TEST_F(PlacementTest, StoredPlaceIsRestoredWhenItLiesOnAScreen) {
    const PlaceCase cases[] = {
        {"OnScreen", "Left=50\nTop=40\nWidth=600\nHeight=430\n", 50, 40, 600, 430},
        {"FirstStart", "", -1, -1, 520, 414},
        {"OffEveryScreen", "Left=-5000\nTop=40\nWidth=600\nHeight=430\n", -1, -1, 600, 430},
        {"TooSmall", "Left=50\nTop=40\nWidth=100\nHeight=100\n", 50, 40, 520, 414},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(std::string("[Form]\n") + c.form, pty.SlavePath());
        CreateWindows();
        EXPECT_EQ(Form1->Width(), c.width);
        EXPECT_EQ(Form1->Height(), c.height);
        if (c.left >= 0) {
            EXPECT_EQ(Form1->Left(), c.left);
            EXPECT_EQ(Form1->Top(), c.top);
        } else {
            // Centred: as far from the left edge of the screen as from the right.
            EXPECT_GE(Form1->Left(), 0);
            EXPECT_NEAR(Form1->Left() * 2 + Form1->Width(), ScreenWidth(), 2);
        }
        DestroyWindows();
    }
}

}  // namespace
