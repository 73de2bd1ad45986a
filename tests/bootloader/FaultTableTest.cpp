// Flashing against every fault the simulated board offers, at every reply byte of
// every command of a small run: the identification ('S' 63, 'T' of the ID word,
// 'S' 0), the switch to the programming speed, the erase, both rows and the
// read-back of one block, and the switch back. For every cell:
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
// proved by ProtocolTest and ProgrammingTest). Each cell prints its row of the
// table.
#include "BootTestSupport.h"

#include "bootloader/Programming.h"

#include <gtest/gtest.h>
#include <pty.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

using namespace boottest;

namespace {

// The program's port, with a silence cut short: once two reads in a row have
// waited their full time-out for nothing, further reads give -1 at once, until
// the program writes again, which is the only thing that can make a lock-step
// bootloader answer.
class ShortSilenceLink : public BootLink {
public:
    explicit ShortSilenceLink(BootLink& port) : port(port) {}
    int ReadByte() override {
        if (misses >= 2) return -1;
        const int byte = port.ReadByte();
        misses = byte < 0 ? misses + 1 : 0;
        return byte;
    }
    bool WriteByte(int value) override {
        misses = 0;
        return port.WriteByte(value);
    }
    bool SetBaudRate(int rate) override { return port.SetBaudRate(rate); }
    bool PurgeReceive() override { return port.PurgeReceive(); }

private:
    BootLink& port;
    int misses = 0;
};

const ProgramSpeeds Speeds{115200, 1200};
constexpr std::int32_t Block = 0x0800;
const std::string Starting = "Transfer starting";
const std::string Ok = "Transfer OK";
const std::string NoResponse = "Transfer failed - Pic does not respond";
const std::string VerifyError = "Transfer failed - verify error";

// One block of data; no byte is '?', which a wrong-letter fault makes of a byte
// that is no letter, so that every changed read-back byte differs.
Bytes ImageBytes(unsigned seed) {
    Bytes bytes = Pattern(64, seed);
    for (auto& b : bytes)
        if (b == '?') b = 0x40;
    return bytes;
}

// The board on a pty whose only open slave is the program's port, so that a
// hang-up fault reaches the port; a hang-up is followed by a new pty.
class FaultLine {
public:
    explicit FaultLine(sim::Fault fault) : board(Options(fault)) { Plug(); }
    ~FaultLine() {
        board.Stop();
        const int fd = master.exchange(-1);
        if (fd >= 0) close(fd);
    }

    // A new pty, the port opened on it and the board powered up on its master.
    void Plug() {
        board.Stop();
        const int old = master.exchange(-1);
        if (old >= 0) close(old);
        int m = -1, slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&m, &slave, name, nullptr, nullptr), 0);
        port.Close();
        port.SetPortName(name);
        port.SetBaudRate(Speeds.normal);
        ASSERT_TRUE(port.Open());
        close(slave);
        master = m;
        board.Start(m);
    }

    // Waits for the greeting, which may follow what a failed run left on the line,
    // and enters the bootloader.
    bool Enter() {
        std::string seen;
        for (int tries = 0; tries < 100 && seen.size() < 3000; ++tries) {
            const int b = port.ReadByte();
            if (b >= 0) seen += static_cast<char>(b);
            if (seen.size() >= 3 && seen.compare(seen.size() - 3, 3, "Ok\n") == 0) {
                port.WriteByte(Wire::Esc);
                return ReadText(port, 1) == "q";
            }
        }
        return false;
    }

    // After a run, as its callers do: the port back at the default speed. Then the
    // board is switched off and on again, as a person does with a board that has
    // gone astray, and what the line held meanwhile is gone, as a chip's reset
    // loses what its serial port had received. After a hang-up the line is new.
    bool Restart() {
        port.SetBaudRate(Speeds.normal);
        if (board.HungUp() || !port.IsOpen()) {
            Plug();
        } else {
            board.Stop();
            unsigned char buffer[256];
            for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 0) > 0 && (p.revents & POLLIN);)
                if (read(master, buffer, sizeof buffer) <= 0) break;
            port.PurgeReceive();
            board.Start(master);
        }
        return Enter();
    }

    sim::Board board;
    CommPort port;

private:
    sim::BoardOptions Options(sim::Fault fault) {
        sim::BoardOptions o = QuietBoard();
        o.faults = {fault};
        o.onHangUp = [this] {
            const int fd = master.exchange(-1);
            if (fd >= 0) close(fd);
        };
        return o;
    }

    std::atomic<int> master{-1};
};

struct RunResult {
    int word = -1;  // the identification word, or -1
    ProgramOutcome outcome = ProgramOutcome::Failed;
    RecordingReport report;
};

// What the main window does at contact when a run is armed.
RunResult RunAtContact(CommPort& port, const THexImage& image) {
    RunResult r;
    CommPortLink portLink(port);
    ShortSilenceLink link(portLink);
    Bootloader boot(link, r.report);
    r.word = ReadProcessorId(boot);
    TProcessorLayout layout;
    const std::vector<std::string> list{sim::DefaultProcessorLine};
    if (r.word >= 0 && FindProcessorLine(list, r.word) == 0) ApplyProcessorLine(list[0], layout);
    ProgramObserver observer;
    r.outcome = ProgramImage(boot, image, layout, Speeds, observer);
    port.SetBaudRate(Speeds.normal);
    return r;
}

// How a cell ends; a failure names its last "Transfer failed - " line.
struct Expect {
    ProgramOutcome outcome;
    std::string line;  // for Failed
};

const Expect Done{ProgramOutcome::Ok, Ok};
const Expect Verify{ProgramOutcome::VerifyError, VerifyError};
const Expect Silent{ProgramOutcome::Failed, NoResponse};
Expect Fails(const std::string& line) { return {ProgramOutcome::Failed, "Transfer failed - " + line}; }

enum Column { Drop, Flip, WrongLetter, Silence, HangUp, WrongSpeed, Columns };
const sim::Fault::Kind Kinds[Columns] = {sim::Fault::Kind::Drop,    sim::Fault::Kind::Flip,
                                         sim::Fault::Kind::WrongLetter, sim::Fault::Kind::Silence,
                                         sim::Fault::Kind::HangUp,  sim::Fault::Kind::WrongSpeed};
const char* const KindNames[Columns] = {"drop", "flip", "wrong letter", "silence", "hang-up", "wrong speed"};

// A reply byte of the run and how each fault there ends it. Command numbers count
// the board's prompts: 1 to 3 identify, 4 switches, 5 erases, 6 and 7 write the
// rows, 8 reads back, 9 switches back.
struct Cell {
    const char* point;
    unsigned command;
    unsigned offset;
    const char* byte;
    Expect expect[Columns];
};

const std::string SwitchTo = "Pic not switched to the programming speed 115200 ";
const std::string SwitchBack = "Pic not switched back to the default speed 1200 ";

// Why the identification's cells end as they do: 'S' 63 raises the upper address
// byte for the ID word, and only the last 'S' 0 lowers it again. An
// identification that fails between the two (whichever side took the fault)
// leaves the board addressing 0x3F0800 and up, beyond its flash: the run's erase
// and writes change nothing there and its read-back finds zeros, a verify error.
// A prompt that never reached the program means the board did not run the
// command; a reply after it means it did. A wrong speed strikes the next switch:
// the one to the programming speed leaves the board at half of it, where the
// program's next ESC does not reach it as one, so the board stays silent; the
// switch back leaves it at 600 baud after its 'b' has gone out whole, so the run
// ends with a flash that holds the image.
const Cell Table[] = {
    {"identification", 1, 0, "prompt 'z'", {Done, Done, Done, Silent, Silent, Silent}},
    {"identification", 1, 1, "acknowledgement 'S'", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 1, 2, "completion 's'", {Verify, Verify, Verify, Silent, Silent, Silent}},
    {"identification", 2, 0, "prompt 'z'", {Verify, Verify, Verify, Silent, Silent, Silent}},
    {"identification", 2, 1, "acknowledgement 'T'", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 2, 2, "ID low byte", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 2, 3, "ID high byte", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 2, 4, "completion 't'", {Verify, Done, Done, Silent, Silent, Silent}},
    {"identification", 3, 0, "prompt 'z'", {Verify, Verify, Verify, Silent, Silent, Silent}},
    {"identification", 3, 1, "acknowledgement 'S'", {Done, Done, Done, Silent, Silent, Silent}},
    {"identification", 3, 2, "completion 's'", {Done, Done, Done, Silent, Silent, Silent}},
    {"speed switch", 4, 0, "prompt 'z'",
     {Silent, Fails(SwitchTo + "(no prompt for 'B')"), Fails(SwitchTo + "(no prompt for 'B')"), Silent, Silent,
      Silent}},
    {"speed switch", 4, 1, "acknowledgement 'B'", {Silent, Done, Done, Silent, Silent, Silent}},
    {"speed switch", 4, 2, "completion 'b'",
     {Silent, Fails(SwitchTo + "(wrong reply to 'B')"), Fails(SwitchTo + "(wrong reply to 'B')"), Silent, Silent,
      Silent}},
    {"erase", 5, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'Y' at address 2048"), Fails("no prompt for 'Y' at address 2048"), Silent, Silent,
      Done}},
    {"erase", 5, 1, "acknowledgement 'Y'", {Silent, Done, Done, Silent, Silent, Done}},
    {"erase", 5, 2, "completion 'y'",
     {Silent, Fails("wrong reply to 'Y' at address 2048"), Fails("wrong reply to 'Y' at address 2048"), Silent,
      Silent, Done}},
    {"row", 6, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'P' at address 2048"), Fails("no prompt for 'P' at address 2048"), Silent, Silent,
      Done}},
    {"row", 6, 1, "acknowledgement 'P'", {Silent, Done, Done, Silent, Silent, Done}},
    {"row", 6, 2, "completion 'p'", {Silent, Done, Done, Silent, Silent, Done}},
    {"row", 7, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'P' at address 2080"), Fails("no prompt for 'P' at address 2080"), Silent, Silent,
      Done}},
    {"row", 7, 1, "acknowledgement 'P'", {Silent, Done, Done, Silent, Silent, Done}},
    {"row", 7, 2, "completion 'p'", {Silent, Done, Done, Silent, Silent, Done}},
    {"read-back", 8, 0, "prompt 'z'",
     {Silent, Fails("no prompt for 'T' at address 2048"), Fails("no prompt for 'T' at address 2048"), Silent, Silent,
      Done}},
    {"read-back", 8, 1, "acknowledgement 'T'", {Silent, Done, Done, Silent, Silent, Done}},
    {"read-back", 8, 2, "first data byte", {Silent, Verify, Verify, Silent, Silent, Done}},
    {"read-back", 8, 33, "middle data byte", {Silent, Verify, Verify, Silent, Silent, Done}},
    {"read-back", 8, 65, "last data byte", {Silent, Verify, Verify, Silent, Silent, Done}},
    {"read-back", 8, 66, "completion 't'", {Silent, Done, Done, Silent, Silent, Done}},
    {"switch back", 9, 0, "prompt 'z'",
     {Silent, Fails(SwitchBack + "(no prompt for 'B')"), Fails(SwitchBack + "(no prompt for 'B')"), Silent, Silent,
      Done}},
    {"switch back", 9, 1, "acknowledgement 'B'", {Silent, Done, Done, Silent, Silent, Done}},
    {"switch back", 9, 2, "completion 'b'",
     {Silent, Fails(SwitchBack + "(wrong reply to 'B')"), Fails(SwitchBack + "(wrong reply to 'B')"), Silent,
      Silent, Done}},
};

const char* OutcomeName(ProgramOutcome o) {
    switch (o) {
    case ProgramOutcome::NothingToDo: return "nothing to do";
    case ProgramOutcome::Failed: return "failed";
    case ProgramOutcome::Aborted: return "aborted";
    case ProgramOutcome::Quit: return "quit";
    case ProgramOutcome::VerifyError: return "verify error";
    case ProgramOutcome::Ok: return "OK";
    }
    return "?";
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
        sim::Fault fault;
        fault.kind = Kinds[slice.column];
        fault.anchor = sim::Fault::Anchor::Command;
        fault.number = cell.command;
        fault.offset = cell.offset;
        const std::string place = "cmd:" + std::to_string(cell.command) + "+" + std::to_string(cell.offset);
        SCOPED_TRACE(std::string(KindNames[slice.column]) + " at " + cell.byte + " (" + place + ")");

        FaultLine line(fault);
        const Bytes before(2048, 0x00);
        line.board.LoadFlash(Block, before);  // a block left unprogrammed shows
        ASSERT_TRUE(line.Enter());
        const Bytes data = ImageBytes(cell.command * 100 + cell.offset);
        const RunResult r = RunAtContact(line.port, ImageWith(Block, data));
        const Bytes flash = line.board.ReadFlash(Block, data.size());
        const std::vector<std::string> memo = r.report.Memo();
        const std::vector<std::string> failures = r.report.Failures();

        const bool ok = std::find(memo.begin(), memo.end(), Ok) != memo.end();
        EXPECT_EQ(ok, r.outcome == ProgramOutcome::Ok);
        if (ok) {
            EXPECT_EQ(flash, data) << "\"Transfer OK\" over a flash that does not hold the image";
        }
        EXPECT_EQ(r.outcome, expect.outcome);
        switch (expect.outcome) {
        case ProgramOutcome::Ok: EXPECT_EQ(memo, (std::vector<std::string>{Starting, Ok})); break;
        case ProgramOutcome::VerifyError: EXPECT_EQ(memo, (std::vector<std::string>{Starting, VerifyError})); break;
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
        EXPECT_EQ(again.outcome, ProgramOutcome::Ok);
        EXPECT_EQ(again.report.Memo(), (std::vector<std::string>{Starting, Ok}));
        EXPECT_EQ(line.board.ReadFlash(Block, next.size()), next);

        std::printf("| %-12s | %-14s | %-20s | %-8s | %-13s | %-95s | next run %s |\n", KindNames[slice.column],
                    cell.point, cell.byte, place.c_str(), OutcomeName(r.outcome),
                    r.outcome == ProgramOutcome::Ok ? "Transfer OK"
                    : failures.empty()              ? ""
                                                    : failures.back().c_str(),
                    OutcomeName(again.outcome));
    }
}

std::vector<Slice> Slices() {
    std::vector<Slice> slices;
    for (const char* point : {"identification", "speed switch", "erase", "row", "read-back", "switch back"})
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
