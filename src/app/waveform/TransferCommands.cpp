// The transfers with the target as the window runs them.
//
// While a transfer waits for the target it handles the window's pending messages
// itself, so that "Abort Transfer" can be pressed, but it never lets the main
// window's idle poll run: the poll would read the target's bytes as terminal
// output. TransferBusy is set meanwhile, so that a click on the other transfer
// button does nothing then.
//
// While the data come in, the receive owns the input as the programming run does:
// every few milliseconds the pending events are handled with the input discarded,
// so the windows repaint, and a left click on "Abort Transfer" or a request to close
// the window ends the capture; the window then closes as asked.
#include "app/waveform/Unit4.h"

#include "core/waveform/Transfer.h"

namespace {

// How often the data phase lets the windows paint and looks for the abort: often
// enough to feel at once, seldom enough to cost nothing at 115200 baud.
constexpr std::uint32_t RunEventsEveryMs = 15;

// The status box, painted before the command goes on when `now`.
void ShowStatus(TForm4& form, const AnsiString& text, bool now) {
    form.ShowInStatusBox(text);
    if (now) form.Edit1->Repaint();
}

class WindowView : public TransferView {
public:
    explicit WindowView(TForm4& form) : form(form) {}
    void ShowStatus(const std::string& text, bool now) override { ::ShowStatus(form, text, now); }
    bool KeepWaiting() override {
        form.Unit4.TransferBusy = true;
        Application->ProcessMessages();
        form.Unit4.TransferBusy = false;
        return !form.Unit4.AbortRequested;
    }
    bool KeepReceiving() override {
        const std::uint32_t now = GetTickMs();
        if (now - lastEvents < RunEventsEveryMs) return true;
        lastEvents = now;
        const TApplication::TRunEvents events = Application->ProcessRunEvents(&form);
        closeRequested = closeRequested || events.closeRequested;
        return !events.closeRequested && !(events.leftButtonDown && form.IsOverAbortButton());
    }
    void CaptureReceived() override { form.RefreshWaveList(); }

    // The close that the data phase held back.
    bool closeRequested = false;

private:
    TForm4& form;
    std::uint32_t lastEvents = GetTickMs();
};

}  // namespace

void TForm4::Button4Click(TObject*) { ReceiveCapture(); }
void TForm4::Button3Click(TObject*) { AskForCapture(); }
void TForm4::Button5Click(TObject*) { AbortTransfer(); }
void TForm4::FormClose(TObject*, TCloseAction&) { EndWaitOnClose(); }

void TForm4::ReceiveCapture() {
    Unit4.WaveCapture.Marker = -1;
    if (Unit4.TransferBusy) return;
    ShowStatus(*this, "waiting for recive", true);
    Unit4.AbortRequested = false;
    if (!session.PortReadyForTransfer()) return;
    WindowView view(*this);
    session.ReceiveWaves(Unit4.WaveCapture, view);
    if (view.closeRequested) Close();
}

void TForm4::AskForCapture() {
    if (Unit4.TransferBusy) return;
    ShowStatus(*this, "waiting", true);
    Unit4.AbortRequested = false;
    if (!session.PortReadyForTransfer()) return;
    WindowView view(*this);
    session.AskForWaves(view);
}

void TForm4::AbortTransfer() { Unit4.AbortRequested = true; }

bool TForm4::IsOverAbortButton() const {
    const TPoint cursor = GetCursorPos();
    const TPoint origin = Button5->ScreenOrigin();
    return origin.x <= cursor.x && cursor.x < origin.x + Button5->Width() && origin.y <= cursor.y &&
           cursor.y < origin.y + Button5->Height();
}

// A window closed while a transfer waits ends the wait as "Abort Transfer" does:
// nobody could press it any more.
void TForm4::EndWaitOnClose() {
    if (Unit4.TransferBusy) Unit4.AbortRequested = true;
}
