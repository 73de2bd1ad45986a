#include "WindowTest.h"

#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

#include <filesystem>
#include <fstream>

namespace {

using ShellTest = WindowTest;

// Each of `lines` begins a line of the text, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    const std::string file = "\n" + text;
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = file.find("\n" + line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing after offset " << at << " in\n" << text;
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
    Form1->SetHeight(400);
    Form1->Close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_FALSE(TargetPort.IsOpen());

    const std::string file = ReadSettingsFile();
    ExpectInOrder(file, {"[Ports]", "[Mine]", "kept=yes", "[IO]", "IO_Comm_ahead=-5", "IO_Comm_Reset=16",
                         "IO_NoInputErr=1", "IO_Comm_Port=1", "IO_Comm_Baud=0", "IO_Comm_Prog_Baud=0",
                         "IO_Comm_DTR=1", "IO_Comm_RTS=0", "IO_Comm_Reset_T=40", "IO_Comm_wloop=40",
                         "[General]", "OpenFile=C:\\my files\\blink led.hex", "Quitconfimation=1",
                         "[Form]", "Top=", "Left=", "Width=600", "Height=400", "[Editor]", "ChSize=2",
                         "[Processor]", "Processor_typ=1"});
}

TEST_F(ShellTest, FirstCloseWritesTheSectionsInTheirOrder) {
    // A file with nothing but the port mapping: every section is new.
    CreateWindows();
    Form1->Settings.Quitconfimation = false;
    Form1->Close();
    EXPECT_TRUE(boxes.empty());
    ExpectInOrder(ReadSettingsFile(),
                  {"[Form]", "Top=", "Left=", "Width=520", "Height=382", "[General]", "Quitconfimation=0",
                   "OpenFile=", "[Editor]", "ChSize=2", "[IO]", "IO_Comm_Port=1", "IO_Comm_Baud=0",
                   "IO_Comm_Prog_Baud=0", "IO_Comm_Reset=0", "IO_Comm_DTR=1", "IO_Comm_RTS=0",
                   "IO_Comm_Reset_T=40", "IO_Comm_wloop=40", "IO_Comm_ahead=20", "IO_NoInputErr=0",
                   "IO_Fast_Transfer=0", "[Processor]", "Processor_typ=1", "[Input]", "LineEnd=0", "Echo=0"});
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
    EXPECT_EQ(Form1->Memo1->FontPoints(), 10);
    Form1->Close();
    EXPECT_NE(ReadSettingsFile().find("ChSize=99"), std::string::npos);
}

TEST_F(ShellTest, FontSizeComesFromTheTable) {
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
        {"OnScreen", "Left=50\nTop=40\nWidth=600\nHeight=400\n", 50, 40, 600, 400},
        {"FirstStart", "", -1, -1, 520, 382},
        {"OffEveryScreen", "Left=-5000\nTop=40\nWidth=600\nHeight=400\n", -1, -1, 600, 400},
        {"TooSmall", "Left=50\nTop=40\nWidth=100\nHeight=100\n", 50, 40, 520, 382},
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
