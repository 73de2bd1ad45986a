// The main window against what a settings file or a file dialog may hand it: a
// window place at the ends of the int range or off every screen, a size larger
// than the screen, and a HEX file whose path holds a line break.
#include "WindowTest.h"

#include "platform/Controls.h"
#include "app/shell/Unit1.h"

#include <climits>
#include <string>

namespace {

using HostileSettingsTest = WindowTest;

struct PlaceCase {
    const char* name;
    long long left, top, width, height;
};

// Every stored place and size gives a window inside the screen's area, and the
// close saves that, not the stored values.
TEST_F(HostileSettingsTest, WindowPlaceFromAHandEditedFileEndsOnTheScreen) {
    const PlaceCase cases[] = {
        {"the largest place", INT_MAX, INT_MAX, 600, 400},
        {"the smallest place", INT_MIN, INT_MIN, 600, 400},
        {"larger than the screen, on it", 10, 10, 4000, 3000},
        {"larger than the screen, off every screen", 20000, 20000, 4000, 3000},
        {"the largest of everything", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings("[Form]\nLeft=" + std::to_string(c.left) + "\nTop=" + std::to_string(c.top) +
                          "\nWidth=" + std::to_string(c.width) + "\nHeight=" + std::to_string(c.height) +
                          "\n[General]\nQuitconfimation=0\n",
                      pty.SlavePath());
        CreateWindows();
        EXPECT_LE(Form1->Width(), ScreenWidth());
        EXPECT_LE(Form1->Height(), ScreenHeight());
        EXPECT_GE(Form1->Left(), 0);
        EXPECT_GE(Form1->Top(), 0);
        EXPECT_LE(Form1->Left() + Form1->Width(), ScreenWidth());
        EXPECT_LE(Form1->Top() + Form1->Height(), ScreenHeight());
        Form1->Close();
        const std::string file = ReadSettingsFile();
        EXPECT_NE(file.find("Width=" + std::to_string(Form1->Width()) + "\n"), std::string::npos) << file;
        EXPECT_NE(file.find("Height=" + std::to_string(Form1->Height()) + "\n"), std::string::npos) << file;
        DestroyWindows();
    }
}

// The path is kept in the settings file, one line per key: a path with a line
// break is not taken, and the dialog's owner says why.
TEST_F(HostileSettingsTest, HexFileWhosePathHoldsALineBreakIsRefusedWithTheReason) {
    WriteSettings("[General]\nQuitconfimation=0\nOpenFile=/boards/blink.hex\n", pty.SlavePath());
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    for (const char* path : {"/boards/x\n[IO]\nIO_Comm_Port=7.hex", "/boards/carriage\rreturn.hex"}) {
        SCOPED_TRACE(path);
        boxes.clear();
        OpenDialogHook = [path](TOpenDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
        Form1->ToolButton1->Click();
        OpenDialogHook = nullptr;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  "This file cannot be used: its path holds a line break, which the settings file cannot keep. "
                  "Rename the file or its folder and select it again.");
        EXPECT_EQ(boxes[0].caption, "Select HEX-file");
        EXPECT_EQ(boxes[0].flags, MB_OK);
        EXPECT_EQ(Form1->session.Unit1.HexFileName, "/boards/blink.hex");
        EXPECT_EQ(Form1->Label1->Caption(), "/boards/blink.hex");
    }
    Form1->Close();
    const std::string file = ReadSettingsFile();
    EXPECT_NE(file.find("OpenFile=/boards/blink.hex\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("IO_Comm_Port=7"), std::string::npos) << file;
}

}  // namespace
