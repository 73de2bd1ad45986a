// The waveform window: a capture of sampled waves from the target or a file, its
// plot with time grid and captions, the wave file commands and the transfers with
// the target.
//
// The capture and the plot's kept indexes are module state of the unit, not of the
// window: they last from start-up to exit, also while the window is closed.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "core/waveform/WaveCapture.h"

#include <cstdint>

// A test puts it back with `Unit4 = {}`.
struct TUnit4State {
    TWaveCapture WaveCapture;
    // Set by "Abort Transfer"; looked at only while a transfer waits for the target.
    bool AbortRequested = false;
    // While a transfer handles the window's messages: no other transfer starts then.
    bool TransferBusy = false;
    // The sample time and amplitude the plot's captions and grid use.
    std::int32_t ShownTimeIndex = 0;
    std::int32_t ShownAmplitudeIndex = 0;
};
extern TUnit4State Unit4;

class TForm4 : public TForm {
public:
    TForm4();

    TButton* Button1;
    TButton* Button2;
    TButton* Button3;
    TButton* Button4;
    TEdit* Edit1;
    TButton* Button5;
    TPageControl* PageControl1;
    TTabSheet* TabSheet1;
    TLabel* Label2;
    TLabel* Label1;
    TLabel* Label3;
    TLabel* Label4;
    TImage* Image2;
    TScrollBox* ScrollBox1;
    TImage* Image1;
    TCheckListBox* CheckListBox1;
    TButton* Button6;
    TButton* Button7;
    TTabSheet* TabSheet2;
    TMemo* Memo1;
    TTabSheet* TabSheet3;
    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;

    // The capture and its file.
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    void RefreshWaveList();

    // The plot.
    void CheckListBox1Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    void Button7Click(TObject* Sender);

    // The transfers.
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

private:
    // Opens the port if it is closed; false after telling the user it can't be.
    bool PortReady();
};
extern TForm4* Form4;
