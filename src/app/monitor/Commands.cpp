// The main window's link commands, the local key echo and the size grip.
#include "core/bootloader/Wire.h"
#include "serial/CommPort.h"
#include "app/shell/Unit1.h"

void TForm1::Button2Click(TObject*) {
    Unit1.WaitMode = wmStartWaiting;
    Unit1.ProgramOnContact = false;
}

void TForm1::Button4Click(TObject*) {
    if (Unit1.WaitMode == wmTerminal) return;
    Unit1.WaitMode = wmTerminal;
    Unit1.TargetConnected = false;
    Unit1.ProgramOnContact = false;
    AppendMemoLine("\"Wait for Pic\" is aborted !");
}

void TForm1::Button1Click(TObject*) {
    if (!TargetPort.IsOpen() || Unit1.PollEnabled != 1) return;
    TargetPort.WriteByte(Wire::Esc);
    TargetPort.WriteByte(Wire::RunFirmware);
}

void TForm1::Button3Click(TObject*) { Memo1->Clear(); }

// Typed keys are only shown, never sent: the target's input is its own business.
void TForm1::FormKeyPress(TObject*, char& Key) {
    TStrings& lines = *Memo1->Lines;
    const int n = lines.Count();
    if (Key == '\r') {
        lines.Add("");
    } else {
        const AnsiString shown =
            static_cast<signed char>(Key) >= 32 ? AnsiString(1, Key) : "<" + AnsiString(1, Key) + ">";
        if (n == 0) lines.Add(shown);
        else lines.AppendTo(n - 1, shown);
    }
    CaretToEnd();
}

void TForm1::Shape1MouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
    Unit1.GripStartX = X;
    Unit1.GripStartY = Y;
}

// The grip moves with the window's corner, so the pointer's place in it is the
// grab point again after each resize, and the corner follows the pointer.
void TForm1::Shape1MouseMove(TObject*, TShiftState Shift, int X, int Y) {
    if (!(Shift & ssLeft)) return;
    SetWidth(Width() + (X - Unit1.GripStartX));
    SetHeight(Height() + (Y - Unit1.GripStartY));
}

void TForm1::ToolButton6Click(TObject*) {}
void TForm1::ToolButton7Click(TObject*) {}
