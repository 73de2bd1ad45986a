// The transfers with the target as the window runs them, and the main window's
// button that opens the window.
//
// While a transfer waits for the target it handles the window's pending messages
// itself, so that "Abort Transfer" can be pressed, but it never lets the main
// window's idle poll run: the poll would read the target's bytes as terminal
// output. TransferBusy is set meanwhile, so that a click on the other transfer
// button does nothing then.
#include "serial/CommPort.h"
#include "serial/PortDevices.h"
#include "app/session/CommPortLink.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"
#include "core/waveform/Transfer.h"
#include "app/waveform/Unit4.h"

namespace {

// The status box, painted before the command goes on when `now`.
void ShowStatus(TForm4& form, const AnsiString& text, bool now) {
    form.Edit1->SetText(text);
    if (now) form.Edit1->Repaint();
}

class WindowView : public TransferView {
public:
    explicit WindowView(TForm4& form) : form(form) {}
    void ShowStatus(const std::string& text, bool now) override { ::ShowStatus(form, text, now); }
    bool KeepWaiting() override {
        Unit4.TransferBusy = true;
        Application->ProcessMessages();
        Unit4.TransferBusy = false;
        return !Unit4.AbortRequested;
    }
    void CaptureReceived() override { form.RefreshWaveList(); }

private:
    TForm4& form;
};

}  // namespace

bool TForm4::PortReady() {
    if (TargetPort.IsOpen() || TargetPort.Open()) return true;
    MessageBox(CantOpenText(Form2->ComboBoxPort->Items->Strings(Form1->Settings.IO_Comm_Port)), "COM ERROR",
               MB_OK);
    return false;
}

void TForm4::Button4Click(TObject*) {
    Unit4.WaveCapture.Marker = -1;
    if (Unit4.TransferBusy) return;
    ShowStatus(*this, "waiting for recive", true);
    Unit4.AbortRequested = false;
    if (!PortReady()) return;
    CommPortLink link(TargetPort);
    WindowView view(*this);
    ReceiveCapture(link, Unit4.WaveCapture, view);
}

void TForm4::Button3Click(TObject*) {
    if (Unit4.TransferBusy) return;
    ShowStatus(*this, "waiting", true);
    Unit4.AbortRequested = false;
    if (!PortReady()) return;
    CommPortLink link(TargetPort);
    WindowView view(*this);
    SendTransferCommand(link, view);
}

void TForm4::Button5Click(TObject*) { Unit4.AbortRequested = true; }

// A window closed while a transfer waits ends the wait as "Abort Transfer" does:
// nobody could press it any more.
void TForm4::FormClose(TObject*, TCloseAction&) {
    if (Unit4.TransferBusy) Unit4.AbortRequested = true;
}

void TForm1::ToolButton4Click(TObject*) {
    Unit1.WaitMode = wmStartWaiting;
    Form4->ShowModal();
}
