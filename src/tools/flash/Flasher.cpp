#include "tools/flash/Flasher.h"

#include "app/session/CommPortLink.h"
#include "app/session/RunText.h"
#include "app/session/Settings.h"
#include "core/bootloader/FlashEngine.h"
#include "core/bootloader/HexImage.h"
#include "core/bootloader/HexWriter.h"
#include "core/bootloader/Processor.h"
#include "core/bootloader/Protocol.h"
#include "core/link/WireTrace.h"
#include "tools/flash/System.h"
#include "core/monitor/Greeting.h"
#include "base/Exception.h"
#include "base/Files.h"
#include "base/IniFile.h"
#include "base/Places.h"
#include "base/Strings.h"
#include "serial/CommPort.h"
#include "serial/PortDevices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;


// The digits are a minimum: 0x800 with 4 digits gives "0x0800", and a larger value keeps all of
// its own. An int has at most eight hex digits, so the buffer has room.
std::string Hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Address(std::int32_t address) { return std::to_string(address) + " (" + Hex(address, 4) + ")"; }

// An application linked into the bootloader's area would run broken without the
// part of it that is left out, so the job stops before it writes anything.
std::string BootAreaRefusal(const std::string& file, std::int32_t lowest, std::int32_t bootArea) {
    // The addresses follow from the boot area: 2048 gives 0x0800 for the reset vector and 0x0808
    // and 0x0818 for the interrupt vectors.
    return "Transfer failed - " + file + " has data at " + Address(lowest) + ", inside the bootloader's area below " +
           Address(bootArea) + ": link the application at " + Hex(bootArea, 4) + " (reset vector " +
           Hex(bootArea, 4) + ", interrupt vectors " + Hex(bootArea + 8, 4) + " and " + Hex(bootArea + 0x18, 4) +
           "; firmware/app-template shows how), or give --skip-boot-area to program it without that data";
}

using TraceFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The file of --trace, written anew; none without it. `error` keeps errno of a
// failed open until the run can say so.
TraceFile OpenTrace(const std::string& path, int& error) {
    if (path.empty()) return {nullptr, &std::fclose};
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) error = errno;
    return {file, &std::fclose};
}

// Without exceptions: a path that cannot even be looked at is simply not a folder.
bool IsFolder(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

// Why the file at `path` cannot be read, empty when it can: it must be a regular
// file, looked at before it is opened, so that a FIFO does not block the open.
std::string ReadProblem(const std::string& path) {
    if (std::string reason = NotRegularFileReason(path); !reason.empty()) return reason;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A regular file can still refuse to open, for want of permission for instance. errno is read
    // at once, before another call can change it.
    if (!file) return std::strerror(errno);
    std::fclose(file);
    return {};
}

const char* JobName(FlashJob job) {
    switch (job) {
    case FlashJob::Program: return "program";
    case FlashJob::VerifyOnly: return "verify";
    case FlashJob::Read: return "read";
    case FlashJob::Erase: return "erase";
    case FlashJob::Identify: return "identify";
    case FlashJob::RunOnly: return "run";
    }
    // Reached only by a value outside the enumeration. A job added there needs its own case above,
    // or the result carries an empty name.
    return "";
}

// The engine's events in the command's words: failures and warnings as lines, the
// blocks as progress. A job ends at the next block once a stop signal has come;
// the blocks it counts tell how far a job that did not finish came.
class JobEvents : public FlashEvents {
public:
    explicit JobEvents(FlashOutput& out) : out(out) {}

    // A job over `span` begins; the run shows the HEX file's notes as it starts.
    void Begin(BlockSpan span, const std::vector<std::string>* notes = nullptr) {
        asked = 0;
        runNotes = notes;
        back = false;
        out.BeginProgress(span);
    }
    // Blocks done: every block asked for, but the last one when the job did not finish.
    long Done(bool finished) const { return finished ? asked : std::max(0L, asked - 1); }

    void Failure(const FlashFailure& failure) override { out.Error(FailureLine(failure)); }
    void Warning(const FlashWarning& warning) override {
        fastNotOffered = fastNotOffered || warning.kind == FlashWarning::Kind::FastNotOffered;
        out.Warning(WarningLine(warning));
    }
    // Whether the bootloader was asked for the fast transfer and did not offer it.
    bool FastNotOffered() const { return fastNotOffered; }
    void RunStarts() override {
        out.Info(TransferStartingLine);
        if (runNotes)
            for (const std::string& note : *runNotes) out.Warning(note);
    }
    BlockCheck BeforeBlock() override {
        ++asked;
        return StopSignal() ? BlockCheck::Abort : BlockCheck::Go;
    }
    void Progress(std::int32_t address, int percent) override { out.Progress(address, percent); }
    void BlocksDone(std::int32_t end) override {
        out.ProgressDone();
        out.Info(MemoryUsedText(end));
    }
    void SwitchedBack(const SwitchBack& result) override {
        back = result.done;
        if (!back) out.Warning(SwitchBackLine(result));
    }
    // Whether the job that began last ended with both ends back at the default speed.
    bool Back() const { return back; }

private:
    FlashOutput& out;
    const std::vector<std::string>* runNotes = nullptr;
    long asked = 0;
    bool fastNotOffered = false;
    bool back = false;
};

class FlashRun {
public:
    FlashRun(const FlashOptions& options, const std::string& exe, FlashOutput& output, FlashResult& result)
        : o(options), folder(fs::path(exe).parent_path()), out(output), result(result) {
        out.CountLineBytes([this] { return wire.Bytes(); });
    }
    ~FlashRun() { TargetPort.Close(); }

    int Run();

private:
    int Fail(int code, const std::string& text) {
        if (!text.empty()) out.Error(text);
        return code;
    }
    int CheckTrace();
    int ReadSettings();
    int ReadProcessorList();
    int ReadHexFile();
    int OpenPort();
    int AwaitGreeting();
    // The greeting's bytes and the ESC that answers it, within `deadline`; `first`,
    // when not -1, is a byte that came already.
    int AwaitOneGreeting(Clock::time_point deadline, int falseGreetings, int first);
    int Identify();
    int Job();
    int Program();
    int Verify();
    int ReadBack();
    int Erase();
    int ShowIdentity();
    int StartFirmware();

    // The lines that name a failed exchange WaitReply has not reported.
    std::string FailureLine(const std::string& what) const;
    // Whether the last exchange ended in a wait that a stop signal cut short; it has
    // been told ("Transfer failed - stopped").
    bool StoppedInWait() const { return boot.LastFailure() == BootFailure::Stopped; }
    // A job's exchange at the programming speed failed, or one after a stop in a
    // wait: the engine has tried the switch back, and Stopped says how it went.
    int ExchangeFailed();
    // A job's blocks at the programming speed (the engine's AtProgrammingSpeed):
    // "<name> starting" after the switch up, the blocks with their progress, the
    // switch back. FlashExit::Ok when the job goes on to its verdict on `outcome`.
    int BlocksJob(const char* name, BlockSpan span, const std::function<FlashOutcome()>& blocks,
                  FlashOutcome& outcome);
    int Stopped(const char* what);
    // With --json, the object that a second signal leaves: the run as far as it came.
    void PrepareSecondSignalResult();
    void ShowDifference(const std::string& against);
    void Measure(Clock::time_point start, bool finished);

    const FlashOptions& o;
    fs::path folder;
    FlashOutput& out;
    FlashResult& result;

    std::string portName;
    // Real speeds in baud, not the table indexes that the settings file keeps; ReadSettings lets
    // no 0 through.
    int baud = 0;
    int progBaud = 0;
    std::string listPath;
    std::vector<std::string> processorLines;
    THexImage image;
    // Held back while the file is read. Program shows them when the run starts, Verify before it
    // compares.
    std::vector<std::string> fileNotes;

    int traceError = 0;
    TraceFile traceFile = OpenTrace(o.traceFile, traceError);
    CommPortLink link{TargetPort, [] { return StopSignal() != 0; }};
    // Every byte of the run goes through the trace, which counts them without --trace.
    WireTrace wire{link, traceFile ? WireTrace::Sink([this](const std::string& text) {
                                         std::fputs(text.c_str(), traceFile.get());
                                         std::fflush(traceFile.get());
                                     })
                                   : WireTrace::Sink()};
    JobEvents events{out};
    Bootloader boot{wire, events};
    TProcessorLayout layout;
    std::string processorName;
    int deviceWord = -1;  // the identification's answer to the greeting
};

int FlashRun::Run() {
    result.job = JobName(o.job);
    result.file = o.job == FlashJob::Read ? o.readFile : o.hexFile;
    bool opened = false;
    for (auto step : {&FlashRun::CheckTrace, &FlashRun::ReadSettings, &FlashRun::ReadProcessorList,
                      &FlashRun::ReadHexFile, &FlashRun::OpenPort,
                      &FlashRun::AwaitGreeting, &FlashRun::Identify, &FlashRun::Job, &FlashRun::StartFirmware}) {
        PrepareSecondSignalResult();
        const int code = (this->*step)();
        // A device that vanished or failed closes the port; the silence that followed
        // was its consequence, not the board's.
        if (opened && code == FlashExit::NoResponse && !TargetPort.IsOpen())
            return Fail(FlashExit::PortError, "The port " + portName + " failed: " + TargetPort.LastErrorText());
        if (code == FlashExit::NoResponse && StoppedInWait()) return FlashExit::Aborted;
        if (code != FlashExit::Ok) return code;
        opened = opened || step == &FlashRun::OpenPort;
    }
    return FlashExit::Ok;
}

void FlashRun::PrepareSecondSignalResult() {
    if (!o.json) return;
    // Works on a copy, because the real result must not say Aborted while the run goes on. The
    // text is made ahead of time, as a signal handler may not allocate memory or format strings.
    FlashResult aborted = result;
    aborted.exitCode = FlashExit::Aborted;
    aborted.message = SecondSignalLine;
    if (SetSecondSignalOutput(ResultJson(aborted) + "\n")) return;
    // Names too long for the room that the signal has: the object without them.
    aborted.file = aborted.port = aborted.device = {};
    SetSecondSignalOutput(ResultJson(aborted) + "\n");
}

int FlashRun::CheckTrace() {
    if (o.traceFile.empty() || traceFile) return FlashExit::Ok;
    return Fail(FlashExit::FileError, "Can NOT write the trace " + o.traceFile + ": " + std::strerror(traceError));
}

int FlashRun::ReadSettings() {
    const std::string path = o.settingsFile.empty() ? SettingsPlace((folder / "quorvel.LOG").string()) : o.settingsFile;
    // The program's own settings file may well be missing: its defaults hold then.
    // One named on the command line must be there.
    if (!o.settingsFile.empty()) {
        if (const std::string problem = ReadProblem(path); !problem.empty())
            return Fail(FlashExit::FileError, "Settings file can NOT be read: " + path + " (" + problem + ")");
    }
    const TIniFile ini(path);
    ReadPortDevices(ini);
    TSettings settings;
    AnsiString hexFileName;
    ::ReadSettings(ini, settings, hexFileName);

    // The command line wins, and the stored index is not looked at then. Without the option, an
    // index that names no port gives an empty name, which stops the run below.
    if (!o.port.empty()) portName = o.port;
    else portName = PortNameAt(settings.IO_Comm_Port);
    if (portName.empty())
        return Fail(FlashExit::FileError, "The settings file " + path + " names no port (IO_Comm_Port=" +
                                              std::to_string(settings.IO_Comm_Port) + "); name one with --port");
    // Handles both speeds alike. An option of 0 means that none was given, so the stored index
    // goes through the rate table, and `rate` points to the member to fill. A speed that is still
    // 0 afterwards means that the index names no rate.
    for (auto [key, option, index, rate] :
         {std::tuple{"IO_Comm_Baud", o.baud, settings.IO_Comm_Baud, &baud},
          std::tuple{"IO_Comm_Prog_Baud", o.progBaud, settings.IO_Comm_Prog_Baud, &progBaud}}) {
        *rate = option != 0 ? option : PortRateAt(index);
        if (*rate == 0)
            return Fail(FlashExit::FileError, "The settings file " + path + " names no line speed (" + key + "=" +
                                                  std::to_string(index) + ")");
    }
    result.port = portName;
    result.device = PortDevice(portName);
    result.baud = baud;
    result.progBaud = progBaud;
    return FlashExit::Ok;
}

int FlashRun::ReadProcessorList() {
    listPath = o.procFile.empty() ? FindData(ProcessorListName, folder.string()) : o.procFile;
    // An empty path means that the search found nothing. The bare file name takes its place so
    // that the message can name what was looked for.
    if (listPath.empty()) {
        listPath = ProcessorListName;
        return Fail(FlashExit::FileError,
                    ProcessorListUnreadableLine(listPath, "it is " + DataNotFoundText(listPath, folder.string())));
    }
    FileProblem problem;
    if (!LoadProcessorList(listPath, processorLines, &problem))
        return Fail(FlashExit::FileError, ProcessorListUnreadableLine(listPath, problem.text));
    return FlashExit::Ok;
}

int FlashRun::ReadHexFile() {
    // Here the file is the output, so only its folder is looked at, and that before the board is
    // spoken to. A name without a folder has an empty parent and needs no test.
    if (o.job == FlashJob::Read) {
        const fs::path parent = fs::path(o.readFile).parent_path();
        if (!parent.empty() && !IsFolder(parent))
            return Fail(FlashExit::FileError, "Can NOT write " + o.readFile + ": there is no folder " + parent.string());
        return FlashExit::Ok;
    }
    // Erasing, identifying and starting use no HEX file, so an image is loaded only for the two
    // jobs that compare or write one.
    if (o.job != FlashJob::Program && o.job != FlashJob::VerifyOnly) return FlashExit::Ok;
    FileProblem problem;
    if (!LoadHexFile(o.hexFile, image, [&](const std::string& note) { fileNotes.push_back(note); }, &problem))
        return Fail(FlashExit::FileError, HexCannotOpenLine(o.hexFile, problem.text));
    // A file cut short, or one still being written, is flashed only when asked to;
    // its warning then comes with the file's other notes.
    if (!image.EndRecord && !o.noEndOk)
        return Fail(FlashExit::FileError, "Hexfile has no end record: " + o.hexFile +
                                              " may be cut short (--no-end-ok flashes it all the same)");
    return FlashExit::Ok;
}

int FlashRun::OpenPort() {
    const std::string device = PortDevice(portName);
    const std::string named = device == portName ? portName : portName + " (" + device + ")";
    TargetPort.SetPortName(portName);
    // First contact is made at the default speed; the switch to the programming speed comes only
    // with the job.
    TargetPort.SetBaudRate(baud);
    // In the window's words: the device, what its failure means, and who holds it.
    if (!TargetPort.Open()) return Fail(FlashExit::PortError, CantOpenText(portName));
    // The lines rest as the window keeps them: a board may draw its power from DTR.
    TargetPort.RaiseDtr();
    TargetPort.LowerRts();
    // Throws away what came in earlier. This must precede the reset pulse, or the greeting that
    // the reset brings could be thrown away with it.
    TargetPort.PurgeReceive();
    out.Info("Port " + named + " at " + std::to_string(baud) + " baud, programming speed " +
             std::to_string(progBaud));
    if (o.reset != ResetLine::None) {
        const char* line = o.reset == ResetLine::Dtr ? "DTR" : "RTS";
        std::string error;
        // A pulse that fails is only a warning, since the board can still be reset by hand while
        // AwaitGreeting waits.
        if (PulseModemLine(TargetPort, o.reset == ResetLine::Dtr ? ModemLine::Dtr : ModemLine::Rts, o.resetMs, error))
            out.Info("Reset by a " + std::to_string(o.resetMs) + " ms pulse on " + line);
        else
            out.Warning("Warning - no reset: " + std::string(line) + " of " + device + " cannot be switched (" + error +
                        "); reset the board by hand");
    }
    return FlashExit::Ok;
}

// A greeting whose identification fails with a wrong byte was not the
// bootloader's (a firmware's text can hold 'O', 'k', a line feed and 'q' in that
// order): the wait goes on until it runs out, from the byte that came instead,
// which may be the first of the real greeting.
int FlashRun::AwaitGreeting() {
    out.Info(std::string("Wait for pic... ") + (o.reset == ResetLine::None ? "reset the board now " : "") +
             (o.waitSeconds > 0 ? "(waiting at most " + std::to_string(o.waitSeconds) + " s)" : "(waiting)"));
    const auto deadline = Clock::now() + std::chrono::seconds(o.waitSeconds);
    int first = -1;
    for (int falseGreetings = 0;; ++falseGreetings) {
        if (const int code = AwaitOneGreeting(deadline, falseGreetings, first); code != FlashExit::Ok) return code;
        deviceWord = ReadProcessorId(boot);
        if (deviceWord >= 0) break;
        const BootFailure failure = boot.LastFailure();
        if (failure != BootFailure::WrongPrompt && failure != BootFailure::WrongCompletion)
            return Fail(FlashExit::NoResponse, FailureLine("the identification"));
        out.Info(FalseGreetingLine(failure, boot.LastByte()));
        first = boot.LastByte();
    }
    out.Info("Contact !");
    return FlashExit::Ok;
}

int FlashRun::AwaitOneGreeting(Clock::time_point deadline, int falseGreetings, int first) {
    THandshakeStep step = hsWaitO;
    if (first > 0) GreetingStep(step, first);
    for (;;) {
        if (const int signal = StopSignal())
            return Fail(FlashExit::Aborted, "Stopped by " + SignalName(signal) + " while waiting for the greeting");
        if (!TargetPort.IsOpen()) return FlashExit::NoResponse;  // Run names the port's failure
        if (o.waitSeconds > 0 && Clock::now() >= deadline)
            return Fail(FlashExit::NoResponse, "Transfer failed - Pic does not respond: no greeting within " +
                                                   std::to_string(o.waitSeconds) + " s on " + PortDevice(portName) +
                                                   " at " + std::to_string(baud) + " baud" +
                                                   FalseGreetingsNote(falseGreetings));
        const int b = wire.ReadByte();
        if (b <= 0) continue;  // a received 0 is dropped like no byte, as in the window
        switch (GreetingStep(step, b)) {
        case GreetingAction::SendEsc: wire.WriteByte(Wire::Esc); break;
        case GreetingAction::Contact: return FlashExit::Ok;
        case GreetingAction::Nothing: break;
        }
    }
}

std::string FlashRun::FailureLine(const std::string& what) const {
    const std::string got = " (" + Hex(boot.LastByte(), 2) + " came)";
    switch (boot.LastFailure()) {
    case BootFailure::WrongPrompt: return "Transfer failed - no prompt for " + what + got;
    case BootFailure::WrongCompletion: return "Transfer failed - wrong reply to " + what + got;
    case BootFailure::Silence:
    case BootFailure::Stopped:
    // In these cases there is no wrong byte to show. The empty text makes Fail print nothing and
    // return only its code.
    case BootFailure::None: break;
    }
    return {};
}

int FlashRun::Identify() {
    const int word = deviceWord;
    result.deviceId = word;
    result.identified = true;
    const int match = FindProcessorLine(processorLines, word);
    if (match >= 0) {
        try {
            processorName = ApplyProcessorLine(processorLines[static_cast<std::size_t>(match)], layout);
        } catch (const EConvertError& error) {
            return Fail(FlashExit::FileError, std::string(error.what()) + " (" + listPath + ", line " +
                                                  std::to_string(ProcessorListFileLine(match)) + ")");
        }
    } else {
        out.Warning(ProcessorNotListedLine(word, listPath));
    }
    result.processor = processorName;
    result.memory = layout.MemorySize;
    result.boot = layout.BootAreaSize;
    result.writeRow = layout.WriteRowSize;
    result.eraseBlock = layout.EraseBlockSize;
    const std::int32_t block = layout.EraseBlockSize;
    if (!LayoutUsable(layout))
        return Fail(FlashExit::FileError, "Processor list: unusable layout for " + processorName + " in " + listPath +
                                              " (erase block " + std::to_string(block) + ", write row " +
                                              std::to_string(layout.WriteRowSize) + ", boot area " +
                                              std::to_string(layout.BootAreaSize) + ")");
    if (o.job != FlashJob::Identify)
        out.Info("Processor " + (processorName.empty() ? std::string("not in the list") : processorName) + ", ID " +
                 Hex(word, 4) + ": memory " + std::to_string(layout.MemorySize) + ", boot area " +
                 std::to_string(layout.BootAreaSize) + ", write row " + std::to_string(layout.WriteRowSize) +
                 ", erase block " + std::to_string(block) + " bytes");
    return FlashExit::Ok;
}

int FlashRun::Job() {
    switch (o.job) {
    case FlashJob::Program: return Program();
    case FlashJob::VerifyOnly: return Verify();
    case FlashJob::Read: return ReadBack();
    case FlashJob::Erase: return Erase();
    case FlashJob::Identify: return ShowIdentity();
    // Nothing to do here; the work follows in StartFirmware, the next step of Run.
    case FlashJob::RunOnly: return FlashExit::Ok;
    }
    return FlashExit::Ok;
}

void FlashRun::Measure(Clock::time_point start, bool finished) {
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Counts whole erase blocks: 10 blocks of 64 bytes give 640, even when the file fills the last
    // one only partly. An unfinished job leaves out the block it stopped at.
    result.bytes = events.Done(finished) * layout.EraseBlockSize;
}

int FlashRun::ExchangeFailed() {
    // The null keeps Stopped from adding a second line about the abort, which the wait has already
    // told.
    return StoppedInWait() ? Stopped(nullptr) : FlashExit::NoResponse;
}

int FlashRun::Stopped(const char* what) {
    const std::string signal = SignalName(StopSignal());
    if (what) out.Error(std::string(what) + " aborted by user");
    // A switch back that failed has had its own line.
    out.Error("Stopped by " + signal + (events.Back() ? "; the board is back at " + std::to_string(baud) + " baud" : ""));
    return FlashExit::Aborted;
}

void FlashRun::ShowDifference(const std::string& against) {
    const FlashDifference& d = result.difference;
    // `against` is the phrase before the expected value: "the file" gives "the board holds 0x12,
    // the file 0x34; 1 byte differs", and Erase passes "blank is".
    out.Error("First difference at address " + Address(d.address) + ": the board holds " + Hex(d.board, 2) + ", " +
              against + " " + Hex(d.expected, 2) + "; " + std::to_string(d.count) +
              (d.count == 1 ? " byte differs" : " bytes differ"));
}

int FlashRun::Program() {
    if (image.LowestAddress < layout.BootAreaSize && !o.skipBootArea) {
        out.Warning("Warning - code in bootsector");
        return Fail(FlashExit::FileError, BootAreaRefusal(o.hexFile, image.LowestAddress, layout.BootAreaSize));
    }
    const BlockSpan span = ImageBlocks(image, layout);
    const auto start = Clock::now();
    events.Begin(span, &fileNotes);
    const FlashOutcome outcome = ProgramRun(boot, image, layout, ProgramSpeeds{progBaud, baud}, o.fast);
    out.EndProgress(outcome == FlashOutcome::Ok);
    Measure(start, outcome == FlashOutcome::Ok || outcome == FlashOutcome::Differs);
    switch (outcome) {
    case FlashOutcome::Ok:
        out.Info(TransferOkLine);
        out.Info("Programmed " + std::to_string(result.bytes) + " bytes from address " + std::to_string(span.first) +
                 " in " + SecondsText(result.seconds));
        return FlashExit::Ok;
    case FlashOutcome::Differs: {
        out.Error(VerifyErrorLine);
        // The run tells that the read-back differed, not where: a second read-back
        // at the programming speed finds the first difference.
        out.Info("Reading back again to find the first difference");
        const FlashOutcome found = AtProgrammingSpeed(boot, ProgramSpeeds{progBaud, baud}, [&] {
            events.Begin(span);
            return VerifyBlocks(boot, image, layout, span, result.difference);
        });
        out.EndProgress(found != FlashOutcome::Failed);
        if (found == FlashOutcome::Failed && StoppedInWait()) return Stopped(nullptr);
        if (found == FlashOutcome::Differs) ShowDifference("the file");
        else if (found == FlashOutcome::Ok && o.fast && !events.FastNotOffered())
            out.Error("The bootloader's CRCs said the flash differs from the file, but a read-back of every byte "
                      "matched it: the board's answers disagree, so the flash is not known to be right");
        else if (found == FlashOutcome::Ok)
            out.Error("The read-back differed from the file, but a second one matched it: one of the two was "
                      "garbled on the line, so the flash is not known to be right");
        return FlashExit::VerifyError;
    }
    case FlashOutcome::NothingToDo:
        return Fail(FlashExit::FileError, std::string(NothingToProgramLine) + ": " + o.hexFile +
                                              " holds no data from address " + std::to_string(layout.BootAreaSize) +
                                              " up to " + std::to_string(AddressSpaceEnd - 1));
    case FlashOutcome::Aborted:
    case FlashOutcome::Quit: out.Error(AbortedLine); return Stopped(nullptr);
    case FlashOutcome::Failed: break;
    }
    return ExchangeFailed();
}

int FlashRun::BlocksJob(const char* name, BlockSpan span, const std::function<FlashOutcome()>& blocks,
                        FlashOutcome& outcome) {
    const auto start = Clock::now();
    outcome = AtProgrammingSpeed(boot, ProgramSpeeds{progBaud, baud}, [&] {
        out.Info(std::string(name) + " starting");
        events.Begin(span);
        return blocks();
    });
    out.EndProgress(outcome == FlashOutcome::Ok);
    if (outcome == FlashOutcome::Failed) return ExchangeFailed();
    if (outcome == FlashOutcome::Aborted || outcome == FlashOutcome::Quit) return Stopped(name);
    Measure(start, true);
    return FlashExit::Ok;
}

int FlashRun::Verify() {
    for (const std::string& note : fileNotes) out.Warning(note);
    if (image.LowestAddress < layout.BootAreaSize) out.Warning("Warning - code in bootsector: it is not compared");
    const BlockSpan span = ImageBlocks(image, layout);
    if (span.Empty())
        return Fail(FlashExit::FileError, "Transfer failed - nothing to compare: " + o.hexFile +
                                              " holds no data from address " + std::to_string(layout.BootAreaSize) +
                                              " up to " + std::to_string(AddressSpaceEnd - 1));
    FlashOutcome outcome;
    const int code =
        BlocksJob("Verify", span, [&] { return VerifyBlocks(boot, image, layout, span, result.difference); }, outcome);
    if (code != FlashExit::Ok) return code;
    if (outcome == FlashOutcome::Differs) {
        out.Error("Transfer failed - verify error");
        ShowDifference("the file");
        return FlashExit::VerifyError;
    }
    out.Info("Verify OK: " + std::to_string(span.Bytes()) + " bytes from address " + std::to_string(span.first) +
             " match " + o.hexFile + " (" + SecondsText(result.seconds) + ")");
    return FlashExit::Ok;
}

int FlashRun::ReadBack() {
    if (layout.MemorySize > AddressSpaceEnd)
        out.Warning("Warning - memory at " + std::to_string(AddressSpaceEnd) + " and above is not read");
    const BlockSpan span = ApplicationBlocks(layout);
    if (span.Empty())
        return Fail(FlashExit::FileError, "Transfer failed - nothing to read: the processor list gives no memory above "
                                          "the boot area");
    std::vector<std::uint8_t> data;
    FlashOutcome outcome;
    const int code = BlocksJob("Read", span, [&] { return ReadBlocks(boot, layout, span, data); }, outcome);
    if (code != FlashExit::Ok) return code;
    std::string error;
    if (!WriteHexFile(o.readFile, static_cast<std::uint32_t>(span.first), data, error))
        return Fail(FlashExit::FileError, "Can NOT write " + o.readFile + ": " + error);
    out.Info("Read " + std::to_string(span.Bytes()) + " bytes from address " + std::to_string(span.first) + " into " +
             o.readFile + " (" + SecondsText(result.seconds) + ")");
    return FlashExit::Ok;
}

int FlashRun::Erase() {
    const BlockSpan span = ApplicationBlocks(layout);
    if (span.Empty())
        return Fail(FlashExit::FileError, "Transfer failed - nothing to erase: the processor list gives no memory "
                                          "above the boot area");
    FlashOutcome outcome;
    const int code =
        BlocksJob("Erase", span, [&] { return EraseBlocks(boot, layout, span, result.difference); }, outcome);
    if (code != FlashExit::Ok) return code;
    if (outcome == FlashOutcome::Differs) {
        out.Error("Transfer failed - not blank after the erase");
        ShowDifference("blank is");
        return FlashExit::VerifyError;
    }
    out.Info("Erase OK: " + std::to_string(span.Bytes()) + " bytes from address " + std::to_string(span.first) +
             " read 0xFF (" + SecondsText(result.seconds) + ")");
    return FlashExit::Ok;
}

int FlashRun::ShowIdentity() {
    out.Info("Processor    " + (processorName.empty() ? "not in " + listPath : processorName));
    out.Info("Device ID    " + Hex(result.deviceId, 4));
    out.Info("Memory       " + std::to_string(layout.MemorySize) + " bytes");
    out.Info("Boot area    " + std::to_string(layout.BootAreaSize) + " bytes, from address 0");
    out.Info("Write row    " + std::to_string(layout.WriteRowSize) + " bytes");
    out.Info("Erase block  " + std::to_string(layout.EraseBlockSize) + " bytes");
    // Printed last, so it becomes the result's message unless StartFirmware adds a line of its
    // own.
    out.Info(ProcessorStatusText(processorName, layout));
    return FlashExit::Ok;
}

int FlashRun::StartFirmware() {
    // Run comes here only after the job returned Ok, so a board whose programming or comparison
    // failed is not started. A run-only job does its whole work here, and it too depends on this
    // option.
    if (!o.run) return FlashExit::Ok;
    if (!SendRunCommand(boot)) return FlashExit::NoResponse;
    out.Info("Firmware started");
    return FlashExit::Ok;
}

}  // namespace

int RunFlashJob(const FlashOptions& options, const std::string& executablePath, FlashOutput& output,
                FlashResult& result) {
    // Lives until the function returns, so the port is closed only after the code and message have
    // been stored.
    FlashRun session(options, executablePath, output, result);
    result.exitCode = session.Run();
    // A good run is summed up by the last line it printed, any other by its last error. Every step
    // must therefore print its most telling line last.
    result.message = result.exitCode == FlashExit::Ok ? output.LastLine() : output.LastError();
    return result.exitCode;
}
