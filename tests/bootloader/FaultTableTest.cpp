// Flashing against every fault the simulated board offers, at every reply byte of
// every command of a small run: the identification ('S' 63, 'T' of the ID word,
// 'S' 0), the switch to the programming speed, the erase, both rows and the
// read-back of one block, the final check of the block, and the switch back. For
// every cell:
//
//   - "Transfer OK" shows only when the board's flash holds the image;
//   - the run ends, with the outcome and the lines the table gives;
//   - after it, with the board reset (or, after a hang-up, on a new line), the
//     next run programs a new image and ends with "Transfer OK".
//
// The run is the one the main window makes at contact: the identification, then
// the programming run whatever the identification found, then the port back at
// the default speed. The board is unpaced; the faults that leave the line silent
// cost the program's own read time-out twice, after which the link below
// reports the rest of the silence at once (the full ten seconds of WaitReply are
// proved by ProtocolTest and ProgrammingTest). The table, which the main
// window's own (tests/window/FlashingFaultTableTest.cpp) shares, is in
// support/FlashFaultTable.h. Each cell prints its row of the table.
#include "FaultLine.h"

#include "app/session/Programming.h"
#include "support/FlashFaultTable.h"

#include <gtest/gtest.h>
#include <pty.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

using namespace boottest;
using namespace faulttable;

namespace {

struct RunResult {
    int word = -1;  // the identification word, or -1
    FlashOutcome outcome = FlashOutcome::Failed;
    RecordingReport report;
};

// What the main window does at contact when a run is armed.
RunResult RunAtContact(CommPort& port, const THexImage& image) {
    RunResult r;
    CommPortLink portLink(port);
    ShortSilenceLink link(portLink);
    ViewEvents events(r.report);
    Bootloader boot(link, events);
    r.word = ReadProcessorId(boot);
    TProcessorLayout layout;
    const std::vector<std::string> list{sim::DefaultProcessorLine};
    if (r.word >= 0 && FindProcessorLine(list, r.word) == 0) ApplyProcessorLine(list[0], layout);
    r.outcome = ProgramImage(link, r.report, image, layout, Speeds).outcome;
    port.SetBaudRate(Speeds.normal);
    return r;
}

struct Slice {
    const char* point;
    Column column;
};

class FaultTable : public ::testing::TestWithParam<Slice> {};

TEST_P(FaultTable, EveryCellEndsAsItMustAndTheNextRunSucceeds) {
    const Slice slice = GetParam();
    for (const Cell& cell : Table) {
        if (std::string(cell.point) != slice.point) continue;
        const Expect& expect = cell.expect[slice.column];
        const sim::Fault fault = cell.FaultOf(slice.column);
        const std::string place = cell.Place();
        SCOPED_TRACE(std::string(KindNames[slice.column]) + " at " + cell.byte + " (" + place + ")");

        FaultLine line({fault});
        const Bytes before(2048, 0x00);
        line.board.LoadFlash(Block, before);  // a block left unprogrammed shows
        ASSERT_TRUE(line.Enter());
        const Bytes data = ImageBytes(cell.command * 100 + cell.offset);
        const RunResult r = RunAtContact(line.port, ImageWith(Block, data));
        const Bytes flash = line.board.ReadFlash(Block, data.size());
        const std::vector<std::string> memo = r.report.Memo();
        const std::vector<std::string> failures = r.report.Failures();

        const bool ok = std::find(memo.begin(), memo.end(), Ok) != memo.end();
        EXPECT_EQ(ok, r.outcome == FlashOutcome::Ok);
        if (ok) {
            EXPECT_EQ(flash, data) << "\"Transfer OK\" over a flash that does not hold the image";
        }
        EXPECT_EQ(r.outcome, expect.outcome);
        switch (expect.outcome) {
        case FlashOutcome::Ok:
            EXPECT_EQ(memo, (expect.note.empty() ? std::vector<std::string>{Starting, Ok}
                                                 : std::vector<std::string>{Starting, expect.note, Ok}));
            break;
        case FlashOutcome::Differs: EXPECT_EQ(memo, (std::vector<std::string>{Starting, VerifyError})); break;
        default:
            ASSERT_FALSE(failures.empty());
            ASSERT_FALSE(memo.empty());
            EXPECT_EQ(memo.back(), failures.back());
            EXPECT_EQ(failures.back(), expect.line);
            break;
        }

        // The next run, on a board that the fault has left behind, programs anew.
        ASSERT_TRUE(line.Restart());
        const Bytes next = ImageBytes(7 + cell.command * 100 + cell.offset);
        const RunResult again = RunAtContact(line.port, ImageWith(Block, next));
        EXPECT_EQ(again.outcome, FlashOutcome::Ok);
        EXPECT_EQ(again.report.Memo(), (std::vector<std::string>{Starting, Ok}));
        EXPECT_EQ(line.board.ReadFlash(Block, next.size()), next);

        std::printf("| %-12s | %-14s | %-20s | %-8s | %-13s | %-95s | next run %s |\n", KindNames[slice.column],
                    cell.point, cell.byte, place.c_str(), OutcomeName(r.outcome),
                    r.outcome == FlashOutcome::Ok ? "Transfer OK"
                    : failures.empty()              ? ""
                                                    : failures.back().c_str(),
                    OutcomeName(again.outcome));
    }
}

std::vector<Slice> Slices() {
    std::vector<Slice> slices;
    for (const char* point : Points)
        for (int c = 0; c < Columns; ++c) slices.push_back({point, static_cast<Column>(c)});
    return slices;
}

std::string SliceName(const ::testing::TestParamInfo<Slice>& info) {
    std::string name = std::string(KindNames[info.param.column]) + "_at_" + info.param.point;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Flashing, FaultTable, ::testing::ValuesIn(Slices()), SliceName);

}  // namespace
