// The run's pace in the status line: while the blocks go, the line adds the rate
// and the time left after "programming"; the bold line keeps "Address N  P%".
#include "SessionHarness.h"

#include "support/Pty.h"

#include <algorithm>
#include <iterator>
#include <regex>

namespace sessiontest {
namespace {

using SessionPace = SessionTest;

TEST_F(SessionPace, TheStatusLineShowsTheRateAndTheTimeLeftDuringARun) {
    Pty pty;
    sim::BoardOptions options = BoardFor();
    // Slow enough that the blocks take measurable time.
    options.eraseTime = 2ms;
    sim::Board board(options);
    ASSERT_TRUE(StartWaiting(pty.SlavePath(), "[IO]\nIO_Comm_Prog_Baud=7\n"));
    session->ChooseHexFile(HexFile("fw.hex", 0x0800, std::vector<std::uint8_t>(0x1000, 0x3C)));
    session->TransferOrArm();
    ASSERT_TRUE(PollUntil([&] { return Waiting(); }));
    board.Start(pty.Master());
    ASSERT_TRUE(PollUntil([&] { return InTerminal(); }));
    ASSERT_TRUE(view.MemoHas("Transfer OK"));

    const std::regex paced("COM2 115200 baud \\| programming \\| [0-9]+ bytes/s  [0-9]+:[0-9]{2} left \\| .*");
    std::vector<std::string> programming;
    std::copy_if(view.statusLines.begin(), view.statusLines.end(), std::back_inserter(programming),
                 [](const std::string& line) { return line.find(" | programming | ") != std::string::npos; });
    // Every block but the first has figures. A line the same as the one before is not
    // shown again, so the 64 blocks give fewer lines, but the rate moves with each.
    ASSERT_FALSE(programming.empty());
    EXPECT_TRUE(std::all_of(programming.begin() + 1, programming.end(),
                            [&](const std::string& line) { return std::regex_match(line, paced); }))
        << testing::PrintToString(programming);
    EXPECT_GE(programming.size(), 32u) << testing::PrintToString(view.statusLines);
    // The bold line keeps the address and the percentage alone.
    EXPECT_NE(std::find(view.statuses.begin(), view.statuses.end(), "Address 4096  50%"), view.statuses.end());
    // After the run the pace is gone.
    EXPECT_EQ(view.statusLines.back().find("bytes/s"), std::string::npos) << view.statusLines.back();
}

}  // namespace
}  // namespace sessiontest
