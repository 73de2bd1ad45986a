// The receive loop: the idle handler reads at most one byte a call, hands it to
// the greeting recogniser while a greeting is awaited and to the terminal
// otherwise. When no byte is there the handler asks the platform to call it again
// as soon as one arrives, a window event comes, or the port's 100 ms read bound has
// passed, so that a silent line neither holds input back nor costs CPU.
//
// A port whose device goes away closes itself; the watch reports it once in the
// text area and opens the same device again when it is back, with one more line.
#include "core/bootloader/Wire.h"
#include "core/monitor/Greeting.h"
#include "serial/CommPort.h"
#include "serial/PortDevices.h"
#include "serial/PortWatch.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"

#include <charconv>
#include <fstream>

namespace {

// How long a call may wait for a byte, as the port's read bound; with the port
// closed the loop rests as long between calls.
constexpr int ReadWaitMs = 100;

PortWatch Watch;

// "Port COM2 (/dev/ttyUSB0)": the name every message uses, and the device it stands
// for where that is another name.
AnsiString PortText() {
    const AnsiString name = TargetPort.GetPortName();
    const AnsiString device = PortDevice(name);
    return "Port " + name + (device != name ? " (" + device + ")" : "");
}

}  // namespace

void TForm1::OnIdlePoll(TObject*, bool& Done) {
    Done = false;
    Panel1->SetVisible(false);
    if (FirstIdle) FirstIdleSetUp();
    switch (Watch.Check(TargetPort, GetTickMs())) {
    case PortWatch::Event::Lost:
        // Whatever the bootloader waited for, it is gone with the line.
        Unit1.TargetConnected = false;
        AppendMemoLine(PortText() + " lost. Looking for it...");
        break;
    case PortWatch::Event::Back: AppendMemoLine(PortText() + " is back."); break;
    case PortWatch::Event::None: break;
    }
    int lineCount = Memo1->Lines->Count();

    if (!TargetPort.IsOpen() || Unit1.PollEnabled != 1) {
        Application->IdleWaitFor(-1, ReadWaitMs);
        return;
    }
    TargetPort.RaiseDtr();
    TargetPort.LowerRts();

    if (Unit1.WaitMode == wmStartWaiting) {
        Unit1.WaitMode = wmWaiting;
        Unit1.HandshakeStep = hsWaitO;
        Unit1.TargetConnected = false;
        Memo1->Clear();
        AppendMemoLine("Wait for pic...");
        TargetPort.PurgeReceive();
    }

    if (!TargetPort.ReadReady()) {
        Application->IdleWaitFor(TargetPort.Descriptor(), ReadWaitMs);
        return;
    }
    const int b = TargetPort.ReadByte();
    if (b <= 0) return;  // a received 0 is dropped like no byte
    if (Unit1.TargetConnected) {
        Unit1.TargetConnected = false;
        Memo1->Clear();
        Label2->SetCaption("");
        // Room for the byte that ended the contact, so that it shows.
        Memo1->Lines->Add("");
        lineCount = 1;
    }
    if (Unit1.WaitMode != wmTerminal) {
        switch (GreetingStep(Unit1.HandshakeStep, b)) {
        case GreetingAction::SendEsc: TargetPort.WriteByte(Wire::Esc); break;
        case GreetingAction::Contact: Contact(); break;
        case GreetingAction::Nothing: break;
        }
    } else if (WriteTerminalByte(Unit1, *Memo1->Lines, lineCount - 1, b)) {
        CaretToEnd();
    }
    Memo1->Repaint();
}

int TForm1::ItemRate(const TComboBox& list, int index) {
    const AnsiString& text = list.Items->Strings(index);
    int rate = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, rate);
    return !text.empty() && error == std::errc() && stop == end ? rate : 0;
}

void TForm1::FirstIdleSetUp() {
    FirstIdle = false;
    Watch = {};
    if (std::ifstream("proc.txt") && ProcList->Items->LoadFromFile("proc.txt")) {
        ProcList->Items->Delete(0);
        ProcList->Items->Delete(0);
    }
    Form2->ComboBoxPort->SetItemIndex(Settings.IO_Comm_Port);
    Form2->ComboBoxBaud->SetItemIndex(Settings.IO_Comm_Baud);
    Form2->ComboBoxProgBaud->SetItemIndex(Settings.IO_Comm_Prog_Baud);

    // An index that names no item (a hand-edited settings file) leaves the port
    // closed: there is no name to open or to report.
    const AnsiString portName = Form2->ComboBoxPort->Items->Strings(Settings.IO_Comm_Port);
    const int rate = ItemRate(*Form2->ComboBoxBaud, Settings.IO_Comm_Baud);
    if (!portName.empty() && rate > 0) {
        TargetPort.SetPortName(portName);
        TargetPort.SetBaudRate(rate);
        if (!TargetPort.IsOpen()) {
            if (TargetPort.Open()) {
                TargetPort.RaiseDtr();
                TargetPort.LowerRts();
            } else {
                MessageBox(CantOpenText(portName), "COM ERROR", MB_OK);
            }
        }
    }
    Button2Click(nullptr);
}

void TForm1::Contact() {
    Memo1->Clear();
    AppendMemoLine("Contact !");
    Unit1.WaitMode = wmTerminal;
    Unit1.TargetConnected = true;
    Button9Click(nullptr);
    if (Unit1.ProgramOnContact) {
        Unit1.ProgramOnContact = false;
        RunProgramming();
        TargetPort.SetBaudRate(ItemRate(*Form2->ComboBoxBaud, Settings.IO_Comm_Baud));
    } else {
        Label2->SetCaption(Unit1.ProcessorText);
    }
    Memo1->Lines->Add("");
}
