// The main window's side of flashing: choosing the file, starting or arming the
// run, showing it, and identifying the processor at contact. The exchanges
// themselves are the window-free core's; these handlers only show what it does.
#include "app/session/CommPortLink.h"
#include "app/bootloader/FormReport.h"
#include "app/session/Programming.h"
#include "app/session/RunText.h"
#include "serial/CommPort.h"
#include "app/settings/Unit2.h"
#include "app/shell/Unit1.h"

#include <vector>

void TForm1::ToolButton1Click(TObject*) {
    OpenDialog1->FileName = Unit1.HexFileName;
    if (!OpenDialog1->Execute()) return;
    // The path is kept in the settings file, one line per key: a line break in it
    // cannot be written there, so such a file is not taken.
    if (OpenDialog1->FileName.find_first_of("\r\n") != AnsiString::npos) {
        MessageBox("This file cannot be used: its path holds a line break, which the settings file cannot keep. "
                   "Rename the file or its folder and select it again.",
                   "Select HEX-file", MB_OK);
        return;
    }
    Unit1.HexFileName = OpenDialog1->FileName;
    Label1->SetCaption(Unit1.HexFileName);
    // A new file forgets the contact: the next transfer waits for a fresh greeting.
    Unit1.WaitMode = wmTerminal;
    Unit1.TargetConnected = false;
    Unit1.ProgramOnContact = false;
}

void TForm1::ToolButton2Click(TObject*) {
    ToolButton2->Repaint();
    if (Unit1.TargetConnected) {
        RunProgramming();
        TargetPort.SetBaudRate(ItemRate(*Form2->ComboBoxBaud, Settings.IO_Comm_Baud));
    } else {
        Unit1.WaitMode = wmStartWaiting;
        Unit1.ProgramOnContact = true;
    }
    Unit1.TargetConnected = false;
}

void TForm1::RunProgramming() {
    if (Unit1.WaitMode != wmTerminal) return;
    std::vector<std::string> notes;
    if (!LoadHexFile(Unit1.HexFileName, HexImage, [&](const std::string& note) { notes.push_back(note); })) {
        AppendMemoLine(HexCannotOpenLine);
        return;
    }
    const ProgramSpeeds speeds{ItemRate(*Form2->ComboBoxProgBaud, Settings.IO_Comm_Prog_Baud),
                               ItemRate(*Form2->ComboBoxBaud, Settings.IO_Comm_Baud)};
    // Only a hand-edited settings file names no speed.
    if (speeds.programming == 0 || speeds.normal == 0) {
        AppendMemoLine("Transfer failed - the settings name no line speed");
        return;
    }
    FormReport report(*this);
    CommPortLink link(TargetPort);
    if (ProgramImage(link, report, HexImage, ProcessorLayout, speeds, notes) == FlashOutcome::Quit)
        Close();  // the close that the run held back, with its question if one is asked
}

bool TForm1::IsOverAbortPanel() const {
    const TPoint cursor = GetCursorPos();
    const TPoint origin = Panel1->ScreenOrigin();
    return origin.x < cursor.x && cursor.x < origin.x + Panel1->Width() && origin.y < cursor.y &&
           cursor.y < origin.y + Panel1->Height();
}

void TForm1::Button9Click(TObject*) {
    Unit1.ProcessorText.clear();
    if (TargetPort.IsOpen() && Unit1.PollEnabled == 1) {
        FormReport report(*this);
        ViewEvents events(report);
        CommPortLink link(TargetPort);
        Bootloader boot(link, events);
        const int word = ReadProcessorId(boot);
        if (word < 0) return;
        std::vector<std::string> lines;
        for (int i = 0; i < ProcList->Items->Count(); ++i) lines.push_back(ProcList->Items->Strings(i));
        const int match = FindProcessorLine(lines, word);
        if (match >= 0) {
            const std::string& line = lines[static_cast<std::size_t>(match)];
            Unit1.ProcessorText = line.substr(0, line.find('.'));
            ApplyProcessorLine(line, ProcessorLayout);
        }
    }
    Unit1.ProcessorText = ProcessorStatusText(Unit1.ProcessorText, ProcessorLayout);
    Label2->SetCaption(Unit1.ProcessorText);
}
