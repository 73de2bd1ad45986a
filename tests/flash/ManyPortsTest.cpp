// quorvel-flash on several ports at once, as a child process against simulated
// boards on ptys: one job per port, a port that fails stopping no other, the
// summary line of each port and the worst exit code, --json's array, and a stop
// signal that stops them all.
#include "FlashTestSupport.h"

#include "BootTestSupport.h"
#include "support/Pty.h"
#include "tools/flash/ManyPorts.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

using namespace flashtest;
using boottest::Pattern;
using boottest::QuietBoard;

namespace {

const std::string ProcList = QUORVEL_SOURCE_DIR "/data/proc.txt";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Boards that greet again and again until one answers: each job waits for its own
// greeting whenever it is ready.
sim::BoardOptions GreetingBoard(std::vector<sim::Fault> faults = {}) {
    sim::BoardOptions options = QuietBoard();
    options.greetingWindow = 100ms;
    options.resetEvery = 300ms;
    options.faults = std::move(faults);
    return options;
}

class ManyPortsTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(settings, ""); }
    void TearDown() override {
        process.reset();
        for (auto& board : boards)
            if (board) board->Stop();
    }
    // A pty with a board on it, or none (a silent port) for null options.
    void AddPort(std::optional<sim::BoardOptions> options) {
        ptys.push_back(std::make_unique<Pty>());
        boards.push_back(options ? std::make_unique<sim::Board>(std::move(*options)) : nullptr);
        if (boards.back()) boards.back()->Start(ptys.back()->Master());
    }
    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> args{"--settings", settings, "--proc", ProcList, "--baud", "1200",
                                      "--prog-baud", "115200", "--wait", "5"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    TempFolder folder;
    std::string settings = folder / "quorvel.LOG";
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<std::unique_ptr<sim::Board>> boards;
    std::unique_ptr<FlashProcess> process;
};

// Four boards, one silent and one that answers a block wrongly: the other two
// are programmed, and the summary and the exit code say how each port went.
TEST_F(ManyPortsTest, EachPortRunsItsOwnJobAndTheWorstOutcomeIsTheExitCode) {
    AddPort(GreetingBoard());
    AddPort(std::nullopt);
    AddPort(GreetingBoard({*sim::ParseFaultPlace(sim::Fault::Kind::WrongLetter, "cmd:5+2")}));
    AddPort(GreetingBoard());
    const Bytes data = Pattern(0x0800, 3);
    const std::string file = folder / "fw.hex";
    WriteFile(file, HexRecords(0x0800, data));
    // The last port comes from a file of ports.
    const std::string list = folder / "ports.txt";
    WriteFile(list, "# the bench\n\n" + ptys[3]->SlavePath() + "\n");

    process = std::make_unique<FlashProcess>(Args({"--port", ptys[0]->SlavePath(), "--port", ptys[1]->SlavePath(),
                                                   "--port", ptys[2]->SlavePath(), "--ports-from", list, file}));
    EXPECT_EQ(process->Wait(), 2) << process->Err();
    for (const std::size_t ok : {0u, 3u}) EXPECT_EQ(boards[ok]->ReadFlash(0x0800, data.size()), data) << ok;

    const auto lines = Lines(process->Out());
    ASSERT_EQ(lines.size(), 4u) << process->Out();
    const std::string okLine = "PIC18F4520  ok  2048 bytes  [0-9]+\\.[0-9] s";
    for (const auto& [index, pattern] :
         {std::pair{0, okLine}, {1, "-  no-response     0 bytes  [0-9]+\\.[0-9] s"},
          {2, "PIC18F4520  no-response     0 bytes  [0-9]+\\.[0-9] s"}, {3, okLine}}) {
        const std::string port = ptys[static_cast<std::size_t>(index)]->SlavePath();
        EXPECT_TRUE(std::regex_match(lines[static_cast<std::size_t>(index)],
                                     std::regex(port + " +" + std::regex_replace(pattern, std::regex(" +"), " +"))))
            << lines[static_cast<std::size_t>(index)];
    }
    // Off a terminal: the errors under their port's name, and one line per port as
    // it ends.
    const std::string err = process->Err();
    EXPECT_TRUE(std::regex_search(
        err, std::regex(ptys[1]->SlavePath() + " +Transfer failed - Pic does not respond: no greeting within 5 s")))
        << err;
    for (const auto& pty : ptys) EXPECT_TRUE(std::regex_search(err, std::regex(pty->SlavePath() + " +[a-z-]+: ")))
        << err;
    EXPECT_FALSE(Contains(err, "\033"));
}

TEST_F(ManyPortsTest, JsonGivesOneObjectPerPortInTheirOrder) {
    AddPort(GreetingBoard());
    AddPort(std::nullopt);
    const std::string file = folder / "fw.hex";
    WriteFile(file, HexRecords(0x0800, Pattern(0x0100, 4)));
    process = std::make_unique<FlashProcess>(
        Args({"--json", "--wait", "2", "--port", ptys[0]->SlavePath(), "--port", ptys[1]->SlavePath(), file}));
    EXPECT_EQ(process->Wait(), 2);
    const std::string out = process->Out();
    ASSERT_EQ(Lines(out).size(), 1u) << out;
    EXPECT_EQ(out.front(), '[');
    const auto first = out.find("\"port\":\"" + ptys[0]->SlavePath() + "\"");
    const auto second = out.find("\"port\":\"" + ptys[1]->SlavePath() + "\"");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_TRUE(Contains(out, "\"outcome\":\"ok\"")) << out;
    EXPECT_TRUE(Contains(out, "\"outcome\":\"no-response\"")) << out;
}

// A stop signal stops every job at its next block, and each says so.
TEST_F(ManyPortsTest, AStopSignalStopsEveryPort) {
    for (int i = 0; i < 3; ++i) {
        sim::BoardOptions options = GreetingBoard();
        options.eraseTime = 20ms;  // long enough that the signal comes mid-run
        AddPort(options);
    }
    const std::string file = folder / "fw.hex";
    WriteFile(file, HexRecords(0x0800, Pattern(0x4000, 5)));
    std::vector<std::string> args;
    for (const auto& pty : ptys) args.insert(args.end(), {"--port", pty->SlavePath()});
    args.push_back(file);
    process = std::make_unique<FlashProcess>(Args(args));
    // Every board has had its first block erased: every job is in its block loop.
    for (int i = 0; i < 4000; ++i) {
        bool all = true;
        for (const auto& board : boards) all = all && board->ReadFlash(0x0800, 1)[0] != 0xFF;
        if (all) break;
        std::this_thread::sleep_for(5ms);
    }
    process->Signal(SIGINT);
    EXPECT_EQ(process->Wait(), 5) << process->Err();
    for (const std::string& line : Lines(process->Out())) EXPECT_TRUE(Contains(line, " aborted ")) << line;
    for (const auto& board : boards) EXPECT_EQ(board->ReadFlash(0x0800 + 0x3FC0, 64), Bytes(64, 0xFF));
}

TEST(ManyPortsSummary, ColumnsLineUpAndTheWorstCodeWins) {
    FlashResult a;
    a.port = "/dev/ttyUSB0";
    a.processor = "PIC18F4520";
    a.bytes = 2048;
    a.seconds = 3.25;
    FlashResult b;
    b.port = "COM3";
    b.exitCode = 2;
    b.seconds = 5;
    EXPECT_EQ(SummaryLines({a, b}), (std::vector<std::string>{"/dev/ttyUSB0  PIC18F4520  ok           2048 bytes  3.2 s",
                                                              "COM3          -           no-response     0 bytes  5.0 s"}));
    EXPECT_EQ(WorstExitCode({a, b}), 2);
    EXPECT_EQ(WorstExitCode({}), 0);
}

TEST(ManyPortsList, PortsComeFromTheOptionsThenTheFileEachOnce) {
    TempFolder folder;
    const std::string list = folder / "ports.txt";
    WriteFile(list, "  /dev/ttyUSB1 \r\n# spare\n\n/dev/ttyUSB0\n/dev/ttyUSB2\n");
    FlashOptions options;
    options.ports = {"/dev/ttyUSB0"};
    options.portsFrom = list;
    std::vector<std::string> ports;
    std::string error;
    ASSERT_TRUE(CollectPorts(options, ports, error)) << error;
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"}));

    options.portsFrom = folder / "none.txt";
    EXPECT_FALSE(CollectPorts(options, ports, error));
    EXPECT_EQ(error, "Ports file can NOT be read: " + options.portsFrom + " (No such file or directory)");
    WriteFile(list, "# nothing yet\n");
    options.portsFrom = list;
    options.ports.clear();
    EXPECT_FALSE(CollectPorts(options, ports, error));
    EXPECT_EQ(error, "Ports file names no port: " + list);
}

}  // namespace
