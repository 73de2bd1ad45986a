// The fault table of flashing through the real main window: every fault the
// simulated board offers, at one reply byte of each point of a run armed before
// contact. The window makes contact at the board's greeting, identifies the
// processor and runs, all from its own handlers; the table (support/
// FlashFaultTable.h) says how each cell ends, as it does for the window-free run,
// which is tried there at every reply byte. For every cell:
//
//   - "Transfer OK" shows only when the board's flash holds the image;
//   - the run ends, and the window shows the line the table gives;
//   - the window goes on, and a following run of a new file on the board, reset
//     (or, after a hang-up, on the line plugged in again), ends with "Transfer OK".
//
// A prompt of the identification that comes as another byte makes the greeting a
// false one: the window waits on with the run armed, and the board's reset runs it.
//
// The board is unpaced and the port's reads are the program's own, so a cell that
// leaves the line silent costs WaitReply's full ten seconds, twice when both the
// identification and the speed switch meet the silence. Each cell prints its row.
#include "support/LinePty.h"
#include "WindowTest.h"

#include "Board.h"
#include "core/bootloader/HexWriter.h"
#include "app/shell/Unit1.h"
#include "support/FlashFaultTable.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace faulttable;
namespace {

using L = std::vector<std::string>;

// The reply byte at which each point takes its fault: the one a fault there bites
// hardest. The identification's is the prompt of the ID read, between 'S' 63 and
// 'S' 0; the row's is the second row's prompt, after the first row went in.
struct PointByte {
    const char* point;
    unsigned command;
    unsigned offset;
};
const PointByte PointBytes[] = {
    {"identification", 2, 0}, {"speed switch", 4, 2}, {"erase", 5, 2},       {"row", 7, 0},
    {"read-back", 8, 33},     {"final check", 9, 2},  {"switch back", 10, 2},
};

// A run through the window ends within the silences it meets, with room to spare.
constexpr int RunBoundMs = 60000;

struct Slot {
    PointByte at;
    Column column;
};

// What the window showed of the run: its lines, without the empty ones and
// without the port watch's report of a line that hung up, which may come at the
// first idle call after the run, before the test looks.
L Shown(const L& memo, const std::string& lost) {
    L lines;
    for (const std::string& line : memo)
        if (!line.empty() && line != lost) lines.push_back(line);
    return lines;
}

std::string Joined(const L& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " / ") + line;
    return text;
}

class FlashingFaultTable : public WindowTest, public ::testing::WithParamInterface<Slot> {
protected:
    // The window's port is a link to a pty whose only slave is the window's, so that
    // a hang-up fault reaches it; the board runs PIC18F4520 from the shipped list.
    void SetUpLine(const sim::Fault& fault) {
        std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
        std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
        link = folder + "/board";
        Plug();
        WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n[General]\nQuitconfimation=0\n", link);
        sim::BoardOptions options;
        options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
        options.greetingWindow = std::chrono::milliseconds(5000);
        options.textInterval = std::chrono::milliseconds(60000);  // the firmware, should it run, stays quiet
        options.faults = {fault};
        // Pulled out: the link leads nowhere before the line hangs up, so that a pty
        // of another test that takes the freed number is never reached through it.
        options.onHangUp = [this] {
            PointLink(link, folder + "/gone");
            const int fd = master.exchange(-1);
            if (fd >= 0) close(fd);
        };
        board = std::make_unique<sim::Board>(std::move(options));
        board->LoadFlash(0, std::vector<std::uint8_t>(64, 0xA5));        // the bootloader's own code
        board->LoadFlash(Block, std::vector<std::uint8_t>(2048, 0x00));  // a block left unprogrammed shows
    }
    void TearDown() override {
        if (board) board->Stop();
        const int fd = master.exchange(-1);
        if (fd >= 0) close(fd);
        WindowTest::TearDown();
    }

    // A new pty behind the link.
    void Plug() {
        int m = -1, slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&m, &slave, name, nullptr, nullptr), 0);
        close(slave);
        PointLink(link, name);
        master = m;
    }

    // Chooses a file of one block of `data` in the dialog and arms the run; the
    // window then waits for the greeting.
    void ChooseAndArm(const std::string& name, const std::vector<std::uint8_t>& data) {
        const std::string path = folder + "/" + name;
        std::string error;
        ASSERT_TRUE(WriteHexFile(path, Block, data, error)) << error;
        ArmRunOn(path);
    }

    // Powers the board up: it greets, the window makes contact and runs. True when
    // the run has ended: contact leaves the window in the terminal, and the run
    // returns before the loop sees that.
    bool GreetAndRun() {
        board->Start(master);
        return RunUntil([] { return Form1->session.Unit1.WaitMode == wmTerminal; }, RunBoundMs);
    }

    // Switched off and on again, as a person does with a board that has gone astray:
    // what the line held meanwhile is gone, as a chip's reset loses what its serial
    // port had received. After a hang-up the line is plugged in again instead, and
    // the window opens it anew.
    void ResetOrReplug() {
        board->Stop();
        if (board->HungUp()) {
            ASSERT_TRUE(RunUntil([this] { return MemoHas(LostLine()); }));
            Plug();
            ASSERT_TRUE(RunUntil([this] { return MemoHas("Port COM2 (" + link + ") is back."); }));
        } else {
            unsigned char buffer[256];
            for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN);)
                if (read(master, buffer, sizeof buffer) <= 0) break;
        }
    }

    std::string LostLine() const { return "Port COM2 (" + link + ") lost. Looking for it..."; }
    bool MemoHas(const std::string& line) const {
        const L lines = MemoLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // A prompt of the identification that comes as another byte (flipped, or in
    // the other case) says that the greeting was not the bootloader's: the window
    // waits on for the next one, with the run armed, and never runs on this one.
    static bool FalseGreeting(const Cell& cell, Column column) {
        return std::string(cell.point) == "identification" && cell.offset == 0 &&
               (column == Flip || column == WrongLetter);
    }
    // The window back to waiting with the line that says why; then the board's
    // reset greets again and the armed run programs the file.
    void ExpectFalseGreeting(const Cell& cell, Column column) {
        const std::string line = std::string("Not the bootloader's greeting: no prompt for the identification (") +
                                 (column == Flip ? "0x7B" : "0x5A") + " came); waiting for the next";
        board->Start(master);
        ASSERT_TRUE(RunUntil([&] { return MemoHas(line); }, RunBoundMs)) << Joined(MemoLines());
        EXPECT_EQ(MemoLines(), (L{"Wait for pic...", line, ""}));
        EXPECT_EQ(Form1->session.Unit1.WaitMode, wmWaiting);
        EXPECT_FALSE(Form1->session.Unit1.TargetConnected);
        EXPECT_TRUE(Form1->session.Unit1.ProgramOnContact);
        const std::string outcome = Joined(Shown(MemoLines(), LostLine()));

        const auto data = ImageBytes(cell.command * 100 + cell.offset);
        ResetOrReplug();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GreetAndRun()) << "the armed run did not end";
        EXPECT_EQ(MemoLines(), (L{Starting, Ok, "", ""}));
        EXPECT_EQ(board->ReadFlash(Block, data.size()), data);
        std::printf("| %-12s | %-14s | %-20s | %-8s | %-104s | %s |\n", KindNames[column], cell.point, cell.byte,
                    cell.Place().c_str(), outcome.c_str(), "the armed run at the next greeting: Transfer OK");
    }

    std::string link;
    std::atomic<int> master{-1};
    std::unique_ptr<sim::Board> board;
};

TEST_P(FlashingFaultTable, TheCellEndsAsItMustAndTheNextRunSucceeds) {
    const Slot slot = GetParam();
    const Cell* cell = CellAt(slot.at.command, slot.at.offset);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(std::string(cell->point), slot.at.point);
    const Expect& expect = cell->expect[slot.column];
    SCOPED_TRACE(std::string(KindNames[slot.column]) + " at " + cell->byte + " (" + cell->Place() + ")");

    SetUpLine(cell->FaultOf(slot.column));
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    const auto data = ImageBytes(cell->command * 100 + cell->offset);
    ChooseAndArm("first.hex", data);
    if (FalseGreeting(*cell, slot.column)) {
        ExpectFalseGreeting(*cell, slot.column);
        return;
    }
    ASSERT_TRUE(GreetAndRun()) << "the run did not end";
    const L memo = MemoLines();
    const L shown = Shown(memo, LostLine());
    const auto flash = board->ReadFlash(Block, data.size());

    ASSERT_FALSE(shown.empty());
    const bool ok = MemoHas(Ok);
    if (ok) {
        EXPECT_EQ(flash, data) << "\"Transfer OK\" over a flash that does not hold the image";
    }
    EXPECT_EQ(ok, expect.outcome == FlashOutcome::Ok);
    switch (expect.outcome) {
    case FlashOutcome::Ok:
    case FlashOutcome::Differs:
        // A line hung up at the switch back may add the port watch's report.
        if (expect.note.empty()) {
            EXPECT_EQ(memo, (L{Starting, expect.line, "", ""}));
        } else {
            EXPECT_EQ(shown, (L{Starting, expect.note, expect.line}));
        }
        break;
    default:
        // A failure before the blocks leaves the contact's lines, with what the
        // identification met; one after, the run's start. Then failure lines only.
        EXPECT_TRUE(shown.front() == "Contact !" || shown.front() == Starting) << shown.front();
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].rfind("Transfer failed - ", 0), 0u) << shown[i];
        EXPECT_EQ(shown.back(), expect.line);
        break;
    }
    // Whatever the outcome, the window's side of a line that is still there is back
    // at the default speed.
    if (!board->HungUp()) {
        termios t{};
        tcgetattr(master, &t);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
    }
    const std::string outcome = Joined(shown);

    // The window goes on, and the next run programs a new file.
    const bool hungUp = board->HungUp();
    ResetOrReplug();
    if (HasFatalFailure()) return;
    const auto next = ImageBytes(7 + cell->command * 100 + cell->offset);
    ChooseAndArm("next.hex", next);
    ASSERT_TRUE(GreetAndRun()) << "the next run did not end";
    EXPECT_EQ(MemoLines(), (L{Starting, Ok, "", ""}));
    EXPECT_EQ(board->ReadFlash(Block, next.size()), next);
    EXPECT_TRUE(Form1->Visible());

    std::printf("| %-12s | %-14s | %-20s | %-8s | %-104s | %s%s |\n", KindNames[slot.column], cell->point,
                cell->byte, cell->Place().c_str(), outcome.c_str(), hungUp ? "port lost and back, then " : "",
                MemoHas(Ok) ? "Transfer OK" : "failed");
}

std::vector<Slot> Slots() {
    std::vector<Slot> slots;
    for (const PointByte& at : PointBytes)
        for (int c = 0; c < Columns; ++c) slots.push_back({at, static_cast<Column>(c)});
    return slots;
}

std::string SlotName(const ::testing::TestParamInfo<Slot>& info) {
    std::string name = std::string(KindNames[info.param.column]) + "_at_" + info.param.at.point;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Window, FlashingFaultTable, ::testing::ValuesIn(Slots()), SlotName);

}  // namespace
