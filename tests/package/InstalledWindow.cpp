// The windows of an unpacked package, as a person starting it from a menu meets
// them. tests/package/package-test puts a copy of this program in the package's
// bin folder beside quorvel and runs it with the current folder elsewhere, so that
// the start-up's own settings place and data lookup (base/Places.h) are the ones
// the installed program has; the simulated board is on the link that
// QUORVEL_BOARD names.
#include "app/help/Help.h"
#include "app/session/Settings.h"
#include "app/shell/QuorvelApp.h"
#include "app/shell/Unit1.h"
#include "base/Places.h"
#include "platform/Forms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(InstalledWindow, IdentifiesTheBoardAndShowsTheHelpPages) {
    const char* board = std::getenv("QUORVEL_BOARD");
    ASSERT_NE(board, nullptr) << "QUORVEL_BOARD names the simulated board's link";
    // The default port, COM2, stands for the board, in the settings file at its place.
    const std::string settings = SettingsPlace(SettingsFileName(Application->ExeName()));
    fs::create_directories(fs::path(settings).parent_path());
    std::ofstream(settings) << "[Ports]\nCOM2=" << board << "\n";
    std::vector<std::string> boxes;
    MessageBoxHook = [&](const AnsiString& text, const AnsiString&, int) {
        boxes.push_back(text);
        return IDOK;
    };

    {
        TQuorvelApp quorvel;
        EXPECT_EQ(quorvel.session.SettingsFile()->FileName(), settings);
        Form1->Show();
        EXPECT_TRUE(Application->RunUntil([] { return Form1->Label2->Caption().rfind("PIC18F4520 ", 0) == 0; },
                                          20000))
            << "status line: " << Form1->Label2->Caption();

        Form1->ToolButton8->Click();
        ASSERT_TRUE(Form3->Visible());
        const fs::path page = fs::path(ProgramFolder()).parent_path() / "share" / "quorvel" / "Help" / "first.txt";
        std::ifstream file(page);
        std::string first;
        ASSERT_TRUE(std::getline(file, first)) << page;
        if (!first.empty() && first.back() == '\r') first.pop_back();
        ASSERT_GT(Form3->Memo1->Lines->Count(), 0);
        EXPECT_EQ(Form3->Memo1->Lines->Strings(0), first);
        EXPECT_EQ(HelpPagePath(0), page.string());

        // With no HEX file chosen yet, "Select HEX-file" opens on the installed examples.
        EXPECT_EQ(quorvel.session.HexFileDialogStart(),
                  (fs::path(ProgramFolder()).parent_path() / "share" / "quorvel" / "examples").string());
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    MessageBoxHook = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TApplication application;
    Application->Initialize(argc, argv);
    return RUN_ALL_TESTS();
}
