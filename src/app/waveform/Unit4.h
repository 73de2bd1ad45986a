// The waveform window: a capture of sampled waves from the target or a file, its
// plot with time grid and captions, the wave file commands and the transfers with
// the target.
//
// The capture and the plot's kept indexes last from start-up to exit, also while
// the window is closed.
#pragma once

#include "app/session/Session.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "core/waveform/PlotScale.h"
#include "core/waveform/WaveCapture.h"

#include <cstdint>

struct TUnit4State {
    TWaveCapture WaveCapture;
    // Set by "Abort Transfer"; looked at only while a transfer waits for the target.
    bool AbortRequested = false;
    // While a transfer handles the window's messages: no other transfer starts then.
    bool TransferBusy = false;
    // The sample time and amplitude the plot's captions and grid use.
    std::int32_t ShownTimeIndex = 0;
    std::int32_t ShownAmplitudeIndex = 0;
    // The stretch of the capture in view, zoomed and panned by the mouse.
    PlotView View;
    // Where the last step of a drag with the left button was.
    int DragX = 0;
};

class TForm4 : public TForm {
public:
    explicit TForm4(Session& session);

    TButton* Button1;              // "Load"
    TButton* Button2;              // "Save"
    TButton* Button3;              // "PC --> ": asks the board for a capture
    TButton* Button4;              // "--> PC": receives it
    TEdit* Edit1;                  // the status box
    TButton* Button5;              // "Abort Transfer"
    TPageControl* PageControl1;
    TTabSheet* TabSheet1;          // the plot
    TLabel* Label2;                // "Sample time / frequency:"
    TLabel* Label1;                // the sample time shown
    TLabel* Label3;                // "Amplitude:"
    TLabel* Label4;                // the amplitude shown
    TImage* Image2;                // the amplitude scale
    TScrollBox* ScrollBox1;
    TImage* Image1;                // the plot
    TCheckListBox* CheckListBox1;  // the waves, checked to show
    TButton* Button6;              // "Clear": no wave checked
    TButton* Button7;              // "All": every wave checked
    TTabSheet* TabSheet2;
    TMemo* Memo1;
    TTabSheet* TabSheet3;
    TOpenDialog* OpenDialog1;
    TSaveDialog* SaveDialog1;

    TUnit4State Unit4;

    // The capture and its file.
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);
    // The list of waves made anew for the capture, every wave checked.
    void RefreshWaveList();

    // The plot.
    void CheckListBox1Click(TObject* Sender);
    void Button6Click(TObject* Sender);
    void Button7Click(TObject* Sender);
    void RedrawPlot();
    void CheckNoWave();
    void CheckAllWaves();
    // The mouse over the plot: the readout, the zoom and pan of the time axis.
    void Image1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void Image1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void Image1MouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, int X, int Y);
    void Image1DblClick(TObject* Sender);
    void Image1Resize(TObject* Sender);
    void FormResize(TObject* Sender);
    void LayOutPlot();
    // The status box: a status that explains a failure is read whole, the box as
    // wide as its text needs, up to the window's edge; "Abort Transfer" keeps beside it.
    void ShowInStatusBox(const AnsiString& text);
    void ShowReadout(int x);
    void ZoomTime(int wheelDelta, int x);
    void ShowWholeCapture();
    // The plot with the captions, units and colour key above it, as a PNG file;
    // false and `error` as for SaveWaveFile.
    bool SavePlotPicture(const AnsiString& path, std::string& error);

    // The transfers.
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Button5Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    // Whether the mouse cursor is over "Abort Transfer", for a click while the data come.
    bool IsOverAbortButton() const;

private:
    // Where "Amplitude:" stands in the designed window, and the least room that
    // the sample time's caption needs before it.
    int amplitudeLeft = 0;
    int amplitudeClosest = 0;
    PlotView CurrentView() const;
    PlotFrame CurrentFrame() const;
    void ShowColourKey(const PlotFrame& frame);
    void StartPan(TMouseButton button, int x);
    void FollowMouse(TShiftState shift, int x);
    void LoadCapture();
    void SaveCapture();
    void ReceiveCapture();
    void AskForCapture();
    void AbortTransfer();
    void EndWaitOnClose();

    Session& session;
};
extern TFormOnFirstUse<TForm4> Form4;
