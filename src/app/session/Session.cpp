#include "app/session/Session.h"

#include "app/session/Programming.h"
#include "app/session/RunText.h"
#include "base/Exception.h"
#include "core/bootloader/Protocol.h"
#include "core/bootloader/Wire.h"
#include "core/monitor/Greeting.h"
#include "serial/PortDevices.h"

#include <chrono>
#include <functional>

namespace {

// How long a call may wait for a byte, as the port's read bound; with the port
// closed the loop rests as long between calls.
constexpr int ReadWaitMs = 100;
// How much one idle call takes of what the port holds: a 115200 line's bytes of
// several milliseconds at once, and input waits no longer than that.
constexpr int BurstMs = 4;
constexpr int BurstBytes = 4096;

// The processor list is read from the current folder.
constexpr const char* ProcessorListFile = "proc.txt";

std::uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Session::Session(CommPort& port, const AnsiString& settingsFile)
    : port(port), settingsFile(std::make_unique<TIniFile>(settingsFile)) {}

void Session::LoadSettings() {
    ReadSettings(*settingsFile, Settings, Unit1.HexFileName);
    ReadPortDevices(*settingsFile);
}

void Session::SaveSettingsAndClose() {
    WriteSettings(*settingsFile, Settings, Unit1.HexFileName);
    // The devices chosen in the settings dialog, with the names they stand for.
    WritePortDevices(*settingsFile);
    settingsFile.reset();
    port.Close();
}

AnsiString Session::PortText() const {
    const AnsiString name = port.GetPortName();
    const AnsiString device = PortDevice(name);
    return "Port " + name + (device != name ? " (" + device + ")" : "");
}

void Session::Poll(bool& done) {
    done = false;
    if (firstIdle) FirstIdleSetUp();
    WatchPort();

    if (!port.IsOpen() || Unit1.PollEnabled != 1) {
        view->IdleWaitFor(-1, ReadWaitMs);
        return;
    }
    port.RaiseDtr();
    port.LowerRts();

    if (Unit1.WaitMode == wmStartWaiting) StartWaitingNow();

    if (!port.ReadReady()) {
        view->IdleWaitFor(port.ReadWaitHandle(), ReadWaitMs);
        return;
    }
    // Every byte that is waiting, in order and each as a call of its own would take
    // it, within a bound that keeps a click waiting a few milliseconds at most.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BurstMs);
    for (int n = 0; n < BurstBytes; ++n) {
        TakeByte(port.ReadByte());
        if (!port.IsOpen() || Unit1.PollEnabled != 1 || Unit1.WaitMode == wmStartWaiting) break;
        if (std::chrono::steady_clock::now() >= until || !port.ReadReady()) break;
    }
    view->RepaintMemo();
}

void Session::TakeByte(int b) {
    if (b <= 0) return;  // a received 0 is dropped like no byte
    int lineCount = view->MemoLines().Count();
    if (Unit1.TargetConnected) {
        Unit1.TargetConnected = false;
        view->ClearMemo();
        view->ShowStatus("");
        // Room for the byte that ended the contact, so that it shows.
        view->MemoLines().Add("");
        lineCount = 1;
    }
    if (Unit1.WaitMode != wmTerminal) GreetByte(b);
    else if (WriteTerminalByte(Unit1, view->MemoLines(), lineCount - 1, b)) view->CaretToEnd();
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
    port.PurgeReceive();
}

void Session::GreetByte(int b) {
    switch (GreetingStep(Unit1.HandshakeStep, b)) {
    case GreetingAction::SendEsc: port.WriteByte(Wire::Esc); break;
    case GreetingAction::Contact: Contact(); break;
    case GreetingAction::Nothing: break;
    }
}

void Session::FirstIdleSetUp() {
    firstIdle = false;
    watch = {};
    // Without a list the default layout holds, which the contact says; a list that
    // is there but cannot be read is said at once.
    FileProblem problem;
    if (!LoadProcessorList(ProcessorListFile, ProcessorList, &problem) && !problem.missing)
        view->ShowError(ProcessorListUnreadableLine(ProcessorListFile, problem.text), "Processor list");
    OpenPortAtStart();
    WaitForPic();
}

// An index that names no port or speed (a hand-edited settings file) leaves the
// port closed: there is no name to open or to report.
void Session::OpenPortAtStart() {
    const AnsiString portName = PortNameAt(Settings.IO_Comm_Port);
    const int rate = DefaultSpeed();
    if (portName.empty() || rate == 0) return;
    port.SetPortName(portName);
    port.SetBaudRate(rate);
    if (port.IsOpen()) return;
    if (port.Open()) {
        port.RaiseDtr();
        port.LowerRts();
    } else {
        view->ShowError(CantOpenText(portName), "COM ERROR");
    }
}

void Session::Contact() {
    view->ClearMemo();
    view->AppendMemoLine("Contact !");
    Unit1.WaitMode = wmTerminal;
    Unit1.TargetConnected = true;
    IdentifyProcessor();
    if (Unit1.ProgramOnContact) {
        Unit1.ProgramOnContact = false;
        RunProgramming();
        port.SetBaudRate(DefaultSpeed());
    } else {
        view->ShowStatus(Unit1.ProcessorText);
    }
    view->AddMemoLine("");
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
    port.WriteByte(Wire::Esc);
    port.WriteByte(Wire::RunFirmware);
}

void Session::ChooseHexFile(const AnsiString& path) {
    Unit1.HexFileName = path;
    // A new file forgets the contact: the next transfer waits for a fresh greeting.
    ForgetContact();
}

void Session::TransferOrArm() {
    if (Unit1.TargetConnected) {
        RunProgramming();
        port.SetBaudRate(DefaultSpeed());
    } else {
        Unit1.WaitMode = wmStartWaiting;
        Unit1.ProgramOnContact = true;
    }
    Unit1.TargetConnected = false;
}

// No run starts once the program is asked to end: the window closes next.
void Session::RunProgramming() {
    if (Unit1.WaitMode != wmTerminal || view->StopRequested()) return;
    std::vector<std::string> notes;
    FileProblem problem;
    if (!LoadHexFile(Unit1.HexFileName, HexImage, [&](const std::string& note) { notes.push_back(note); },
                     &problem)) {
        // A file the system would not open keeps the window's plain line; one that is
        // no file to flash at all (a folder, a FIFO, a device) says what it is.
        view->AppendMemoLine(problem.bySystem ? std::string(HexCannotOpenText)
                                              : HexCannotOpenLine(Unit1.HexFileName, problem.text));
        return;
    }
    const ProgramSpeeds speeds{ProgrammingSpeed(), DefaultSpeed()};
    // Only a hand-edited settings file names no speed.
    if (speeds.programming == 0 || speeds.normal == 0) {
        view->AppendMemoLine("Transfer failed - the settings name no line speed");
        return;
    }
    CommPortLink link = Link();
    if (ProgramImage(link, *view, HexImage, ProcessorLayout, speeds, notes) == FlashOutcome::Quit)
        view->CloseAfterRun();
}

void Session::IdentifyProcessor() {
    Unit1.ProcessorText.clear();
    bool answered = !CanSendCommands();
    WithBootloader([&](Bootloader& boot) {
        const int word = ReadProcessorId(boot);
        if (word < 0) return;
        answered = true;
        const int match = FindProcessorLine(ProcessorList, word);
        if (match < 0) view->AppendMemoLine(ProcessorNotListedLine(word, ProcessorListFile));
        else Unit1.ProcessorText = TakeProcessorLine(match);
    });
    // Without an answer the status line keeps what it showed.
    if (!answered) return;
    Unit1.ProcessorText = ProcessorStatusText(Unit1.ProcessorText, ProcessorLayout);
    view->ShowStatus(Unit1.ProcessorText);
}

// A line whose numbers cannot be read leaves no layout a run could use: the
// exception names the file and the line, and the run refuses the layout.
std::string Session::TakeProcessorLine(int index) {
    TProcessorLayout layout = ProcessorLayout;
    try {
        const std::string name = ApplyProcessorLine(ProcessorList[static_cast<std::size_t>(index)], layout);
        ProcessorLayout = layout;
        return name;
    } catch (const EConvertError& error) {
        ProcessorLayout.EraseBlockSize = 0;
        throw EConvertError(std::string(error.what()) + " (" + ProcessorListFile + ", line " +
                            std::to_string(ProcessorListFileLine(index)) + ")");
    }
}

bool Session::CanSendCommands() const { return port.IsOpen() && Unit1.PollEnabled == 1; }

CommPortLink Session::Link() {
    return CommPortLink(port, [this] { return view && view->StopRequested(); });
}

void Session::WithBootloader(const std::function<void(Bootloader&)>& exchange) {
    if (!CanSendCommands()) return;
    ViewEvents events(*view);
    CommPortLink link = Link();
    Bootloader boot(link, events);
    exchange(boot);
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
    ForgetContact();
}

bool Session::PortReadyForTransfer() {
    if (port.IsOpen() || port.Open()) return true;
    view->ShowError(CantOpenText(PortNameAt(Settings.IO_Comm_Port)), "COM ERROR");
    return false;
}

ReceiveOutcome Session::ReceiveWaves(TWaveCapture& capture, TransferView& transferView) {
    CommPortLink link = Link();
    return ReceiveCapture(link, capture, transferView);
}

SendOutcome Session::AskForWaves(TransferView& transferView) {
    CommPortLink link = Link();
    return SendTransferCommand(link, transferView);
}
