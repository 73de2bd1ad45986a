// The receive loop: the idle handler reads at most one byte a call, hands it to
// the greeting recogniser while a greeting is awaited and to the terminal
// otherwise. A silent line paces the loop through the port's 100 ms read bound.
#include "serial/CommPort.h"
#include "settings/Unit2.h"
#include "shell/Unit1.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

constexpr int Esc = 27;  // answers the greeting: the bootloader then waits for commands

// How long a call waits when there is no port to read, as a silent line would.
constexpr auto ClosedPortWait = std::chrono::milliseconds(100);

// The decimal number of a speed item; false for a text that is none.
bool ReadRate(const AnsiString& text, int& rate) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, rate);
    return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

void TForm1::OnIdlePoll(TObject*, bool& Done) {
    Panel1->SetVisible(false);
    if (FirstIdle) FirstIdleSetUp();
    int lineCount = Memo1->Lines->Count();

    if (!TargetPort.IsOpen() || Unit1.PollEnabled != 1) {
        std::this_thread::sleep_for(ClosedPortWait);
        Done = false;
        return;
    }
    TargetPort.RaiseDtr();
    TargetPort.LowerRts();

    if (Unit1.WaitMode == 2) {
        Unit1.WaitMode = 1;
        Unit1.HandshakeStep = 10;
        Unit1.TargetConnected = false;
        Memo1->Clear();
        AppendMemoLine("Wait for pic...");
        TargetPort.PurgeReceive();
    }

    const int b = TargetPort.ReadByte();
    if (b > 0) {
        if (Unit1.TargetConnected) {
            Unit1.TargetConnected = false;
            Memo1->Clear();
            Label2->SetCaption("");
            // Room for the byte that ended the contact, so that it shows.
            Memo1->Lines->Add("");
            lineCount = 1;
        }
        if (Unit1.WaitMode != 0) ReceiveGreetingByte(b);
        else ShowTerminalByte(b, lineCount);
        Memo1->Repaint();
    }
    Done = false;
}

void TForm1::FirstIdleSetUp() {
    FirstIdle = false;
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
    int rate = 0;
    const bool rateKnown = ReadRate(Form2->ComboBoxBaud->Items->Strings(Settings.IO_Comm_Baud), rate);
    if (!portName.empty() && rateKnown) {
        TargetPort.SetPortName(portName);
        TargetPort.SetBaudRate(rate);
        if (!TargetPort.IsOpen()) {
            if (TargetPort.Open()) {
                TargetPort.RaiseDtr();
                TargetPort.LowerRts();
            } else {
                MessageBox("Can't open " + portName, "COM ERROR", MB_OK);
            }
        }
    }
    Button2Click(nullptr);
}

void TForm1::ReceiveGreetingByte(int b) {
    switch (Unit1.HandshakeStep) {
    case 10:
        if (b == 'O') Unit1.HandshakeStep = 20;
        break;
    case 20:
        if (b == 'k') Unit1.HandshakeStep = 25;
        break;
    case 25:
        if (b == '\n') {
            TargetPort.WriteByte(Esc);
            Unit1.HandshakeStep = 30;
        }
        break;
    case 30:
        if (b == 'q') Contact();
        break;
    }
}

void TForm1::Contact() {
    Memo1->Clear();
    AppendMemoLine("Contact !");
    Unit1.WaitMode = 0;
    Unit1.TargetConnected = true;
    Label2->SetCaption(Unit1.ProcessorText);
    Memo1->Lines->Add("");
}
