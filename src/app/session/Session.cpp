#include "app/session/Session.h"

#include "app/session/Programming.h"
#include "app/session/RunText.h"
#include "base/Exception.h"
#include "base/Files.h"
#include "base/Places.h"
#include "core/bootloader/Protocol.h"
#include "core/bootloader/Wire.h"
#include "core/monitor/Greeting.h"
#include "serial/PortDevices.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>

namespace {

// The wait of a call that nothing but a byte, a window event or the port's watch
// ends: a silent line wakes the program for nothing.
constexpr int NoTimeLimit = -1;
// How much one idle call takes of what the port holds: a 115200 line's bytes of
// several milliseconds at once, and input waits no longer than that.
constexpr int BurstMs = 4;
constexpr int BurstBytes = 4096;
constexpr int ClockEveryBytes = 32;
// The largest file the input line sends: it is read whole before it goes.
constexpr std::size_t SendFileBound = 64 * 1024 * 1024;

// The name of a path without its folders.
std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sooner of two waits in ms, where -1 is none.
int SoonerMs(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }
// The firmware examples: linked into a run folder, under share/quorvel when installed.
constexpr char ExamplesFolderName[] = "examples";

std::uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// "14:57:02": the time of day, for the last run's outcome.
std::string ClockTime() {
    const std::time_t now = std::time(nullptr);
    char text[16] = "";
    if (const std::tm* local = std::localtime(&now)) std::strftime(text, sizeof text, "%H:%M:%S", local);
    return text;
}

}  // namespace

// From its creation to its end an exchange holds the port: the view hears of it
// and the status line says it. Holds do not nest in practice, but an inner one
// gives the port back to the outer one, not to no one.
class Session::HoldPort {
public:
    HoldPort(Session& session, Hold what) : session(session), before(session.held) {
        session.held = what;
        if (before == Hold::None) session.view->PortHeld(true);
        session.ShowLinkStatus();
    }
    ~HoldPort() {
        session.held = before;
        if (before == Hold::None) session.view->PortHeld(false);
        session.ShowLinkStatus();
    }
    HoldPort(const HoldPort&) = delete;
    HoldPort& operator=(const HoldPort&) = delete;

private:
    Session& session;
    Hold before;
};

Session::Session(CommPort& port, const AnsiString& settingsFile)
    : port(port), settingsFile(std::make_unique<TIniFile>(settingsFile)), settingsPath(settingsFile),
      portLink(port, [this] { return view && view->StopRequested(); }) {}

void Session::LoadSettings() {
    ReadSettings(*settingsFile, Settings, Unit1.HexFileName);
    ReadPortDevices(*settingsFile);
}

void Session::SaveSettingsAndClose() {
    StopLog();
    WriteSettings(*settingsFile, Settings, Unit1.HexFileName);
    // The devices chosen in the settings dialog, with the names they stand for.
    WritePortDevices(*settingsFile);
    settingsFile.reset();
    port.Close();
    trace.reset();
    traceFile.reset();
}

AnsiString Session::PortText() const {
    const AnsiString name = port.GetPortName();
    const AnsiString device = PortDevice(name);
    return "Port " + name + (device != name ? " (" + device + ")" : "");
}

const char* Session::LinkStateWord() const {
    if (held == Hold::Programming) return "programming";
    if (watch.Looking()) return "lost";
    if (!port.IsOpen()) return "closed";
    if (Unit1.WaitMode != wmTerminal) return "waiting for the greeting";
    if (Unit1.TargetConnected) return "in contact";
    return "terminal";
}

// The port's name and speed lead and its device comes last, so that where the line
// is cut at its end, the device gives way first.
std::string Session::StatusLineText() const {
    const AnsiString name = port.GetPortName();
    // A run switches the line to the programming speed as it begins.
    const int speed = held == Hold::Programming ? ProgrammingSpeed() : port.GetBaudRate();
    // A speed index that names none leaves the port at no speed of the settings'.
    const bool speedKnown = (held == Hold::Programming ? ProgrammingSpeed() : DefaultSpeed()) != 0;
    const std::string where = name.empty() ? std::string("no port")
                              : speedKnown ? name + " " + std::to_string(speed) + " baud"
                                           : name + " no speed";
    // After a port that did not open, the settings name COM1 for the next start.
    const AnsiString chosen = PortNameAt(Settings.IO_Comm_Port);
    const AnsiString next = chosen.empty() || chosen == name ? AnsiString() : " | next start on " + chosen;
    const AnsiString device = PortDevice(name);
    return where + " | " + LinkStateWord() + next + (lastRun.empty() ? "" : " | " + lastRun) +
           TerminalStatusText() + (trace ? " | trace in " + TraceFileName() : "") +
           (device != name ? " | device " + device : "");
}

// The log and the file being sent, while they go on; a log that stopped by itself,
// until the next.
std::string Session::TerminalStatusText() const {
    std::string text;
    if (log.Active()) text += " | log " + FileNameOf(log.Path()) + " " + LogSizeText(log.Size());
    else if (!logFailure.empty()) text += " | " + logFailure;
    if (fileSender.Sending()) {
        const std::size_t total = fileSender.Total();
        text += " | sending " + fileSender.Name() + " " + std::to_string(fileSender.Done()) + " of " +
                std::to_string(total) + " bytes (" + std::to_string(fileSender.Done() * 100 / total) + "%)";
    }
    return text;
}

std::string Session::SendOffReason() const {
    if (watch.Looking()) return PortText() + " is lost: Quorvel looks for it";
    if (port.IsOpen()) return {};
    if (port.GetPortName().empty()) return "no port is chosen (Settings)";
    return PortText() + " is closed (Settings opens it)";
}

void Session::ShowLinkStatus() {
    if (!view) return;
    if (std::string reason = SendOffReason(); reason != shownSendOff) {
        shownSendOff = std::move(reason);
        view->SendOff(shownSendOff);
    }
    std::string text = StatusLineText();
    if (text == shownStatus) return;
    shownStatus = std::move(text);
    view->ShowStatusLine(shownStatus);
}

void Session::Poll(bool& done) {
    SendFilePiece();
    PollPort(done);
    LookAfterLog();
    ShowLinkStatus();
}

void Session::PollPort(bool& done) {
    done = false;
    if (firstIdle) FirstIdleSetUp();
    WatchPort();

    if (!port.IsOpen() || Unit1.PollEnabled != 1) {
        // A lost port is looked for on the watch's clock; a closed one waits for the
        // user.
        view->IdleWaitFor(-1, SoonerMs(watch.Looking() ? static_cast<int>(watch.MsToNextTry(NowMs())) : NoTimeLimit,
                                       ToolsWaitMs()));
        return;
    }
    port.RaiseDtr();
    port.LowerRts();

    if (Unit1.WaitMode == wmStartWaiting) StartWaitingNow();

    if (!port.ReadReady()) {
        view->IdleWaitFor(port.ReadWaitHandle(), SoonerMs(NoTimeLimit, ToolsWaitMs()));
        return;
    }
    // Every byte that is waiting, in order and each as a call of its own would take
    // it, within a bound that keeps a click waiting a few milliseconds at most. The
    // clock is read every few bytes, for the bound and for the bytes' read times: a
    // read of the port brings many bytes at one moment, and a reading per byte would
    // cost more than the byte's way into the text area.
    using std::chrono::steady_clock;
    const steady_clock::time_point start = steady_clock::now();
    const ReceiveTime startOfDay = std::chrono::system_clock::now();
    const auto until = start + std::chrono::milliseconds(BurstMs);
    ReceiveTime at = startOfDay;
    for (int n = 0; n < BurstBytes; ++n) {
        TakeByte(Line().ReadByte(), at);
        if (!port.IsOpen() || Unit1.PollEnabled != 1 || Unit1.WaitMode == wmStartWaiting) break;
        if (n % ClockEveryBytes == ClockEveryBytes - 1) {
            const steady_clock::time_point now = steady_clock::now();
            if (now >= until) break;
            at = startOfDay + std::chrono::duration_cast<ReceiveTime::duration>(now - start);
        }
        if (!port.ReadReady()) break;
    }
    // What came in one go is a line of the trace, with the time it came.
    if (trace) trace->Flush();
    received.HandOn();
    view->RepaintMemo();
}

void Session::TakeByte(int b, ReceiveTime at) {
    if (b < 0) return;
    if (b == 0) {
        // Dropped like no byte, but it came: whoever takes the bytes as they came gets it.
        if (Unit1.WaitMode == wmTerminal) received.Gather(0, at);
        return;
    }
    int lineCount = view->MemoLines().Count();
    if (Unit1.TargetConnected) {
        Unit1.TargetConnected = false;
        view->ClearMemo();
        view->ShowStatus("");
        // Room for the byte that ended the contact, so that it shows.
        view->MemoLines().Add("");
        lineCount = 1;
    }
    // A text area left without a line ("Clear" leaves none) gets one for the text
    // that starts it, so that the first byte shows; a line break makes its own.
    if (Unit1.WaitMode == wmTerminal && lineCount == 0 && b != '\r' && b != '\n') {
        view->MemoLines().Add("");
        lineCount = 1;
    }
    if (Unit1.WaitMode != wmTerminal) {
        GreetByte(b);
        return;
    }
    received.Gather(static_cast<std::uint8_t>(b), at);
    TStrings& lines = view->MemoLines();
    if (Settings.TimeStamps) StampLineStart(stamper, Unit1, lines, b, at);
    if (WriteTerminalByte(Unit1, lines, lineCount - 1, b)) view->CaretToEnd();
}

bool Session::TerminalAtLineStart() const {
    TStrings& lines = view->MemoLines();
    return Unit1.TypedKind == TypedNone && lines.Strings(lines.Count() - 1).empty();
}

void Session::WatchPort() {
    switch (watch.Check(port, NowMs())) {
    case PortWatch::Event::Lost:
        // Whatever the bootloader waited for, it is gone with the line.
        Unit1.TargetConnected = false;
        view->AppendMemoLine(PortText() + " lost. Looking for it...");
        break;
    case PortWatch::Event::Back: view->AppendMemoLine(PortText() + " is back."); break;
    case PortWatch::Event::None: break;
    }
}

void Session::StartWaitingNow() {
    Unit1.WaitMode = wmWaiting;
    Unit1.HandshakeStep = hsWaitO;
    Unit1.TargetConnected = false;
    view->ClearMemo();
    view->AppendMemoLine("Wait for pic...");
    Line().PurgeReceive();
}

void Session::GreetByte(int b) {
    switch (GreetingStep(Unit1.HandshakeStep, b)) {
    case GreetingAction::SendEsc: Line().WriteByte(Wire::Esc); break;
    case GreetingAction::Contact: Contact(); break;
    case GreetingAction::Nothing: break;
    }
}

void Session::FirstIdleSetUp() {
    firstIdle = false;
    watch = {};
    // Without a list the default layout holds, which the contact says; a list that
    // is there but cannot be read is said at once.
    processorListPath = FindData(ProcessorListName, ProgramFolder());
    FileProblem problem;
    if (!processorListPath.empty() && !LoadProcessorList(processorListPath, ProcessorList, &problem) &&
        !problem.missing)
        view->ShowError(ProcessorListUnreadableLine(processorListPath, problem.text), "Processor list");
    ApplyTraceSetting();
    OpenPortAtStart();
    WaitForPic();
}

// An index that names no port or speed (a hand-edited settings file) leaves the
// port closed: there is no name to open or to report.
void Session::OpenPortAtStart() {
    const AnsiString portName = PortNameAt(Settings.IO_Comm_Port);
    const int rate = DefaultSpeed();
    // The status line names the port the settings chose, or none.
    port.SetPortName(portName);
    if (portName.empty()) ReportIndexNamesNothing("IO_Comm_Port", Settings.IO_Comm_Port, "port", PortNames.size());
    if (rate == 0) ReportIndexNamesNothing("IO_Comm_Baud", Settings.IO_Comm_Baud, "speed", PortRates.size());
    if (portName.empty() || rate == 0) return;
    port.SetBaudRate(rate);
    if (port.IsOpen()) return;
    if (port.Open()) {
        port.RaiseDtr();
        port.LowerRts();
    } else {
        view->ShowError(CantOpenText(portName), "COM ERROR");
    }
}

void Session::ReportIndexNamesNothing(const char* key, std::int32_t value, const char* what, std::size_t items) {
    view->AppendMemoLine(std::string(key) + "=" + std::to_string(value) + " in the settings file names no " + what +
                         " (0 to " + std::to_string(items - 1) + "): the port stays closed");
}

void Session::Contact() {
    view->ClearMemo();
    view->AppendMemoLine("Contact !");
    Unit1.WaitMode = wmTerminal;
    Unit1.TargetConnected = true;
    int came = -1;
    if (const BootFailure failure = Identify(came);
        failure == BootFailure::WrongPrompt || failure == BootFailure::WrongCompletion) {
        FalseGreeting(failure, came);
        return;
    }
    if (Unit1.ProgramOnContact) {
        Unit1.ProgramOnContact = false;
        RunProgramming();
    } else {
        view->ShowStatus(Unit1.ProcessorText);
    }
    view->AddMemoLine("");
}

// A greeting whose identification a wrong byte answered was not the bootloader's
// (a firmware's text can hold 'O', 'k', a line feed and 'q' in that order): the
// wait goes on, an armed run with it, from the byte that came instead, which may
// be the first of the real greeting.
void Session::FalseGreeting(BootFailure failure, int came) {
    Unit1.WaitMode = wmWaiting;
    Unit1.HandshakeStep = hsWaitO;
    Unit1.TargetConnected = false;
    view->ClearMemo();
    view->AddMemoLine("Wait for pic...");
    view->AppendMemoLine(FalseGreetingLine(failure, came));
    GreetByte(came);
}

void Session::WaitForPic() {
    AwaitGreeting();
    Unit1.ProgramOnContact = false;
}

void Session::AwaitGreeting() { Unit1.WaitMode = wmStartWaiting; }

void Session::StopWaiting() {
    if (Unit1.WaitMode == wmTerminal) return;
    ForgetContact();
    view->AppendMemoLine("\"Wait for Pic\" is aborted !");
}

void Session::ForgetContact() {
    Unit1.WaitMode = wmTerminal;
    Unit1.TargetConnected = false;
    Unit1.ProgramOnContact = false;
}

void Session::ContinueFirmware() {
    if (!CanSendCommands()) return;
    Line().WriteByte(Wire::Esc);
    Line().WriteByte(Wire::RunFirmware);
}

AnsiString Session::HexFileDialogStart() const {
    if (!Unit1.HexFileName.empty()) return Unit1.HexFileName;
    const std::string examples = FindData(ExamplesFolderName, ProgramFolder(), true);
    std::error_code ec;
    return examples.empty() ? std::string() : std::filesystem::absolute(examples, ec).string();
}

void Session::ChooseHexFile(const AnsiString& path) {
    Unit1.HexFileName = path;
    // A new file forgets the contact: the next transfer waits for a fresh greeting.
    ForgetContact();
}

void Session::TransferOrArm() {
    if (Unit1.TargetConnected) {
        RunProgramming();
    } else {
        Unit1.WaitMode = wmStartWaiting;
        Unit1.ProgramOnContact = true;
    }
    Unit1.TargetConnected = false;
}

// No run starts once the program is asked to end: the window closes next. Whatever
// the end, the engine has put the PC side back at the default speed before the view
// hears of it.
void Session::RunProgramming() {
    if (Unit1.WaitMode != wmTerminal || view->StopRequested()) return;
    RunEnd end;
    {
        const HoldPort hold(*this, Hold::Programming);
        end = ProgramChosenFile();
        if (trace) trace->Flush();
    }
    if (!end.line.empty()) lastRun = RunOutcomeText(end) + " (" + ClockTime() + ")";
    ShowLinkStatus();
    view->RunEnded();
}

RunEnd Session::ProgramChosenFile() {
    std::vector<std::string> notes;
    FileProblem problem;
    if (!LoadHexFile(Unit1.HexFileName, HexImage, [&](const std::string& note) { notes.push_back(note); },
                     &problem)) {
        // A file the system would not open keeps the window's plain line; one that is
        // no file to flash at all (a folder, a FIFO, a device) says what it is.
        const std::string line =
            problem.bySystem ? std::string(HexCannotOpenText) : HexCannotOpenLine(Unit1.HexFileName, problem.text);
        view->AppendMemoLine(line);
        return {FlashOutcome::Failed, line};
    }
    const ProgramSpeeds speeds{ProgrammingSpeed(), DefaultSpeed()};
    // Only a hand-edited settings file names no speed.
    if (speeds.programming == 0 || speeds.normal == 0) {
        const std::string line = "Transfer failed - the settings name no line speed";
        view->AppendMemoLine(line);
        return {FlashOutcome::Failed, line};
    }
    return ProgramImage(Line(), *view, HexImage, ProcessorLayout, speeds, notes, Settings.IO_Fast_Transfer);
}

void Session::IdentifyProcessor() {
    int came = -1;
    Identify(came);
}

BootFailure Session::Identify(int& came) {
    Unit1.ProcessorText.clear();
    bool answered = !CanSendCommands();
    BootFailure failure = BootFailure::None;
    const HoldPort hold(*this, Hold::Identifying);
    WithBootloader([&](Bootloader& boot) {
        const int word = ReadProcessorId(boot);
        if (word < 0) {
            failure = boot.LastFailure();
            came = boot.LastByte();
            return;
        }
        answered = true;
        const int match = FindProcessorLine(ProcessorList, word);
        if (match >= 0) Unit1.ProcessorText = TakeProcessorLine(match);
        else if (processorListPath.empty())
            view->AppendMemoLine(NoProcessorListLine(DataNotFoundText(ProcessorListName, ProgramFolder())));
        else view->AppendMemoLine(ProcessorNotListedLine(word, processorListPath));
    });
    // Without an answer the status line keeps what it showed.
    if (!answered) return failure;
    Unit1.ProcessorText = ProcessorStatusText(Unit1.ProcessorText, ProcessorLayout);
    view->ShowStatus(Unit1.ProcessorText);
    return failure;
}

// A line whose numbers cannot be read leaves no layout a run could use: a box
// names the file and the line, and a run, also one armed for this contact, refuses
// the layout with its "Transfer failed - " line.
std::string Session::TakeProcessorLine(int index) {
    TProcessorLayout layout = ProcessorLayout;
    try {
        const std::string name = ApplyProcessorLine(ProcessorList[static_cast<std::size_t>(index)], layout);
        ProcessorLayout = layout;
        return name;
    } catch (const EConvertError& error) {
        ProcessorLayout.EraseBlockSize = 0;
        view->ShowError(std::string(error.what()) + " (" + processorListPath + ", line " +
                            std::to_string(ProcessorListFileLine(index)) + ")",
                        "Processor list");
        return {};
    }
}

bool Session::SendText(const AnsiString& text) {
    if (!CanSendCommands() || PortHeld()) return false;
    const AnsiString bytes = text + LineEndAt(Settings.LineEnd).bytes;
    return SendBytes(bytes) == bytes.size();
}

// A byte the port does not take ends the sending: the rest would wait in vain.
std::size_t Session::SendBytes(const AnsiString& bytes) {
    std::size_t went = 0;
    while (went < bytes.size() && Line().WriteByte(static_cast<unsigned char>(bytes[went]))) ++went;
    return went;
}

void Session::EchoSent(const AnsiString& text) {
    WriteSentLine(view->MemoLines(), text,
                  Settings.TimeStamps ? stamper.Stamp(std::chrono::system_clock::now()) : std::string());
    view->CaretToEnd();
}

bool Session::SendFile(const std::string& path) {
    std::string content;
    FileProblem problem;
    if (!ReadRegularFile(path, SendFileBound, BeyondBound::Refuse, content, problem)) {
        view->AppendMemoLine("File can NOT be sent: " + path + " (" + problem.text + ")");
        return false;
    }
    if (!CanSendCommands() || PortHeld()) {
        view->AppendMemoLine("File can NOT be sent: " + path +
                             (PortHeld() ? " (an exchange holds the port)" : " (the port is not open)"));
        return false;
    }
    fileSender.Start(FileNameOf(path), std::move(content), port.GetBaudRate(), Settings.LineDelay, NowMs());
    if (!fileSender.Sending()) view->AppendMemoLine("File " + FileNameOf(path) + " sent: 0 bytes");
    ShowLinkStatus();
    return true;
}

void Session::StopSendingFile() {
    if (!fileSender.Sending()) return;
    EndFileSending("stopped");
}

// The bytes that are due, while the port takes them; a port that is lost or held
// ends the sending with a line that says how far it came.
void Session::SendFilePiece() {
    if (!fileSender.Sending()) return;
    if (!CanSendCommands() || PortHeld()) {
        EndFileSending("stopped: the port is closed");
        return;
    }
    const std::string due = fileSender.Due(NowMs());
    if (due.empty()) return;
    const std::size_t went = SendBytes(due);
    fileSender.Sent(went);
    if (went < due.size()) EndFileSending("stopped: the port took no more");
    else if (!fileSender.Sending()) view->AppendMemoLine("File " + fileSender.Name() + " sent: " +
                                                         std::to_string(fileSender.Total()) + " bytes");
}

void Session::EndFileSending(const std::string& how) {
    view->AppendMemoLine("Sending " + fileSender.Name() + " " + how + " after " + std::to_string(fileSender.Done()) +
                         " of " + std::to_string(fileSender.Total()) + " bytes");
    fileSender.Stop();
    ShowLinkStatus();
}

bool Session::StartLog(const std::string& path, LogKind kind, bool append) {
    StopLog();
    TStrings& lines = view->MemoLines();
    if (!log.Start(path, kind, append, lines.Strings(lines.Count() - 1), NowMs())) {
        logFailure = "log not started: " + log.Failure();
        ShowLinkStatus();
        return false;
    }
    logFailure.clear();
    if (kind == LogKind::Text) lines.Tap = &log;
    else received.Join(&log);
    ShowLinkStatus();
    return true;
}

void Session::StopLog() {
    if (!log.Active()) return;
    TStrings& lines = view->MemoLines();
    log.Stop(lines.Strings(lines.Count() - 1));
    TakeLogDown();
}

// A file's next byte and a log's next piece wake the loop when they are due; -1
// when neither needs it.
int Session::ToolsWaitMs() const {
    const std::uint32_t now = NowMs();
    return SoonerMs(fileSender.Sending() ? fileSender.WaitMs(now) : NoTimeLimit, log.WaitMs(now));
}

void Session::LookAfterLog() {
    log.WriteIfDue(NowMs());
    if (!log.Active() && !log.Failure().empty() && logFailure.empty()) TakeLogDown();
}

void Session::TakeLogDown() {
    TStrings& lines = view->MemoLines();
    if (lines.Tap == &log) lines.Tap = nullptr;
    received.Leave(&log);
    logFailure = log.Failure().empty() ? std::string() : "log stopped: " + log.Failure();
    ShowLinkStatus();
}

bool Session::CanSendCommands() const { return port.IsOpen() && Unit1.PollEnabled == 1; }

ByteLink& Session::Line() { return trace ? static_cast<ByteLink&>(*trace) : portLink; }

std::string Session::TraceFileName() const {
    const std::filesystem::path settings(settingsPath);
    return (settings.parent_path() / "quorvel-trace.txt").string();
}

void Session::ApplyTraceSetting() {
    if (!Settings.IO_Wire_Trace) {
        trace.reset();
        traceFile.reset();
        return;
    }
    if (trace) return;
    const std::string name = TraceFileName();
    traceFile.reset(std::fopen(name.c_str(), "w"));
    if (!traceFile) {
        view->AppendMemoLine("Trace can NOT be written: " + name + " (" + std::strerror(errno) + ")");
        return;
    }
    trace = std::make_unique<WireTrace>(portLink, [file = traceFile.get()](const std::string& text) {
        std::fputs(text.c_str(), file);
        std::fflush(file);
    });
}

void Session::WithBootloader(const std::function<void(Bootloader&)>& exchange) {
    if (!CanSendCommands()) return;
    ViewEvents events(*view);
    Bootloader boot(Line(), events);
    exchange(boot);
    if (trace) trace->Flush();
}

// The acknowledgement, the two bytes and the completion stay for the terminal.
void Session::SendDiagnosticRead() {
    WithBootloader([](Bootloader& boot) { SendDiagnostic(boot, Wire::ReadBack); });
}

void Session::SendDiagnosticErase() {
    WithBootloader([](Bootloader& boot) { SendDiagnostic(boot, Wire::EraseBlock); });
}

void Session::SendDiagnosticWrite() {
    WithBootloader([this](Bootloader& boot) {
        if (!SendDiagnostic(boot, Wire::ProgramRow)) return;
        const int ack = boot.WaitReply();
        if (ack < 0) return;
        view->AddMemoLine(std::string(1, static_cast<char>(ack)));
        boot.Link().WriteByte('G');
        boot.Link().WriteByte('k');
        const int done = boot.WaitReply();
        if (done < 0) return;
        view->AddMemoLine(std::to_string(done));
    });
}

void Session::SendRun() {
    WithBootloader([](Bootloader& boot) { SendRunCommand(boot); });
}

PortInUse Session::PortBeforeSettings() const {
    return {Settings.IO_Comm_Port, PortDevice(PortNameAt(Settings.IO_Comm_Port))};
}

void Session::ApplyPortSettings(const PortInUse& before) {
    const AnsiString portName = PortNameAt(Settings.IO_Comm_Port);
    const int rate = DefaultSpeed();
    port.SetPortName(portName);
    // A speed that names no item (a hand-edited file) is no rate: the port keeps its own.
    port.SetBaudRate(rate);
    // Another device behind the same name is a new port as much as another name is.
    const bool newPort = Settings.IO_Comm_Port != before.index || PortDevice(portName) != before.device;
    if (newPort && Settings.IO_Comm_Port >= 0) {
        port.Close();
        if (!port.Open()) {
            view->ShowError(CantOpenText(portName) + "\n \n" + SystemErrorHeading + "\n" + port.LastErrorText(),
                            "COM ERROR  ");
            Settings.IO_Comm_Port = 0;
        }
    }
    port.Close();
    if (Settings.IO_Comm_Port >= 0) {
        port.Open();
        port.RaiseDtr();
        port.LowerRts();
        port.SetBaudRate(rate);
    }
    ApplyTraceSetting();
    ForgetContact();
}

bool Session::PortReadyForTransfer() {
    if (port.IsOpen() || port.Open()) return true;
    view->ShowError(CantOpenText(PortNameAt(Settings.IO_Comm_Port)), "COM ERROR");
    return false;
}

ReceiveOutcome Session::ReceiveWaves(TWaveCapture& capture, TransferView& transferView) {
    const HoldPort hold(*this, Hold::Capture);
    return ReceiveCapture(Line(), capture, transferView);
}

SendOutcome Session::AskForWaves(TransferView& transferView) {
    const HoldPort hold(*this, Hold::Capture);
    return SendTransferCommand(Line(), transferView);
}
