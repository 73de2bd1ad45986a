// The window in the run folder that scripts/run-demo lays out, against the board it
// starts, as a person takes the first steps that `make run` and `make run-chip`
// print. tests/run/run-demo-test starts run-demo with this program in the place of
// quorvel and plays the person at run-demo's terminal: when a test writes the file
// press-r into the run folder, the script's terminal gets the key r.
#include "app/shell/QuorvelApp.h"
#include "app/shell/Unit1.h"
#include "platform/Forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Generous: gpsim on a busy machine runs the chip slower than real time.
constexpr int StepMs = 120000;

bool MemoHas(const std::string& text) {
    for (int i = 0; i < Form1->Memo1->Lines->Count(); ++i)
        if (Form1->Memo1->Lines->Strings(i).find(text) != std::string::npos) return true;
    return false;
}

bool InContact() { return Form1->Label2->Caption().rfind("PIC18F4520 ", 0) == 0; }

// The steps both boards share: the contact when the program starts; the example
// chosen in the file dialog, which opens on the run folder's examples; the arrow,
// which waits for a fresh greeting after the choice, and r at run-demo's terminal,
// which resets the board into it, so that the run goes; "Continue" until `banner`
// shows.
void FlashAndStart(const std::string& banner) {
    ASSERT_TRUE(Application->RunUntil(InContact, StepMs)) << "status line: " << Form1->Label2->Caption();

    std::string dialogStart;
    OpenDialogHook = [&](TOpenDialog& dialog) {
        dialogStart = dialog.FileName;
        dialog.FileName = (fs::path(dialog.FileName) / "uart-hello" / "uart-hello.hex").string();
        return true;
    };
    Form1->ToolButton1->Click();
    OpenDialogHook = nullptr;
    EXPECT_EQ(dialogStart, (fs::current_path() / "examples").string());

    Form1->ToolButton2->Click();
    std::ofstream("press-r");
    ASSERT_TRUE(Application->RunUntil([] { return MemoHas("Transfer OK") || MemoHas("Transfer failed"); }, StepMs));
    ASSERT_TRUE(MemoHas("Transfer OK")) << Form1->Memo1->Lines->Strings(Form1->Memo1->Lines->Count() - 1);

    Form1->Button1->Click();
    EXPECT_TRUE(Application->RunUntil([&] { return MemoHas(banner); }, StepMs));
}

class RunFolder : public testing::Test {
protected:
    void SetUp() override {
        MessageBoxHook = [this](const AnsiString& text, const AnsiString&, int) {
            boxes.push_back(text);
            return IDOK;
        };
        quorvel = std::make_unique<TQuorvelApp>();
        Form1->Show();
    }
    void TearDown() override {
        quorvel.reset();
        MessageBoxHook = nullptr;
        EXPECT_TRUE(boxes.empty()) << boxes.front();
    }

    std::unique_ptr<TQuorvelApp> quorvel;
    std::vector<std::string> boxes;
};

// make run: quorvel-sim's own firmware answers "Continue" with its banner.
TEST_F(RunFolder, DemoBoardTakesTheExampleAndResetsOnItsKey) {
    FlashAndStart("Quorvel demo firmware");
}

// make run-chip: the chip runs the example it was given.
TEST_F(RunFolder, ChipRunsTheExampleAndResetsOnItsKey) {
    FlashAndStart("Hello from Quorvel example");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TApplication application;
    Application->Initialize(argc, argv);
    return RUN_ALL_TESTS();
}
