// The live plot: the board's values as they come, beside the terminal. It takes
// them from the bytes the terminal takes, in the same idle call, while it is open;
// the terminal shows everything as before. A frame is drawn at most about 30 times
// a second, fewer during a flood of rows, and only when something changed.
#pragma once

#include "app/session/Session.h"
#include "core/liveplot/LiveFrame.h"
#include "core/liveplot/SampleStore.h"
#include "core/liveplot/Samples.h"
#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TLivePlotForm : public TForm, public ReceivedConsumer {
public:
    explicit TLivePlotForm(Session& session);
    ~TLivePlotForm() override;

    TLabel* SourceLabel;
    TComboBox* SourceBox;     // typed values, or numbers in text lines
    TLabel* SpanLabel;
    TComboBox* SpanBox;       // the rolling time axis
    TCheckBox* AutoscaleBox;  // the value axis follows the values in view
    TLabel* LowLabel;
    TEdit* LowEdit;           // the fixed value range
    TLabel* HighLabel;
    TEdit* HighEdit;
    TButton* PauseButton;     // "Pause" and "Resume"
    TButton* ClearButton;
    TButton* CsvButton;
    TButton* PictureButton;
    TCheckListBox* ChannelList;  // a channel an item: its colour, name and latest value
    TImage* PlotImage;
    TLabel* ReadoutLabel;     // the values under the mouse
    TLabel* CountLabel;       // samples taken, channels, what was passed over
    TTimer* FrameTimer;
    TSaveDialog* SaveDialog1;

    void SourceBoxChange(TObject* Sender);
    void SpanBoxChange(TObject* Sender);
    void AutoscaleBoxClick(TObject* Sender);
    void RangeEditChange(TObject* Sender);
    void PauseButtonClick(TObject* Sender);
    void ClearButtonClick(TObject* Sender);
    void CsvButtonClick(TObject* Sender);
    void PictureButtonClick(TObject* Sender);
    void ChannelListClick(TObject* Sender);
    void PlotImageMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void PlotImageMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void PlotImageMouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, int X, int Y);
    void PlotImageDblClick(TObject* Sender);
    void PlotImageResize(TObject* Sender);
    void FrameTimerTimer(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

    // Shows the window and starts taking the board's values.
    void Open();
    // The source chosen, as the source box chooses it.
    void SetSource(SampleSource source);
    // Bytes the terminal took, read at `readAt` seconds.
    void TakeBytes(const std::uint8_t* bytes, std::size_t count, double readAt);
    // The terminal's bytes of an idle call, from the session's hook; the 0s, which
    // the text area drops, the values drop too.
    void TakeReceived(const ReceivedPiece& piece) override;
    // The frame drawn now, whatever the timer says.
    void DrawFrame();

    const SampleStore& Samples() const { return store; }
    const LiveView& View() const { return view; }
    bool Paused() const { return paused; }
    // Writes the samples as CSV, or the plot as PNG, whole or not at all; false with
    // `error` set to why.
    bool SaveCsv(const AnsiString& path, std::string& error) const;
    bool SavePicture(const AnsiString& path, std::string& error);

private:
    void ChooseSource();
    void ChooseSpan();
    void ChooseScale();
    void TogglePause();
    void ClearSamples();
    void SaveSamples();
    void SavePlotPicture();
    void SaveAs(const char* filter, const char* extension,
                const std::function<bool(const AnsiString& path, std::string& error)>& save);
    void StartDrag(TMouseButton button, int x);
    void FollowMouse(TShiftState shift, int x);
    void StopTaking(TCloseAction& action);
    void TurnWheel(TShiftState shift, int wheelDelta, int x, int y);
    void Zoom(int wheelDelta, int x);
    void ZoomValues(int wheelDelta, int y);
    void FollowNewest();
    void TakeRow(const SampleRow& row);
    void DrawWhenDue();
    void ShowChannels();
    void ShowCounts();
    LiveFrame CurrentFrame() const;
    void Paint(TCanvas& canvas, const LiveFrame& frame) const;
    void ShowStatus(const std::string& text);

    Session& session;
    SampleParser parser;
    SampleStore store;
    LiveView view;
    // The time labelled 0 s: the first row's after a clear.
    double origin = std::nan("");
    bool paused = false;
    // The right edge a following view stays at while paused.
    double pausedRight = 0;
    // Something came or changed since the last frame; the rows that came.
    bool changed = false;
    std::size_t rowsSinceFrame = 0;
    int dragX = 0;
    int mouseX = -1;
    std::string status;
};
