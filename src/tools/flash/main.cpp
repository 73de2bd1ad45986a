// quorvel-flash: flashing a board through its bootloader from the command line.
// The work is Flasher's; here only the command line, the output style and the
// exit code.
#include "tools/flash/Flasher.h"
#include "tools/flash/ManyPorts.h"
#include "tools/flash/Options.h"
#include "tools/flash/Output.h"
#include "tools/flash/System.h"

#include "BuildInfo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The job on every port at once; the summary, or the array of --json, at the end.
int RunOnPorts(const FlashOptions& options, const std::string& executablePath) {
    std::vector<std::string> ports;
    std::string error;
    if (!CollectPorts(options, ports, error)) {
        FlashResult result;
        result.exitCode = FlashExit::FileError;
        result.message = error;
        std::fputs((error + "\n").c_str(), stderr);
        if (options.json) std::fputs((ResultsJson({result}) + "\n").c_str(), stdout);
        return result.exitCode;
    }
    std::vector<FlashResult> results;
    const int code = RunManyPorts(options, ports, executablePath,
                                  OutputStyle{ErrorIsTerminal(), options.quiet, options.json, TerminalColumns()}, results);
    if (options.json) std::fputs((ResultsJson(results) + "\n").c_str(), stdout);
    else if (!options.quiet)
        for (const std::string& line : SummaryLines(results)) std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    FlashOptions options;
    std::string error;
    if (!ParseFlashOptions(arguments, options, error)) {
        FlashResult result;
        result.exitCode = FlashExit::Usage;
        result.message = "quorvel-flash: " + error + " (see --help)";
        std::fputs((result.message + "\n").c_str(), stderr);
        if (AsksForJson(arguments)) std::fputs((ResultJson(result) + "\n").c_str(), stdout);
        return FlashExit::Usage;
    }
    if (options.help) {
        std::fputs(FlashHelpText().c_str(), stdout);
        return FlashExit::Ok;
    }
    if (options.version) {
        std::printf("quorvel-flash %s\n", QuorvelVersion);
        return FlashExit::Ok;
    }
    InstallStopSignals();
    if (ManyPorts(options)) return RunOnPorts(options, ExecutablePath(argv[0]));
    FlashOutput output(OutputStyle{OutputIsTerminal(), options.quiet, options.json, TerminalColumns()});
    FlashResult result;
    const int code = RunFlashJob(options, ExecutablePath(argv[0]), output, result);
    if (options.json) {
        std::fputs((ResultJson(result) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    return code;
}
