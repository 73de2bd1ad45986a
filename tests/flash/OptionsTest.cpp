// The command line of quorvel-flash: what each one means, and what is refused.
#include "tools/flash/Options.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Args = std::vector<std::string>;

// A refusal is recorded without stopping the test, so the caller still gets the options as the
// parser left them and its own checks add to the report.
FlashOptions Parsed(const Args& args) {
    FlashOptions o;
    std::string error;
    EXPECT_TRUE(ParseFlashOptions(args, o, error)) << error;
    return o;
}

}  // namespace

TEST(FlashOptions, ProgrammingWithTheDefaults) {
    const FlashOptions o = Parsed({"fw.hex"});
    EXPECT_EQ(o.job, FlashJob::Program);
    EXPECT_EQ(o.hexFile, "fw.hex");
    EXPECT_EQ(o.port, "");
    // 0 is not among the rates the parser accepts, so it can stand for a rate that was not given.
    EXPECT_EQ(o.baud, 0);
    EXPECT_EQ(o.progBaud, 0);
    EXPECT_EQ(o.waitSeconds, 30);
    EXPECT_EQ(o.reset, ResetLine::None);
    EXPECT_EQ(o.resetMs, 40);
    EXPECT_EQ(o.procFile, "");
    EXPECT_EQ(o.settingsFile, "");
    EXPECT_FALSE(o.run || o.quiet || o.json || o.help || o.noEndOk);
}

// Values come both as --name=value and as the next argument, with the HEX file after the options.
// The wait of 0 is the lowest value allowed and must not be mistaken for a missing one.
TEST(FlashOptions, EveryOptionTakesItsValueEitherWay) {
    const FlashOptions o = Parsed({"--port=/dev/ttyUSB0", "--baud", "9600", "--prog-baud=115200", "--wait", "0",
                                   "--reset", "rts", "--reset-ms=100", "--proc", "p.txt", "--settings=s.LOG", "--run",
                                   "-q", "--json", "--no-end-ok", "--fast", "fw.hex"});
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_EQ(o.baud, 9600);
    EXPECT_EQ(o.progBaud, 115200);
    EXPECT_EQ(o.waitSeconds, 0);
    EXPECT_EQ(o.reset, ResetLine::Rts);
    EXPECT_EQ(o.resetMs, 100);
    EXPECT_EQ(o.procFile, "p.txt");
    EXPECT_EQ(o.settingsFile, "s.LOG");
    EXPECT_TRUE(o.run && o.quiet && o.json && o.noEndOk && o.fast);
    EXPECT_EQ(o.hexFile, "fw.hex");
}

TEST(FlashOptions, TheJobs) {
    struct Case {
        Args args;
        FlashJob job;
        std::string hexFile;
        std::string readFile;
    };
    // --read takes out.hex as its own value, so hexFile stays empty. --run alone is a job of its
    // own: with a file the job is programming, with --identify it stays an identify. After -- a
    // name may begin with a dash.
    const Case cases[] = {
        {{"--verify-only", "fw.hex"}, FlashJob::VerifyOnly, "fw.hex", ""},
        {{"fw.hex", "--verify-only"}, FlashJob::VerifyOnly, "fw.hex", ""},
        {{"--read", "out.hex"}, FlashJob::Read, "", "out.hex"},
        {{"--erase"}, FlashJob::Erase, "", ""},
        {{"--identify", "--run"}, FlashJob::Identify, "", ""},
        {{"--run"}, FlashJob::RunOnly, "", ""},
        {{"--run", "fw.hex"}, FlashJob::Program, "fw.hex", ""},
        {{"--", "-odd.hex"}, FlashJob::Program, "-odd.hex", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const FlashOptions o = Parsed(c.args);
        EXPECT_EQ(o.job, c.job);
        EXPECT_EQ(o.hexFile, c.hexFile);
        EXPECT_EQ(o.readFile, c.readFile);
    }
    // Help needs no job.
    EXPECT_TRUE(Parsed({"--help"}).help);
    // By the rule of the next test these two jobs together are refused; the request for help wins
    // over the conflict.
    EXPECT_TRUE(Parsed({"-h", "--erase", "--identify"}).help);
}

// One --port is the port of the job; more of them, or a file of ports, are a job
// on each.
TEST(FlashOptions, SeveralPortsAreJobsOnEach) {
    const FlashOptions one = Parsed({"--port", "A", "fw.hex"});
    EXPECT_EQ(one.port, "A");
    EXPECT_FALSE(ManyPorts(one));
    const FlashOptions two = Parsed({"--port", "A", "--port=B", "fw.hex"});
    EXPECT_EQ(two.ports, (Args{"A", "B"}));
    EXPECT_EQ(two.port, "");
    EXPECT_TRUE(ManyPorts(two));
    const FlashOptions listed = Parsed({"--ports-from", "bench.txt", "--verify-only", "fw.hex"});
    EXPECT_EQ(listed.portsFrom, "bench.txt");
    EXPECT_TRUE(ManyPorts(listed));
}

TEST(FlashOptions, CommandLinesThatMakeNoSense) {
    const std::string rates = "one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";
    const std::pair<Args, std::string> cases[] = {
        {{}, "no HEX file to program"},
        {{"--quiet"}, "no HEX file to program"},
        {{"a.hex", "b.hex"}, "one HEX file at a time (a.hex, b.hex)"},
        {{"--verify-only"}, "--verify-only needs the HEX file to compare with"},
        {{"--read", "out.hex", "fw.hex"}, "a HEX file goes with programming or --verify-only, not with --read"},
        {{"--erase", "fw.hex"}, "a HEX file goes with programming or --verify-only, not with --erase"},
        {{"--identify", "fw.hex"}, "a HEX file goes with programming or --verify-only, not with --identify"},
        {{"--erase", "--read", "o.hex"}, "one of --verify-only, --read, --erase and --identify at a time"},
        {{"--baud", "1000", "fw.hex"}, "--baud 1000: " + rates},
        {{"--prog-baud=fast", "fw.hex"}, "--prog-baud fast: " + rates},
        {{"--wait", "-1", "fw.hex"}, "--wait -1: a number of seconds from 0 to 86400"},
        {{"--wait", "86401", "fw.hex"}, "--wait 86401: a number of seconds from 0 to 86400"},
        {{"--reset-ms", "0", "fw.hex"}, "--reset-ms 0: a number of milliseconds from 1 to 10000"},
        {{"--reset", "DTR", "fw.hex"}, "--reset DTR: dtr, rts or none"},
        {{"fw.hex", "--wait"}, "--wait needs a value"},
        {{"--port=", "fw.hex"}, "--port needs a value"},
        {{"--bogus", "fw.hex"}, "unknown option --bogus"},
        {{"--erase=1"}, "unknown option --erase=1"},
        {{"--port", "A", "--port", "B", "--read", "o.hex"}, "--read writes one file: it takes one port at a time"},
        {{"--ports-from", "list", "--read", "o.hex"}, "--read writes one file: it takes one port at a time"},
        {{"--port", "A", "--port", "B", "--trace", "t.txt", "fw.hex"},
         "--trace writes one file: it takes one port at a time"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        FlashOptions o;
        std::string error;
        EXPECT_FALSE(ParseFlashOptions(args, o, error));
        EXPECT_EQ(error, message);
    }
}

// The help is the manual: every option the parser takes and every exit code.
TEST(FlashOptions, HelpNamesEveryOptionAndExitCode) {
    const std::string help = FlashHelpText();
    // The two spaces searched for before the name tie the match to an entry set in from the
    // margin, so an option merely mentioned in a sentence does not count.
    for (const char* option : {"--port PORT", "--baud RATE", "--prog-baud RATE", "--wait SECONDS",
                               "--reset dtr|rts|none", "--reset-ms MS", "--proc FILE", "--settings FILE",
                               "--verify-only FILE", "--read OUT.hex", "--erase", "--identify", "--run",
                               "--no-end-ok", "-q, --quiet", "--json", "-h, --help"})
        EXPECT_NE(help.find("  " + std::string(option)), std::string::npos) << option;
    // The pattern wants the code at the start of a line, two spaces in, followed by spaces and a
    // lower-case word; a digit elsewhere in the text does not match.
    for (const int code : {FlashExit::Ok, FlashExit::VerifyError, FlashExit::NoResponse, FlashExit::FileError,
                           FlashExit::PortError, FlashExit::Aborted, FlashExit::Usage})
        EXPECT_TRUE(std::regex_search(help, std::regex("\n  " + std::to_string(code) + " +[a-z]"))) << code;
    // A manual that fits a terminal.
    std::size_t from = 0;
    // from is the start of a line and end its newline, so end - from is the length without the
    // newline. Text after the last newline is not measured.
    for (std::size_t end = help.find('\n'); end != std::string::npos; from = end + 1, end = help.find('\n', from))
        EXPECT_LE(end - from, 80u) << help.substr(from, end - from);
}
