// quorvel: the entry point. --help and --version answer without a window; any
// other argument goes on to Qt (-platform NAME and the like).
#include "app/shell/QuorvelApp.h"
#include "app/shell/Unit1.h"
#include "base/Exception.h"
#include "platform/Forms.h"

#include "BuildInfo.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

const char HelpText[] = R"(Usage: quorvel [--help] [--version] [FILE.hex]

Quorvel flashes Intel HEX firmware into a board's PIC through its serial
bootloader, is the terminal of the firmware that runs there, and receives and
plots the waveforms it samples. Everything else happens in its window; the
command line flasher is quorvel-flash, the simulated board quorvel-sim.

FILE.hex is chosen as "Select HEX-file" would choose it.

Options:
  --help       show this help and exit
  --version    show the version and exit
  Qt's own options, such as -platform NAME, are taken as well.

Files:
  proc.txt     the processor list, and Help, the folder of the help pages:
               looked for in the current folder, then in the program's own
               folder, then in ../share/quorvel from there
  quorvel.LOG  the settings: next to the program in a portable copy, one
               whose folder holds portable.txt (a build, make run's run
               folder, the unpacked Windows zip); for an installed program in
               $XDG_CONFIG_HOME/quorvel (~/.config/quorvel; root's own home
               for root), on Windows in %APPDATA%\Quorvel
)";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(HelpText, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("quorvel %s\n", QuorvelVersion);
            return 0;
        }
    }
    TApplication application;
    try {
        Application->Initialize(argc, argv);
        Application->SetIdentity(QuorvelAppId, {":/icons/quorvel-48.png", ":/icons/quorvel-256.png"});
        TQuorvelApp quorvel;
        // What Qt has left of the command line: a HEX file to choose.
        for (int i = 1; i < argc; ++i) {
            if (argv[i][0] == '-') continue;
            std::error_code error;
            const std::filesystem::path named = std::filesystem::absolute(argv[i], error);
            Form1->OpenFromCommandLine(error ? std::string(argv[i]) : named.string());
        }
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
