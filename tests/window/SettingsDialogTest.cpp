// The settings dialog through the toolbar's "Settings" button, with the test's pty
// as the port: what each way of ending the dialog leaves in the settings, the port
// and the link.
#include "WindowTest.h"

#include "platform/Testing.h"
#include "serial/CommPort.h"
#include "serial/PortDevices.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"

#include <array>
#include <filesystem>

namespace {

using L = std::vector<std::string>;

// The fixture drives the modal dialog from inside the idle handler, because the click that opens
// it does not return until it has closed. A test puts its clicks, typing and readings into the
// step given to RunDialog, and checks the settings, the port and the link afterwards. SetLinkBusy
// and ExpectLinkReset are used as a pair around such a run.
class SettingsDialogTest : public WindowTest {
protected:
    // Clicks "Settings". Once the dialog is up and has the focus, `step` runs at every
    // idle call, as a person acting on it, until it returns true; a dialog still open
    // after a few seconds is cancelled, so that a fault cannot hang the suite.
    void RunDialog(const std::function<bool()>& step) {
        // The handler that was installed is kept and still called first at each idle call, so the
        // main window goes on with its own work under the dialog. Replacing it outright would stop
        // the terminal for as long as the dialog is open.
        const TIdleEvent poll = Application->OnIdle;
        bool finished = false;
        const std::uint32_t start = GetTickMs();
        // The handler refers to locals of this function. That holds because the click below runs
        // the whole dialog, and the old handler is put back before those locals go away.
        Application->OnIdle = [&](TObject* sender, bool& done) {
            poll(sender, done);
            if (!Form2->Visible()) return;
            // The time counts from before the click. A cancel forced here before the step has
            // returned true leaves `finished` false, so the run fails at the expectation below
            // instead of hanging.
            if (GetTickMs() - start > 5000) Form2->SetModalResult(mrCancel);
            else if (!finished && Form2->Active()) finished = step();
        };
        Form1->ToolButton5->Click();
        Application->OnIdle = poll;
        EXPECT_TRUE(finished) << "the dialog closed before the person was done";
        EXPECT_FALSE(Form2->Visible());
    }
    // The same, as one action.
    void RunDialog(const std::function<void()>& act, int) {
        // The unnamed int only picks this overload. A std::function<void()> also accepts a
        // callable that returns bool, so without the extra argument a lambda with a bool result
        // would fit both overloads and the call would be ambiguous. Returning true makes the
        // action run once.
        RunDialog([&] {
            act();
            return true;
        });
    }

    // Each byte is sent as one character, so the text has to be ASCII. The cast keeps a byte above
    // 0x7F from becoming negative where char is signed.
    void Type(TForm& form, const std::string& text) {
        for (char c : text) TypeChar(form, static_cast<unsigned char>(c));
    }
    // Waiting for the greeting, with a download armed and the target counted as
    // connected: everything the dialog must reset.
    void SetLinkBusy() {
        // Each of the three values is the opposite of what ExpectLinkReset looks for, so that
        // check can only pass if something has reset them in between.
        Form1->session.Unit1.WaitMode = wmWaiting;
        Form1->session.Unit1.TargetConnected = true;
        Form1->session.Unit1.ProgramOnContact = true;
    }
    void ExpectLinkReset() {
        EXPECT_EQ(Form1->session.Unit1.WaitMode, wmTerminal);
        EXPECT_FALSE(Form1->session.Unit1.TargetConnected);
        EXPECT_FALSE(Form1->session.Unit1.ProgramOnContact);
    }
};

// Turns a table of names or of numbers into the strings a combo box would show. The choice must be
// made with `if constexpr`: std::to_string does not compile for a string entry, so the branch that
// does not apply has to be dropped for each table type.
template <class Table> L Texts(const Table& table) {
    L texts;
    for (const auto& entry : table) {
        if constexpr (std::is_convertible_v<decltype(entry), std::string>) texts.emplace_back(entry);
        else texts.push_back(std::to_string(entry));
    }
    return texts;
}

L Items(const TComboBox& box) {
    L items;
    for (int i = 0; i < box.Items->Count(); ++i) items.push_back(box.Items->Strings(i));
    return items;
}

// The settings store positions in these lists, not the texts, so content and order must both agree
// with the tables. If one list had an extra entry, the index saved from the dialog would select
// another port, speed or font size. Both speed lists come from the same table.
TEST_F(SettingsDialogTest, ListsAreTheTablesThatPortAndMemoUse) {
    CreateWindows();
    EXPECT_EQ(Items(*Form2->ComboBoxPort), Texts(PortNames));
    EXPECT_EQ(Items(*Form2->ComboBoxBaud), Texts(PortRates));
    EXPECT_EQ(Items(*Form2->ComboBoxProgBaud), Texts(PortRates));
    EXPECT_EQ(Items(*Form2->ComboBoxSize), Texts(FontSizes));
    EXPECT_EQ(Form2->Caption(), "Settings");
    EXPECT_EQ(Form2->Width(), 379);
    EXPECT_EQ(Form2->Height(), 284);
    EXPECT_EQ(Form2->DefaultButton(), Form2->BitBtn1);
    EXPECT_EQ(Form2->CancelButton(), Form2->BitBtn2);
    EXPECT_EQ(Form2->BitBtn1->Caption(), "OK");
    EXPECT_EQ(Form2->BitBtn2->Caption(), "Cancel");
}

TEST_F(SettingsDialogTest, EveryWayOfCancellingStillReopensThePortAndResetsTheLink) {
    const struct {
        const char* name;
        std::function<void()> cancel;
    } ways[] = {
        {"Esc", [] { TypeChar(*Form2, U'\x1b'); }},
        {"CancelButton", [] { Form2->BitBtn2->Click(); }},
        {"EnterOnTheFocusedCancelButton",
         [] {
             // OK is the default button, yet Enter must go to the button that has the focus. Were
             // the default button to win here, the result would be mrOk and the changed values
             // would be stored.
             Form2->BitBtn2->SetFocus();
             TypeChar(*Form2, U'\r');
         }},
    };
    CreateWindows();
    WaitForWaiting();
    // A copy taken once, before the first round, so all the rounds are compared with the same
    // starting values and a change that leaked in one round still shows in the next.
    const TSettings before = Form1->Settings;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Needed in every round, since the round before has left the link reset.
        SetLinkBusy();
        // Closed, so that only the dialog's reopening can open it again.
        TargetPort.Close();
        RunDialog(
            [&] {
                // The values differ from the ones in force: the size index starts at 2 and the
                // speed index at 0. Had Cancel stored them, the comparisons below would see 9 and
                // 5.
                Form2->CheckBox1->SetChecked(false);
                Form2->ComboBoxSize->SetItemIndex(9);
                Form2->ComboBoxBaud->SetItemIndex(5);
                way.cancel();
            },
            0);
        EXPECT_EQ(Form2->ModalResult(), mrCancel);
        EXPECT_EQ(Form1->Settings.Quitconfimation, before.Quitconfimation);
        EXPECT_EQ(Form1->Settings.ChSize, before.ChSize);
        EXPECT_EQ(Form1->Settings.IO_Comm_Port, before.IO_Comm_Port);
        EXPECT_EQ(Form1->Settings.IO_Comm_Baud, before.IO_Comm_Baud);
        EXPECT_EQ(Form1->Settings.IO_Comm_Prog_Baud, before.IO_Comm_Prog_Baud);
        EXPECT_TRUE(TargetPort.IsOpen());
        // 1200 baud belongs to speed index 0. The pty is asked, not the settings, to show that the
        // speed picked and then cancelled did not reach the line either.
        EXPECT_EQ(pty.SlaveBaudRate(), 1200);
        ExpectLinkReset();
    }
    EXPECT_TRUE(boxes.empty());
}

// The close box as the only dialog of its windows: the offscreen platform does not
// take the focus back from a window closed by a bare close event, as a window
// system would.
TEST_F(SettingsDialogTest, TheCloseBoxCancels) {
    CreateWindows();
    WaitForWaiting();
    SetLinkBusy();
    RunDialog(
        [] {
            // A change is pending when the close request arrives, so the size index staying at 2
            // shows that the close box discards it as Cancel does.
            Form2->ComboBoxSize->SetItemIndex(9);
            PostCloseRequest(*Form2);
        },
        0);
    EXPECT_EQ(Form2->ModalResult(), mrCancel);
    EXPECT_EQ(Form1->Settings.ChSize, 2);
    EXPECT_TRUE(TargetPort.IsOpen());
    ExpectLinkReset();
}

TEST_F(SettingsDialogTest, OkWithOnlyTheFontSizeChangedKeepsTheFontUntilTheNextStart) {
    CreateWindows();
    WaitForWaiting();
    SetLinkBusy();
    RunDialog(
        [] {
            Form2->ComboBoxSize->SetItemIndex(6);
            TypeChar(*Form2, U'\r');
        },
        0);
    EXPECT_EQ(Form2->ModalResult(), mrOk);
    EXPECT_EQ(Form1->Settings.ChSize, 6);
    // The setting already holds index 6, but the memo still has the 10 points of index 2. The new
    // size of 16 points is seen only after the windows are created again below.
    EXPECT_EQ(Form1->Memo1->FontPoints(), 10);
    EXPECT_EQ(Form1->Settings.IO_Comm_Port, 1);
    EXPECT_EQ(Form1->Settings.IO_Comm_Baud, 0);
    EXPECT_TRUE(TargetPort.IsOpen());
    EXPECT_EQ(pty.SlaveBaudRate(), 1200);
    ExpectLinkReset();
    // Checked before the close that follows, because with the quit confirmation on that close adds
    // a question of its own to the boxes.
    EXPECT_TRUE(boxes.empty());

    Form1->Close();
    EXPECT_NE(ReadSettingsFile().find("ChSize=6"), std::string::npos);
    // Destroying and creating the windows stands for the next start of the program: the new main
    // window takes its font from the file that the close has just written.
    DestroyWindows();
    CreateWindows();
    EXPECT_EQ(Form1->Memo1->FontPoints(), 16);
}

TEST_F(SettingsDialogTest, QuitConfirmationTurnedOffAsksNothingAtTheNextQuit) {
    CreateWindows();
    RunDialog(
        [] {
            Form2->CheckBox1->SetChecked(false);
            Form2->BitBtn1->Click();
        },
        0);
    // OK has put the value into the main window's settings at once; the close below acts on it
    // there and then writes it to the file.
    EXPECT_FALSE(Form1->Settings.Quitconfimation);
    Form1->Close();
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(ReadSettingsFile().find("Quitconfimation=0"), std::string::npos);
}

// The check boxes of the serial page below the speeds.
TEST_F(SettingsDialogTest, TheFastTransferAndTheTraceAreOffUntilChosenAndThenKept) {
    struct Case {
        const char* key;
        TCheckBox* TForm2::*box;
        bool TSettings::*setting;
    };
    const Case cases[] = {
        {"IO_Fast_Transfer", &TForm2::CheckBoxFast, &TSettings::IO_Fast_Transfer},
        {"IO_Wire_Trace", &TForm2::CheckBoxTrace, &TSettings::IO_Wire_Trace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        WriteSettings("", pty.SlavePath());
        CreateWindows();
        RunDialog(
            [&c] {
                EXPECT_FALSE((Form2->*c.box)->Checked());
                (Form2->*c.box)->SetChecked(true);
                Form2->BitBtn1->Click();
            },
            0);
        EXPECT_TRUE(Form1->Settings.*c.setting);
        // The trace begins with the OK, and the status line says so.
        const std::string traceFile = folder + "/quorvel-trace.txt";
        const bool trace = c.setting == &TSettings::IO_Wire_Trace;
        EXPECT_EQ(RunUntil([&] { return Form1->StatusLine->Caption().find(" | trace in " + traceFile) != std::string::npos; },
                           trace ? 2000 : 200),
                  trace)
            << Form1->StatusLine->Caption();
        EXPECT_EQ(std::filesystem::exists(traceFile), trace);
        Form1->Close();
        EXPECT_NE(ReadSettingsFile().find(std::string(c.key) + "=1"), std::string::npos);
        DestroyWindows();
        CreateWindows();
        EXPECT_TRUE(Form1->Settings.*c.setting);
        DestroyWindows();
    }
}

TEST_F(SettingsDialogTest, APortThatDoesNotExistIsReportedAndCom1IsChosenNextTime) {
    // Neither COM1 nor COM5 reaches a device of this machine.
    WriteSettings("COM1=" + folder + "/one\nCOM5=" + folder + "/five\n", pty.SlavePath());
    CreateWindows();
    WaitForWaiting();
    RunDialog(
        [] {
            // List positions count from zero, so 4 is COM5. The start was on position 1, COM2,
            // which is mapped to the pty; after the failed open the stored port becomes position
            // 0, COM1.
            Form2->ComboBoxPort->SetItemIndex(4);
            Form2->BitBtn1->Click();
        },
        0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "COM ERROR  ");
    EXPECT_EQ(boxes[0].flags, MB_OK);
    // Only the first line is compared whole. The heading is then looked for as a line of its own,
    // and what the system says beneath it is left unchecked, as its wording is not the program's.
    EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), "Can't open COM5");
    EXPECT_NE(boxes[0].text.find(std::string("\n") + SystemErrorHeading + "\n"), std::string::npos);
    EXPECT_EQ(Form1->Settings.IO_Comm_Port, 0);
    // The port keeps the name that failed, and the silent second try failed too.
    EXPECT_EQ(TargetPort.GetPortName(), "COM5");
    EXPECT_FALSE(TargetPort.IsOpen());
    // The status line says so, and which port the next start takes.
    EXPECT_TRUE(RunUntil([this] {
        return Form1->StatusLine->Caption() ==
               "COM5 1200 baud | closed | next start on COM1 | device " + folder + "/five";
    })) << Form1->StatusLine->Caption();
    ExpectLinkReset();

    // Starts at a value that is no list position, so a step that never ran cannot pass for the
    // expected 0.
    int shown = -1;
    RunDialog(
        [&] {
            shown = Form2->ComboBoxPort->ItemIndex();
            TypeChar(*Form2, U'\x1b');
        },
        0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(boxes.size(), 1u) << "an unchanged port that does not open is not reported";
}

TEST_F(SettingsDialogTest, TheSamePortAtAnotherSpeedReopensAtThatSpeed) {
    CreateWindows();
    WaitForWaiting();
    RunDialog(
        [] {
            // Position 7 in the table of speeds is 115200, which the pty must report as the line's
            // real speed and the port as its own.
            Form2->ComboBoxBaud->SetItemIndex(7);
            Form2->ComboBoxProgBaud->SetItemIndex(1);
            TypeChar(*Form2, U'\r');
        },
        0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->Settings.IO_Comm_Baud, 7);
    EXPECT_EQ(Form1->Settings.IO_Comm_Prog_Baud, 1) << "a programming speed below the default one";
    EXPECT_TRUE(TargetPort.IsOpen());
    EXPECT_EQ(pty.SlaveBaudRate(), 115200);
    EXPECT_EQ(TargetPort.GetBaudRate(), 115200);
}

TEST_F(SettingsDialogTest, SerialPortPageFirstThenThePageLastChosen) {
    CreateWindows();
    int first = -1, second = -1;
    RunDialog(
        [&] {
            // The first run finds page 1, switches to page 0 and cancels. The second run must find
            // page 0: the page is remembered by the dialog itself and is not among the things that
            // Cancel takes back.
            first = Form2->PageControl1->ActivePageIndex();
            Form2->PageControl1->SetActivePageIndex(0);
            TypeChar(*Form2, U'\x1b');
        },
        0);
    RunDialog(
        [&] {
            second = Form2->PageControl1->ActivePageIndex();
            TypeChar(*Form2, U'\x1b');
        },
        0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(SettingsDialogTest, TheTerminalGoesOnWhileTheDialogIsOpen) {
    CreateWindows();
    WaitForWaiting();
    Form1->Button4->Click();  // "Stop waiting": received bytes show
    bool sent = false;
    // This step takes several idle calls, hence the overload that returns bool. The first call
    // sends the bytes and returns false; later calls find the window's own idle work already done,
    // and return false until the text is the memo's last line.
    RunDialog([&] {
        if (!sent) {
            pty.Write("hello");
            sent = true;
            return false;
        }
        if (Form1->Memo1->Lines->Strings(Form1->Memo1->Lines->Count() - 1) != "hello") return false;
        TypeChar(*Form2, U'\x1b');
        return true;
    });
}

TEST_F(SettingsDialogTest, ThePageShowsTheDeviceOfTheChosenNameAndTakesATypedPath) {
    const std::string five = folder + "/five";
    const std::string typed = folder + "/typed-by-hand";
    WriteSettings("COM1=" + folder + "/one\nCOM5=" + five + "\n", pty.SlavePath());
    CreateWindows();
    WaitForWaiting();
    // What the page shows is copied while the dialog is open and compared once it has closed.
    struct Seen {
        std::string device, state;
        L items;
    } atStart, forCom5, forTyped;
    RunDialog(
        [&] {
            atStart = {Form2->ComboBoxDevice->Text(), Form2->LabelDeviceState->Caption(),
                       Items(*Form2->ComboBoxDevice)};
            // Choosing a name by typing it, as on the keyboard.
            Form2->ComboBoxPort->SetFocus();
            Type(*Form2, "COM5");
            forCom5 = {Form2->ComboBoxDevice->Text(), Form2->LabelDeviceState->Caption(), {}};
            Form2->ComboBoxDevice->SetFocus();
            // Emptied first, so that the typed path replaces the old one instead of being added to
            // its end.
            Form2->ComboBoxDevice->SetText("");
            Type(*Form2, typed);
            forTyped = {Form2->ComboBoxDevice->Text(), Form2->LabelDeviceState->Caption(), {}};
            TypeChar(*Form2, U'\r');
        },
        0);
    EXPECT_EQ(atStart.device, pty.SlavePath());
    EXPECT_EQ(atStart.state, "Present");
    // The devices that the settings name and that are there can be picked.
    EXPECT_NE(std::find(atStart.items.begin(), atStart.items.end(), pty.SlavePath()), atStart.items.end());
    // COM5 is named in the settings, but nothing exists at its path, so it is not offered for
    // picking.
    EXPECT_EQ(std::find(atStart.items.begin(), atStart.items.end(), five), atStart.items.end());
    EXPECT_EQ(forCom5.device, five);
    EXPECT_EQ(forCom5.state, "Not present");
    EXPECT_EQ(forTyped.device, typed);
    EXPECT_EQ(forTyped.state, "Not present");

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), "Can't open COM5");
    EXPECT_EQ(Form1->Settings.IO_Comm_Port, 0);
    // The typed device stays with COM5 although the port did not open and COM1 was stored for the
    // next start. The mapping of COM2, which was not touched, must survive as well.
    EXPECT_EQ(PortDevice("COM5"), typed);
    EXPECT_EQ(PortDevice("COM2"), pty.SlavePath());
    Form1->Close();
    const std::string file = ReadSettingsFile();
    // The line end is part of the search, so the whole path has to match and not only its
    // beginning.
    EXPECT_NE(file.find("COM5=" + typed + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find("COM2=" + pty.SlavePath() + "\n"), std::string::npos) << file;
}

// Another device behind the same name is a new port as much as another name is: it
// is tried at once, and reported when it does not open.
TEST_F(SettingsDialogTest, AnotherDeviceForTheSameNameIsANewPort) {
    const std::string typed = folder + "/typed-by-hand";
    CreateWindows();
    WaitForWaiting();
    RunDialog(
        [&] {
            Form2->ComboBoxDevice->SetFocus();
            Form2->ComboBoxDevice->SetText("");
            Type(*Form2, typed);
            TypeChar(*Form2, U'\r');
        },
        0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "COM ERROR  ");
    EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), "Can't open COM2");
    // The name was COM2 before and after, yet the failure has the same effect as with a newly
    // chosen name: the stored port falls back to position 0, while the typed path stays mapped to
    // COM2.
    EXPECT_EQ(Form1->Settings.IO_Comm_Port, 0);
    EXPECT_EQ(PortDevice("COM2"), typed);
    EXPECT_FALSE(TargetPort.IsOpen());
}

TEST_F(SettingsDialogTest, ADeviceChoiceThatIsCancelledIsForgotten) {
    CreateWindows();
    WaitForWaiting();
    std::string chosen;
    RunDialog(
        [&] {
            Form2->ComboBoxDevice->SetFocus();
            // The text is not emptied here, so the typing lands behind the path already shown.
            Type(*Form2, "-not-this");
            chosen = Form2->ComboBoxDevice->Text();
            TypeChar(*Form2, U'\x1b');
        },
        0);
    // Proves that the edit really was in the box before Esc; without it the unchanged mapping
    // below would say little.
    EXPECT_EQ(chosen, pty.SlavePath() + "-not-this");
    EXPECT_EQ(PortDevice("COM2"), pty.SlavePath());
    EXPECT_TRUE(TargetPort.IsOpen());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsDialogTest, ASpeedIndexThatNamesNoItemLeavesTheProgramRunning) {
    WriteSettings("[IO]\nIO_Comm_Baud=42\n", pty.SlavePath());
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    RunDialog([] { TypeChar(*Form2, U'\x1b'); }, 0);
    EXPECT_TRUE(boxes.empty());
    // The value read from the file is neither clamped nor replaced by what the list shows, even
    // after the dialog has been opened and cancelled with it.
    EXPECT_EQ(Form1->Settings.IO_Comm_Baud, 42);
    EXPECT_TRUE(TargetPort.IsOpen());
    ExpectLinkReset();
}

// Every opening lays the serial page out as the first did: each control where it
// was, shown, and inside the page and the dialog.
TEST_F(SettingsDialogTest, EveryOpeningLaysThePagesOutAsTheFirst) {
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    const std::vector<std::pair<const char*, TControl*>> controls{
        {"page", Form2->TabSheetSerial},        {"Com Port", Form2->LabelPort},
        {"port list", Form2->ComboBoxPort},     {"Default Speed", Form2->LabelBaud},
        {"speed list", Form2->ComboBoxBaud},    {"Programming Speed", Form2->LabelProgBaud},
        {"programming list", Form2->ComboBoxProgBaud}, {"Fast transfer", Form2->CheckBoxFast},
        {"Device", Form2->LabelDevice},         {"device list", Form2->ComboBoxDevice},
        {"OK", Form2->BitBtn1},                 {"Cancel", Form2->BitBtn2}};
    using Places = std::vector<std::array<int, 4>>;
    const auto placesNow = [&] {
        Places places;
        const TPoint origin = Form2->ScreenOrigin();
        const TPoint page = Form2->TabSheetSerial->ScreenOrigin();
        for (const auto& [name, c] : controls) {
            SCOPED_TRACE(name);
            const TPoint at = c->ScreenOrigin();
            places.push_back({at.x - origin.x, at.y - origin.y, c->Width(), c->Height()});
            const bool onPage = c != Form2->TabSheetSerial && c != Form2->BitBtn1 && c != Form2->BitBtn2;
            if (onPage && !PortNamesHaveDevices() && (c == Form2->LabelDevice || c == Form2->ComboBoxDevice))
                continue;
            EXPECT_TRUE(c->Visible());
            if (onPage) {
                EXPECT_GE(at.y, page.y);
                EXPECT_LE(at.y + c->Height(), page.y + Form2->TabSheetSerial->Height());
                EXPECT_LE(at.x + c->Width(), page.x + Form2->TabSheetSerial->Width());
            }
            EXPECT_LE(at.y - origin.y + c->Height(), Form2->ClientHeight());
        }
        return places;
    };
    std::vector<Places> openings;
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        RunDialog([&] {
            openings.push_back(placesNow());
            TypeChar(*Form2, U'\x1b');
        }, 0);
    }
    ASSERT_EQ(openings.size(), 3u);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(controls[i].first);
        EXPECT_EQ(openings[1][i], openings[0][i]);
        EXPECT_EQ(openings[2][i], openings[0][i]);
    }
}

}  // namespace
