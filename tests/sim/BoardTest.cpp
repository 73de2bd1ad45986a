// The board over a real pty: the test plays the program on the slave side.
#include <gtest/gtest.h>

#include <thread>
#include <pty.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "Board.h"
#include "Peer.h"
#include "support/Pty.h"
#include "Waves.h"

using namespace std::chrono_literals;

namespace {

// ESC has three roles here: within the greeting window it opens the command loop ('q' comes back),
// in the loop it starts each command ('z' comes back), and to the running firmware ESC 'T' asks
// for a capture.
constexpr std::uint8_t Esc = 27;

// Either side may be empty: an empty `send` only listens, as for the greeting, and an empty
// `expect` demands silence.
struct Step {
    Bytes send;
    Bytes expect;  // exactly these bytes come back, and nothing after them
};

using Script = std::vector<Step>;

// One framed command: ESC is answered by 'z', the frame and the data by `reply`.
Script Cmd(char letter, std::uint16_t value, std::uint8_t last, Bytes reply, Bytes data = {}) {
    // The value goes out high byte first: Cmd('Y', 0x1020, 0, ...) sends 'Y', 0x10, 0x20, 0. Any
    // data follows in the same write, so the board gets it without waiting for an answer to the
    // frame.
    Bytes frame{static_cast<std::uint8_t>(letter), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value & 0xFF), last};
    frame.insert(frame.end(), data.begin(), data.end());
    return {{{Esc}, {'z'}}, {frame, reply}};
}

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The long greeting window gives Enter() time to answer before the firmware starts. Tests that
// want the firmware shorten it instead of sending ESC. The long text interval matters as well: a
// second line of text would mix with the bytes that a test compares.
sim::BoardOptions TestOptions() {
    sim::BoardOptions o;
    o.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
    o.greetingWindow = 3000ms;
    o.textInterval = 60000ms;  // one line when the firmware starts, then quiet
    o.captureDelay = 100ms;
    return o;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::uint16_t DeviceId = sim::ParseProcessorLine(sim::DefaultProcessorLine)->DeviceId();

// Each test calls PowerUp() itself, since the options and the flash must be set before the board
// starts. The members are destroyed in reverse order, so the board goes before the pty whose
// master it was given.
class BoardTest : public ::testing::Test {
protected:
    // A fresh line and board; `load` is put into flash before the board starts.
    void PowerUp(sim::BoardOptions options, speed_t peerSpeed = B1200, std::uint32_t loadAt = 0,
                 const Bytes& load = {}) {
        // A test may power up many times, so the old board is stopped and dropped before its peer
        // and its pty. The other order would take the line away under a running board.
        if (board) board->Stop();
        board.reset();
        peer.reset();
        pty = std::make_unique<Pty>();
        // The peer is on the line at its speed before Start(), so the greeting finds its reader
        // there.
        peer = std::make_unique<Peer>(pty->SlavePath(), peerSpeed);
        board = std::make_unique<sim::Board>(std::move(options));
        board->LoadFlash(loadAt, load);
        board->Start(pty->Master());
    }

    // Takes a freshly started or reset board into the command loop. It must run within the
    // greeting window, and nothing may have read the greeting before it.
    void Enter() {
        ASSERT_EQ(Text(peer->Read(3)), "Ok\n");
        peer->Write({Esc});
        ASSERT_EQ(peer->Read(1), Bytes{'q'});
    }

    // Reads just as many bytes as the step expects, then listens for another 100 ms, so that a
    // surplus byte fails at its own step and does not shift the next one. Every step therefore
    // costs at least that time.
    void Play(const Script& script) {
        for (std::size_t i = 0; i < script.size(); ++i) {
            peer->Write(script[i].send);
            const Bytes got = script[i].expect.empty() ? Bytes{} : peer->Read(script[i].expect.size());
            ASSERT_EQ(got, script[i].expect) << "step " << i;
            ASSERT_EQ(peer->ReadQuiet(100ms), Bytes{}) << "after step " << i;
        }
    }

    void TearDown() override {
        if (board) board->Stop();
    }

    std::unique_ptr<Pty> pty;
    std::unique_ptr<Peer> peer;
    std::unique_ptr<sim::Board> board;
};

// The length of `flashAfter` also sets how much flash is read back at `checkAt`; where it is
// empty, only the script decides.
struct CommandCase {
    const char* name;
    std::uint32_t loadAt;
    Bytes load;  // put into flash before the board starts
    Script script;
    std::uint32_t checkAt;
    Bytes flashAfter;
};

Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// CRC-32K of 64 bytes 0x11, high byte first.
const Bytes Crc11{0x10, 0xE2, 0xD7, 0x4A};
Bytes Count(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0xA0 + i);
    return b;
}

}  // namespace

TEST_F(BoardTest, EachCommandAsOnTheWire) {
    const auto low = static_cast<std::uint8_t>(DeviceId & 0xFF);
    const auto high = static_cast<std::uint8_t>(DeviceId >> 8);
    const CommandCase cases[] = {
        {"erase a block from inside", 0x1000, Repeat(0x00, 64), Cmd('Y', 0x1020, 0, B("Yy")), 0x1000,
         Repeat(0xFF, 64)},
        {"program a row", 0, {}, Cmd('P', 0x1000, 32, B("Pp"), Count(32)), 0x1000, Count(32)},
        {"program over written cells ANDs", 0x1000, {0x0F, 0xFF}, Cmd('P', 0x1000, 2, B("Pp"), {0xF3, 0x3C}),
         0x1000, {0x03, 0x3C}},
        {"read back", 0x1000, {1, 2, 3, 4}, Cmd('T', 0x1000, 4, {'T', 1, 2, 3, 4, 't'}), 0x1000, {1, 2, 3, 4}},
        {"identification, then back to the lower 64K", 0x1000, {0x42},
         Cmd('S', 0, 63, B("Ss")) + Cmd('T', 0xFFFE, 2, {'T', low, high, 't'}) + Cmd('S', 0, 0, B("Ss")) +
             Cmd('T', 0x1000, 1, {'T', 0x42, 't'}),
         0x1000, {0x42}},
        {"the boot area ignores erase and program", 0x07FE, {0x11, 0x22},
         Cmd('Y', 0x07C0, 0, B("Yy")) + Cmd('P', 0x07FE, 4, B("Pp"), {0, 0, 0x0F, 0xF0}), 0x07FE,
         {0x11, 0x22, 0x0F, 0xF0}},
        {"unimplemented memory reads zero", 0, {}, Cmd('T', 0x8000, 2, {'T', 0, 0, 't'}), 0x8000, {0, 0}},
        {"unknown letter, then the loop goes on", 0x1000, {0x55},
         Cmd('Q', 0x1234, 5, B("?")) + Cmd('T', 0x1000, 1, {'T', 0x55, 't'}), 0x1000, {0x55}},
        {"a repeated ESC is prompted again", 0, {},
         Script{{{Esc}, {'z'}}} + Cmd('S', 0, 0, B("Ss")), 0, {}},
        {"speed, same rate", 0, {}, Cmd('B', 6665, 0, B("Bb")) + Cmd('S', 0, 0, B("Ss")), 0, {}},
        // The fast transfer. CRC-32K (0xEB31D82E reflected, from all ones, inverted)
        // of Count(64): 0x4CD397CD; of 64 erased bytes: 0x5787E548; of 64 bytes
        // 0x11: Crc11.
        {"fast offer", 0, {}, Cmd('V', 0, 0, {'V', 2, 3, 0, 64, 16, 'v'}), 0, {}},
        {"fast write over written cells, then the CRCs", 0x1000, Repeat(0x00, 64),
         Cmd('X', 0x1000, 1, B("Xx"), Count(64) + Bytes{0x4C, 0xD3, 0x97, 0xCD}) +
             Cmd('H', 0x1000, 2, {'H', 0x4C, 0xD3, 0x97, 0xCD, 0x57, 0x87, 0xE5, 0x48, 'h'}),
         0x1000, Count(64)},
        {"a fast write whose CRC is wrong changes nothing", 0x1000, Repeat(0x00, 64),
         Cmd('X', 0x1000, 1, B("Xr"), Count(64) + Bytes{0x4C, 0xD3, 0x97, 0xCC}), 0x1000, Repeat(0x00, 64)},
        {"a fast write into the boot area is a verify error", 0x07C0, Repeat(0x11, 64),
         Cmd('X', 0x07C0, 1, Bytes{'X', 'e'} + Crc11, Count(64) + Bytes{0x4C, 0xD3, 0x97, 0xCD}), 0x07C0,
         Repeat(0x11, 64)},
        {"more blocks than offered are refused before any data", 0, {},
         Cmd('X', 0x1000, 17, B("?")) + Cmd('X', 0x1000, 0, B("?")) + Cmd('S', 0, 0, B("Ss")), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PowerUp(TestOptions(), B1200, c.loadAt, c.load);
        Enter();
        Play(c.script);
        EXPECT_EQ(board->ReadFlash(c.checkAt, c.flashAfter.size()), c.flashAfter);
    }
}

TEST_F(BoardTest, MismatchedSpeedsGarbleBothWays) {
    PowerUp(TestOptions(), B9600);
    const Bytes greeting = peer->ReadQuiet();
    EXPECT_NE(Text(greeting), "Ok\n");  // board at 1200, program at 9600

    // The speed is set before the reset, so that the new greeting is already read at the right
    // rate.
    peer->SetSpeed(B1200);
    board->PressReset();
    Enter();
    // The peer still listens at 1200, so both reply letters must leave before the board changes
    // its rate. The values fit 8,000,000 / (value + 1): 68 gives 115942, and 6665, the same-rate
    // case, gives 1200.
    Play(Cmd('B', 68, 0, B("Bb")));  // the board now runs at 115200 (nominally 115942)
    EXPECT_NEAR(board->Rate(), 115942, 1);
    peer->Write({Esc});  // still at 1200: the board sees only zeros and stays quiet
    // One bit at 1200 lasts about 97 bit times at the board's new rate, so no ESC can be made out
    // of it.
    EXPECT_EQ(peer->ReadQuiet(), Bytes{});
    peer->SetSpeed(B115200);
    // 115200 and 115942 differ by about 0.6 %, which the line must tolerate.
    Play(Cmd('S', 0, 0, B("Ss")));
}

TEST_F(BoardTest, WithoutEscTheFirmwareStartsAndReportsTheApplication) {
    auto options = TestOptions();
    options.greetingWindow = 100ms;
    PowerUp(options, B1200, 0x0800, {0x01, 0x02});
    const std::string text = Text(peer->ReadQuiet());
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the text begins with the greeting.
    EXPECT_EQ(text.rfind("Ok\n", 0), 0u);
    EXPECT_NE(text.find("application 2 bytes from 0x0800, checksum 0x0003"), std::string::npos) << text;
}

// The steps are written out because Play() would fail here: the firmware's text follows the 'C' at
// once, where Play() demands quiet. Nothing was loaded, hence an application of 0 bytes.
TEST_F(BoardTest, RunCommandStartsTheFirmware) {
    PowerUp(TestOptions());
    Enter();
    peer->Write({Esc});
    ASSERT_EQ(peer->Read(1), Bytes{'z'});
    peer->Write({'C', 0, 0, 0});
    const std::string text = Text(peer->ReadQuiet());
    EXPECT_EQ(text.substr(0, 1), "C");
    EXPECT_NE(text.find("application 0 bytes"), std::string::npos) << text;
}

TEST_F(BoardTest, FirmwareTextCarriesTypedValues) {
    auto options = TestOptions();
    options.greetingWindow = 50ms;
    PowerUp(options);
    const Bytes out = peer->ReadQuiet();
    const std::string text = Text(out);
    const auto line = text.find("#1 ");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 0);  // the terminal would drop a NUL
    // Each code is followed by its number of value bytes, then the next label.
    const struct {
        const char* label;
        std::uint8_t code;
        int bytes;
    } fields[] = {{" u8=", 14, 1},  {" s8=", 15, 1},  {" u16=", 16, 2}, {" s16=", 17, 2}, {" u24=", 18, 3},
                  {" s24=", 19, 3}, {" u32=", 20, 4}, {" s32=", 21, 4}, {" f=", 22, 4},   {" f8=", 23, 8}};
    // The search goes on from the end of the last value, so the fields must come in this order,
    // and value bytes that happen to look like a label are not searched.
    std::size_t at = line;
    for (const auto& f : fields) {
        at = text.find(f.label, at);
        ASSERT_NE(at, std::string::npos) << f.label;
        at += std::strlen(f.label);
        EXPECT_EQ(static_cast<std::uint8_t>(text[at]), f.code) << f.label;
        // Steps over the code and its value; after the last field `at` stands just behind the
        // 8-byte value, which the next checks rely on.
        at += 1 + f.bytes;
    }
    std::uint32_t bits = 0;  // the last four bytes of the 8-byte value: big-endian single
    for (int i = 4; i > 0; --i) bits = bits << 8 | static_cast<std::uint8_t>(text[at - i]);
    // Line #1 carries 100 * sin(0.1), about 9.983.
    EXPECT_NEAR(std::bit_cast<float>(bits), 100.0 * std::sin(0.1), 1e-3);
    // The codes 0x18 to 0x1A follow on from 23 but carry no value: the line end comes right behind
    // them.
    EXPECT_EQ(text.substr(at, 6), std::string("\t\x18\x19\x1a\r\n"));
}

TEST_F(BoardTest, EscTSendsACaptureOfTriggeredWaves) {
    auto options = TestOptions();
    options.greetingWindow = 50ms;
    PowerUp(options);
    // Takes the greeting and the first text line off the line, so that the capture's header is the
    // next thing read.
    peer->ReadQuiet();
    peer->Write({Esc, 'T'});
    // The header holds 4 waves of 0x0400 = 1024 bytes each, high byte first.
    const Bytes header = peer->Read(5);
    ASSERT_EQ(header, (Bytes{'r', 1, 4, 0x04, 0x00}));
    const Bytes data = peer->Read(4 * 1024);
    ASSERT_EQ(data.size(), 4u * 1024);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        // Three head bytes, then three runs of 256 at 3, 259 and 515, which end at 3 + 3 * 256 =
        // 771; the rest is zero. The first run is a ring whose oldest place is wave[0], so the
        // newest sample lies one before it: for 0 that is (0 + 255) % 256 = 255, at wave[258].
        const std::uint8_t* wave = data.data() + w * 1024;
        EXPECT_LE(wave[1], 6);
        EXPECT_LE(wave[2], 17);
        // The newest pre-trigger sample lies below the trigger level, time zero at or above it.
        EXPECT_LT(wave[3 + (wave[0] + 255) % 256], 128);
        EXPECT_GE(wave[259], 128);
        EXPECT_TRUE(std::all_of(wave + 771, wave + 1024, [](std::uint8_t b) { return b == 0; }));
    }
    // MakeCapture gives the same waves for the same number: 0 is the first capture of this board
    // and 1 the second.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 1024), sim::MakeCapture(0)[0]);

    board->RequestCapture();  // the board's own terminal asks at once
    const Bytes second = sim::CaptureFrame(sim::MakeCapture(1));
    EXPECT_EQ(peer->Read(second.size()), second);
}

TEST_F(BoardTest, ResetsGreetAgain) {
    auto options = TestOptions();
    options.resetEvery = 300ms;
    PowerUp(options);
    Enter();
    // The wait is far longer than the period, so a slow machine does not fail the test. The ESC
    // after it shows that an automatic reset opens the greeting window again.
    EXPECT_EQ(Text(peer->Read(3, 3000ms)), "Ok\n");  // the automatic reset
    peer->Write({Esc});
    ASSERT_EQ(peer->Read(1), Bytes{'q'});
    board->PressReset();
    EXPECT_EQ(Text(peer->Read(3)), "Ok\n");
}

// A capture that takes longer than the reset period still goes out whole, and the
// automatic resets come back after it.
TEST_F(BoardTest, AnAutomaticResetWaitsForTheCapture) {
    auto options = TestOptions();
    options.greetingWindow = 50ms;
    options.pace = true;
    options.resetRate = 19200;  // the capture takes about 2.1 s
    options.resetEvery = 800ms;
    PowerUp(options, B19200);
    peer->ReadQuiet();
    peer->Write({Esc, 'T'});
    const Bytes frame = sim::CaptureFrame(sim::MakeCapture(0));
    // Paced by sleeps, which a loaded machine stretches: the waits are for the bytes,
    // with room to spare, not for the line's time.
    EXPECT_EQ(peer->Read(frame.size(), 15000ms), frame);
    EXPECT_EQ(Text(peer->Read(3, 15000ms)), "Ok\n");
}

// Commands that keep coming, as in a programming run, hold the automatic reset;
// it comes a period after the last one.
TEST_F(BoardTest, AnAutomaticResetWaitsWhileCommandsCome) {
    auto options = TestOptions();
    options.resetEvery = 300ms;
    PowerUp(options);
    Enter();
    // Twelve commands 100 ms apart last 1.2 s, four reset periods, while each gap stays well below
    // one. A reset in between would put a greeting where the three reply bytes are expected.
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(100ms);
        peer->Write({Esc, 'S', 0, 0, 0});
        ASSERT_EQ(peer->Read(3), (Bytes{'z', 'S', 's'})) << i;
    }
    EXPECT_EQ(Text(peer->Read(3, 3000ms)), "Ok\n");
}

TEST_F(BoardTest, BurstPrintsManyLines) {
    auto options = TestOptions();
    options.greetingWindow = 50ms;
    PowerUp(options);
    // The first text line must be gone before the burst, or it would be counted with the 200.
    peer->ReadQuiet();
    board->RequestBurst();
    const std::string text = Text(peer->ReadQuiet());
    std::size_t lines = 0;
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) ++lines;
    EXPECT_EQ(lines, 200u);
}

TEST_F(BoardTest, PacedOutputTakesTheLineTime) {
    auto options = TestOptions();
    options.pace = true;
    options.greetingWindow = 100ms;
    PowerUp(options);
    // 120 bytes of banner and text at 1200 baud need a second; unpaced they take
    // microseconds. The bound is loose on purpose.
    const auto start = std::chrono::steady_clock::now();
    // 123 bytes of ten bits take 1.025 s at 1200 baud. The clock starts after the board does, so
    // part of that time may already have passed.
    peer->Read(123);
    EXPECT_GT(std::chrono::steady_clock::now() - start, 700ms);
}

struct FaultCase {
    const char* name;
    sim::Fault::Kind kind;
    // "byte:n" counts the bytes the board sends, from 1. "cmd:n+k" counts the commands from 1 and,
    // for faults in the output, the reply bytes from the prompt, which is 0: in 'z', 'Y', 'y' the
    // place cmd:1+2 is the 'y'. The ESC that enters the loop is not counted as a command.
    const char* place;
    bool enter;  // get into the command loop first
    Script script;
};

TEST_F(BoardTest, FaultsStrikeWhereAimed) {
    using K = sim::Fault::Kind;
    const FaultCase cases[] = {
        {"drop the greeting's second byte", K::Drop, "byte:2", false, {{{}, B("O\n")}}},
        {"flip the greeting's first byte", K::Flip, "byte:1", false, {{{}, B("Nk\n")}}},
        {"drop a prompt", K::Drop, "cmd:1", true, Script{{{Esc}, {}}} + Cmd('S', 0, 0, B("Ss"))},
        {"flip a prompt", K::Flip, "cmd:2+0", true, Cmd('S', 0, 0, B("Ss")) + Script{{{Esc}, {'{'}}}},
        {"wrong completion letter", K::WrongLetter, "cmd:1+2", true, Cmd('Y', 0x1000, 0, B("YY"))},
        {"wrong acknowledgement", K::WrongLetter, "cmd:1+1", true, Cmd('S', 0, 0, B("ss"))},
        {"flip a data byte of a read-back", K::Flip, "cmd:1+3", true, Cmd('T', 0x1000, 2, {'T', 0xFF, 0xFE, 't'})},
        {"flip a byte the board receives in a fast write", K::FlipIn, "cmd:1+4", true,
         Cmd('X', 0x1000, 1, B("Xr"), Count(64) + Bytes{0x4C, 0xD3, 0x97, 0xCD})},
        {"silent from the second command on", K::Silence, "cmd:2", true,
         Cmd('S', 0, 0, B("Ss")) + Script{{{Esc}, {}}, {{Esc}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = TestOptions();
        options.faults = {*sim::ParseFaultPlace(c.kind, c.place)};
        PowerUp(options);
        if (c.enter) Enter();
        Play(c.script);
    }
}

TEST_F(BoardTest, SilenceLastsUntilReset) {
    auto options = TestOptions();
    options.faults = {*sim::ParseFaultPlace(sim::Fault::Kind::Silence, "cmd:1")};
    PowerUp(options);
    Enter();
    Play({{{Esc}, {}}});
    board->PressReset();
    Enter();
    // The first command after the reset is answered, so the fault does not strike a second time.
    Play(Cmd('S', 0, 0, B("Ss")));
}

// Works without the fixture because the test must close the master itself, and must be sure that
// no other slave stays open.
TEST(BoardHangUp, TheLineHangsUpWhereAimed) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);  // the test's Peer is the one open slave, as the program's port would be
    Peer peer(name, B1200);
    auto options = TestOptions();
    options.faults = {*sim::ParseFaultPlace(sim::Fault::Kind::HangUp, "cmd:1")};
    // The callback refers to the local `master`; the board is declared later and so is gone before
    // it.
    options.onHangUp = [&] { close(master); };
    sim::Board board(options);
    board.Start(master);
    ASSERT_EQ(Text(peer.Read(3)), "Ok\n");
    peer.Write({Esc});
    ASSERT_EQ(peer.Read(1), Bytes{'q'});
    peer.Write({Esc});  // the line hangs up instead of the prompt
    // POLLHUP is reported even though only POLLIN is asked for.
    pollfd p{peer.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    std::uint8_t byte = 0;
    // After a hang-up a read gives either end of file or an error, and both are accepted.
    EXPECT_LE(read(peer.Fd(), &byte, 1), 0);
    board.Stop();
    EXPECT_TRUE(board.HungUp());
}

TEST(FaultPlace, ParsesWhereAFaultStrikes) {
    const auto k = sim::Fault::Kind::Drop;
    const auto byte = sim::ParseFaultPlace(k, "byte:17");
    ASSERT_TRUE(byte);
    EXPECT_EQ(byte->anchor, sim::Fault::Anchor::Byte);
    EXPECT_EQ(byte->number, 17u);
    const auto cmd = sim::ParseFaultPlace(k, "cmd:4+3");
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->anchor, sim::Fault::Anchor::Command);
    EXPECT_EQ(cmd->number, 4u);
    EXPECT_EQ(cmd->offset, 3u);
    // Refused are a missing number, a byte place of 0, since counting starts at 1, a '+' without a
    // number, an unknown anchor, and anything left over after the number.
    for (const char* bad : {"", "byte:", "byte:0", "cmd:x", "cmd:2+", "cmd:2+x", "line:3", "byte:3x"})
        EXPECT_FALSE(sim::ParseFaultPlace(k, bad)) << bad;
}
