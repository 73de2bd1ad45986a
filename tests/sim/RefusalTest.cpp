// What the simulated board cannot model it refuses, saying why: processor lines
// whose flash it could not build, and option values that do not fit their field.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Flash.h"

namespace {

struct LineCase {
    const char* line;
    const char* problem;
};

TEST(Refusal, ProcessorLinesTheFlashCannotHoldSayWhy) {
    // A line can pass the checks on single fields and fail on how they combine: 4096 is a power of
    // two, yet larger than the 1 KiB memory. The texts are compared whole, so a change of wording
    // in the parser has to be made here too.
    const LineCase cases[] = {
        {"BIG.108,4096:32;1-0", "an erase block of 4096 bytes does not divide the memory of 1024 bytes"},
        {"ODD.108,2048:32;3-0", "an erase block of 2048 bytes does not divide the memory of 3072 bytes"},
        {"HUGE.108,64:32;3000000-2048", "a memory of 3000000 KiB is not 1 to 2048 KiB"},
        {"NONE.108,64:32;0-0", "a memory of 0 KiB is not 1 to 2048 KiB"},
        {"PIC.108,60:32;32-2048", "an erase block of 60 bytes is no power of two"},
        {"PIC.108,64:128;32-2048", "a write row of 128 bytes is no power of two up to the erase block"},
        {"PIC.108,64:32;2-4096", "a boot area of 4096 bytes is not inside the memory"},
        {"PIC.108,64:32;x-2048", "'x' is not a decimal number"},
        {"PIC.1080,64:32;32-2048", "the key '1080' is not three hexadecimal digits"},
        {".108,64:32;32-2048", "no name before the '.'"},
        {"PIC18F4520", "not of the form name.key,erase:row;memory-boot"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::string problem;
        EXPECT_FALSE(sim::ParseProcessorLine(c.line, &problem));
        EXPECT_EQ(problem, c.problem);
    }
    // The largest memory and a block of the whole memory are still whole flashes.
    for (const char* line : {"TOP.108,64:32;2048-2048", "ONE.108,1024:64;1-0"}) {
        const auto p = sim::ParseProcessorLine(line);
        ASSERT_TRUE(p) << line;
        sim::Flash flash(*p);
        // Erasing at the last address makes the last block end exactly where the memory ends; in
        // the second line that block is the entire 1024 bytes.
        flash.EraseBlock(static_cast<std::uint32_t>(p->flashSize - 1));
        EXPECT_EQ(flash.Read(static_cast<std::uint32_t>(p->flashSize - 1)), 0xFF) << line;
    }
}

// quorvel-sim with `options` in a folder of its own; its exit status and what it printed.
struct Ran {
    // Stays -1 when the folder or the pipe could not be made, and is set to -1 when the command
    // did not exit normally, so it can't pass for an expected exit status.
    int status = -1;
    std::string output;
};

// The options go to the shell unquoted, which splits them into words, so they must hold nothing
// the shell would treat specially. Without a list, no proc.txt is put in the folder.
Ran RunSim(const std::string& options, const std::string& procList = "") {
    char pattern[] = "/tmp/quorvel-sim-refusal-XXXXXX";
    if (!mkdtemp(pattern)) return {};
    const std::string folder = pattern;
    // The temporary stream closes at the end of this statement, so the list is complete on disk
    // before the program starts.
    if (!procList.empty()) std::ofstream(folder + "/proc.txt") << procList;
    const std::string command = "cd " + folder + " && " QUORVEL_SIM " " + options + " </dev/null 2>&1";
    Ran ran;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // Reads until the program closes its output, so a program that accepted its options and
        // kept running would hold the test here.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) ran.output.append(buffer, n);
        const int status = pclose(pipe);
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Only after pclose has waited for the command is the folder no longer in use.
    std::filesystem::remove_all(folder);
    return ran;
}

struct OptionCase {
    const char* options;
    const char* message;
};

TEST(Refusal, OptionValuesThatDoNotFitAreRefusedNotCut) {
    // 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits; the refusal must name the
    // allowed range instead.
    const OptionCase cases[] = {
        {"--baud 4294967296", "quorvel-sim: --baud wants a rate in baud from 1 to 4000000\n"},
        {"--baud -1200", "quorvel-sim: --baud wants a rate in baud from 1 to 4000000\n"},
        {"--reset-every 99999999999", "quorvel-sim: --reset-every wants seconds from 1 to 86400\n"},
        {"--erase-ms 9223372036854775807", "quorvel-sim: --erase-ms wants milliseconds from 0 to 86400000\n"},
        {"--latency-ms -5", "quorvel-sim: --latency-ms wants milliseconds from 0 to 86400000\n"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.options);
        const Ran ran = RunSim(c.options);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.output, c.message);
    }
}

TEST(Refusal, AListLineTheBoardCannotModelNamesItself) {
    const Ran ran = RunSim("--processor BIG", "heading\nheading\nPIC18F4520.108,64:32;32-2048\nBIG.108,4096:32;1-0\n");
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.output, "quorvel-sim: cannot model line 4 of proc.txt (BIG): an erase block of 4096 bytes "
                          "does not divide the memory of 1024 bytes\n");
}

}  // namespace
