// quorvel-flash: flashing a board through its bootloader from the command line.
// The work is Flasher's; here only the command line, the output style and the
// exit code.
#include "tools/flash/Flasher.h"
#include "tools/flash/Options.h"
#include "tools/flash/Output.h"
#include "tools/flash/System.h"

#include "BuildInfo.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    FlashOptions options;
    std::string error;
    // The options cannot be relied on after a parse error, so --json is looked for in the raw
    // arguments, and the one message goes both to standard error and into the object.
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
    // The handlers go in before the job starts, so that a stop signal is noted from its first step
    // on; help and version have returned by now and keep the default handling.
    InstallStopSignals();
    FlashOutput output(OutputStyle{OutputIsTerminal(), options.quiet, options.json, TerminalColumns()});
    FlashResult result;
    const int code = RunFlashJob(options, ExecutablePath(argv[0]), output, result);
    // The object is printed for a failed job too, whatever the code.
    if (options.json) {
        std::fputs((ResultJson(result) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    return code;
}
