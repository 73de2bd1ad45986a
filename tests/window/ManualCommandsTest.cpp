// The buttons that send single bootloader commands, against a far end the test
// plays from a thread while the program waits for its replies.
#include "WindowTest.h"

#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

#include <thread>

namespace {

using B = std::vector<unsigned char>;
using L = std::vector<std::string>;

// Each test clicks a button while a scripted far end answers on the pty, then compares the bytes
// sent and, in some tests, the text in the memo. Converse plays the far end from a second thread,
// because the click itself waits for replies.
class ManualCommandsTest : public WindowTest {
protected:
    // Sends each reply once the program has sent its count of bytes in all, and
    // gives everything the program sent.
    B Converse(const std::function<void()>& click, const std::vector<std::pair<std::size_t, B>>& replies) {
        B sent;
        std::thread far([&] {
            // Counts are running totals, so they must not fall: with 1, 5 and 7 the replies follow
            // the 27, then four more bytes, then the last two.
            for (const auto& [count, reply] : replies) {
                while (sent.size() < count) {
                    const B got = pty.ReadAll(std::chrono::milliseconds(20), std::chrono::milliseconds(3000));
                    // Silence ends the script, so join() cannot hang on a byte that never comes.
                    if (got.empty()) return;
                    sent.insert(sent.end(), got.begin(), got.end());
                }
                pty.Write(reply);
            }
        });
        click();
        far.join();
        // Read only after the join: until then the thread alone reads the pty and fills `sent`,
        // which has no lock.
        const B rest = pty.ReadAll(std::chrono::milliseconds(50));
        sent.insert(sent.end(), rest.begin(), rest.end());
        return sent;
    }
};

TEST_F(ManualCommandsTest, WriteShowsTheAcknowledgementAndTheCompletion) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    Form1->Memo1->Clear();
    const B sent = Converse([] { Form1->Button6->Click(); },
                            {{1, B{'x', 'z'}}, {5, B{0x41}}, {7, B{0x07}}});
    EXPECT_EQ(sent, (B{27, 'P', 0x10, 0x00, 2, 'G', 'k'}));
    EXPECT_EQ(MemoLines(), (L{"A", "7"}));
}

TEST_F(ManualCommandsTest, RunTakesAnyPromptAndSendsTheFrame) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    // '?' in place of 'z' still lets the frame out.
    const B sent = Converse([] { Form1->Button8->Click(); }, {{1, B{'?'}}, {5, B{'C'}}});
    EXPECT_EQ(sent, (B{27, 'C', 0, 0, 0}));
}

TEST_F(ManualCommandsTest, ReadAndEraseLeaveTheRepliesToTheTerminal) {
    CreateWindows();
    ASSERT_TRUE(MakeContact());
    // Only the prompt is scripted; the click returns without a reply to its frame.
    EXPECT_EQ(Converse([] { Form1->Button5->Click(); }, {{1, B{'z'}}}), (B{27, 'T', 0x10, 0x00, 2}));
    EXPECT_EQ(Converse([] { Form1->Button7->Click(); }, {{1, B{'z'}}}), (B{27, 'Y', 0x10, 0x00, 2}));
    pty.Write("Tab");
    EXPECT_TRUE(RunUntil([this] { return MemoLines() == L{"Tab"}; }));
}

TEST_F(ManualCommandsTest, NothingIsSentWithThePortClosed) {
    CreateWindows();
    // The memo must hold its waiting lines before the port closes, as the last check expects them
    // unchanged.
    WaitForWaiting();
    TargetPort.Close();
    for (TButton* button : {Form1->Button5, Form1->Button6, Form1->Button7, Form1->Button8}) button->Click();
    EXPECT_TRUE(pty.ReadAll(std::chrono::milliseconds(100)).empty());
    EXPECT_EQ(MemoLines(), (L{"Wait for pic...", ""}));
}

}  // namespace
