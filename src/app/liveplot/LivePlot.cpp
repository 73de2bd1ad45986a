// The live plot's window: its controls, the samples it takes and the frame it
// paints from ComputeLiveFrame.
#include "app/liveplot/LivePlot.h"

#include "base/Files.h"
#include "core/waveform/PlotScale.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>

namespace {

constexpr int DesignWidth = 860;
constexpr int DesignHeight = 540;
constexpr int ListWidth = 190;
constexpr int PlotTop = 68;
constexpr int ReadoutHeight = 22;
// About 30 frames a second at most; during a flood, when more rows came since
// the last frame than the plot has columns, 10, so that drawing leaves the
// terminal its pace.
constexpr int FrameMs = 33;
constexpr int FloodFrameMs = 100;
constexpr int WheelNotch = 120;
constexpr double ZoomPerNotch = 0.8;

const char* const SourceNames[] = {"Typed values", "Numbers in text lines"};

// A number typed in a range box, whatever the user's locale; false for none.
bool ParseRangeText(const std::string& text, double& value) {
    std::string_view unit;
    return ParseSampleNumber(text, value, unit) && unit.empty();
}

std::string ShortNumber(double value) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, r.ptr);
}

std::string Joined(const std::vector<std::string>& parts, const char* between) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

}  // namespace

TLivePlotForm::TLivePlotForm(Session& session) : session(session) {
    SetCaption("Live plot");
    SetDesignSize(DesignWidth, DesignHeight, true);
    SetPosition(poScreenCenter);

    // The controls of a row stand left to right, each as wide as its caption needs.
    int x = 6;
    auto place = [&x](TControl* control, int top, int width, int height) {
        control->SetBounds(x, top, width, height);
        x += width + 6;
    };
    auto label = [&](const char* caption, int top) {
        TLabel* l = Make<TLabel>(this);
        l->SetCaption(caption);
        place(l, top + 4, TextWidth(*l, caption) + 2, 17);
        return l;
    };
    auto button = [&](const char* caption, const char* hint, int top) {
        TButton* b = Make<TButton>(this);
        b->SetCaption(caption);
        b->SetHint(hint);
        place(b, top, std::max(72, TextWidth(*b, caption) + 20), 25);
        return b;
    };
    auto combo = [&](const char* const* items, int count, int width, int top) {
        TComboBox* box = Make<TComboBox>(this);
        for (int i = 0; i < count; ++i) box->Items->Add(items[i]);
        box->SetItemIndex(0);
        place(box, top, width, 24);
        return box;
    };
    auto edit = [&](int top) {
        TEdit* e = Make<TEdit>(this);
        place(e, top, 72, 24);
        return e;
    };

    SourceLabel = label("Source:", 6);
    SourceBox = combo(SourceNames, 2, 180, 6);
    SourceBox->SetHint("Where the values come from: binary values by their place on the line, or numbers in text lines");
    SpanLabel = label("Time axis:", 6);
    SpanBox = combo(liveplot::SpanNames, 4, 110, 6);
    SpanBox->SetItemIndex(liveplot::DefaultSpan);
    SpanBox->SetHint("How much of the past the time axis shows");
    AutoscaleBox = Make<TCheckBox>(this);
    AutoscaleBox->SetCaption("Autoscale");
    AutoscaleBox->SetChecked(true);
    AutoscaleBox->SetHint("The value axis follows the values in view; clear it for a fixed range");
    place(AutoscaleBox, 8, TextWidth(*AutoscaleBox, "Autoscale") + 28, 20);
    LowLabel = label("Min", 6);
    LowEdit = edit(6);
    HighLabel = label("Max", 6);
    HighEdit = edit(6);
    LowEdit->SetHint("The bottom of a fixed value range");
    HighEdit->SetHint("The top of a fixed value range");

    x = 6;
    PauseButton = button("Pause", "Hold the view; the values still count", 36);
    ClearButton = button("Clear", "Forget every sample and channel", 36);
    CsvButton = button("Save CSV...", "Save every sample as a CSV table: time, then a column a channel", 36);
    PictureButton = button("Save PNG...", "Save the plot as a PNG picture", 36);
    CountLabel = Make<TLabel>(this);
    CountLabel->SetBounds(x, 40, ClientWidth() - x - 6, 17);
    CountLabel->SetAnchors(akLeft | akTop | akRight);
    CountLabel->SetEllipsis(elEnd);

    ChannelList = Make<TCheckListBox>(this);
    ChannelList->SetBounds(6, PlotTop, ListWidth, ClientHeight() - PlotTop - 6);
    ChannelList->SetAnchors(akLeft | akTop | akBottom);
    ChannelList->SetColumns(1);
    ChannelList->SetItemHeight(18);
    ChannelList->SetHint("The channels: a check shows one, its latest value stands beside its name");

    const int plotLeft = 6 + ListWidth + 6;
    PlotImage = Make<TImage>(this);
    PlotImage->SetBounds(plotLeft, PlotTop, ClientWidth() - plotLeft - 6,
                         ClientHeight() - PlotTop - ReadoutHeight - 6);
    PlotImage->SetAnchors(akLeft | akTop | akRight | akBottom);
    PlotImage->SetHint("Wheel: zoom the time axis (with Ctrl: the values); drag: move back in time; "
                       "double click: follow the newest values again");
    ReadoutLabel = Make<TLabel>(this);
    ReadoutLabel->SetBounds(plotLeft, ClientHeight() - ReadoutHeight, ClientWidth() - plotLeft - 6, 17);
    ReadoutLabel->SetAnchors(akLeft | akRight | akBottom);
    ReadoutLabel->SetEllipsis(elEnd);

    FrameTimer = Make<TTimer>();
    FrameTimer->SetInterval(FrameMs);
    SaveDialog1 = Make<TSaveDialog>();

    view.span = liveplot::Spans[liveplot::DefaultSpan];
    parser.OnRow = [this](const SampleRow& row) { TakeRow(row); };

    SourceBox->OnChange = [this](TObject* s) { SourceBoxChange(s); };
    SpanBox->OnChange = [this](TObject* s) { SpanBoxChange(s); };
    AutoscaleBox->OnClick = [this](TObject* s) { AutoscaleBoxClick(s); };
    LowEdit->OnChange = [this](TObject* s) { RangeEditChange(s); };
    HighEdit->OnChange = [this](TObject* s) { RangeEditChange(s); };
    PauseButton->OnClick = [this](TObject* s) { PauseButtonClick(s); };
    ClearButton->OnClick = [this](TObject* s) { ClearButtonClick(s); };
    CsvButton->OnClick = [this](TObject* s) { CsvButtonClick(s); };
    PictureButton->OnClick = [this](TObject* s) { PictureButtonClick(s); };
    ChannelList->OnClick = [this](TObject* s) { ChannelListClick(s); };
    PlotImage->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState h, int x, int y) {
        PlotImageMouseDown(s, b, h, x, y);
    };
    PlotImage->OnMouseMove = [this](TObject* s, TShiftState h, int x, int y) { PlotImageMouseMove(s, h, x, y); };
    PlotImage->OnMouseWheel = [this](TObject* s, TShiftState h, int d, int x, int y) {
        PlotImageMouseWheel(s, h, d, x, y);
    };
    PlotImage->OnDblClick = [this](TObject* s) { PlotImageDblClick(s); };
    PlotImage->OnResize = [this](TObject* s) { PlotImageResize(s); };
    FrameTimer->OnTimer = [this](TObject* s) { FrameTimerTimer(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    ShowCounts();
}

TLivePlotForm::~TLivePlotForm() { session.LeaveReceived(this); }

void TLivePlotForm::SourceBoxChange(TObject*) { ChooseSource(); }
void TLivePlotForm::SpanBoxChange(TObject*) { ChooseSpan(); }
void TLivePlotForm::AutoscaleBoxClick(TObject*) { ChooseScale(); }
void TLivePlotForm::RangeEditChange(TObject*) { ChooseScale(); }
void TLivePlotForm::PauseButtonClick(TObject*) { TogglePause(); }
void TLivePlotForm::ClearButtonClick(TObject*) { ClearSamples(); }
void TLivePlotForm::CsvButtonClick(TObject*) { SaveSamples(); }
void TLivePlotForm::PictureButtonClick(TObject*) { SavePlotPicture(); }
void TLivePlotForm::ChannelListClick(TObject*) { DrawFrame(); }
void TLivePlotForm::PlotImageMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int) {
    StartDrag(Button, X);
}
void TLivePlotForm::PlotImageMouseMove(TObject*, TShiftState Shift, int X, int) { FollowMouse(Shift, X); }
void TLivePlotForm::PlotImageMouseWheel(TObject*, TShiftState Shift, int WheelDelta, int X, int Y) {
    TurnWheel(Shift, WheelDelta, X, Y);
}
void TLivePlotForm::PlotImageDblClick(TObject*) { FollowNewest(); }
void TLivePlotForm::PlotImageResize(TObject*) { DrawFrame(); }
void TLivePlotForm::FrameTimerTimer(TObject*) { DrawWhenDue(); }
void TLivePlotForm::FormClose(TObject*, TCloseAction& Action) { StopTaking(Action); }

// Closed, the window is hidden and takes no more values; the samples stay.
void TLivePlotForm::StopTaking(TCloseAction& action) {
    session.LeaveReceived(this);
    FrameTimer->SetEnabled(false);
    action = caHide;
}

// The wheel zooms the time axis around the mouse, with Ctrl the values.
void TLivePlotForm::TurnWheel(TShiftState shift, int wheelDelta, int x, int y) {
    if (shift & ssCtrl) ZoomValues(wheelDelta, y);
    else Zoom(wheelDelta, x);
}

void TLivePlotForm::Open() {
    if (!session.TerminalAtLineStart()) parser.StartWithNextLine();
    session.JoinReceived(this);
    Show();
    DrawFrame();
}

void TLivePlotForm::TakeBytes(const std::uint8_t* bytes, std::size_t count, double readAt) {
    parser.Take(bytes, count, readAt);
}

// The bytes that were read at one time go to the parser together: the session
// reads the clock only every few bytes.
void TLivePlotForm::TakeReceived(const ReceivedPiece& piece) {
    for (std::size_t from = 0, to = 0; from < piece.count; from = to) {
        if (piece.bytes[from] == 0) {
            to = from + 1;
            continue;
        }
        for (to = from + 1; to < piece.count && piece.bytes[to] != 0 && piece.times[to] == piece.times[from];) ++to;
        TakeBytes(piece.bytes + from, to - from, std::chrono::duration<double>(piece.times[from].time_since_epoch()).count());
    }
}

void TLivePlotForm::TakeRow(const SampleRow& row) {
    if (std::isnan(origin)) origin = row.time;
    store.Add(row);
    ++rowsSinceFrame;
    // The timer runs only while there is something to draw, so that a silent line
    // costs no wake-ups.
    if (!changed) FrameTimer->SetEnabled(true);
    changed = true;
}

void TLivePlotForm::DrawWhenDue() {
    FrameTimer->SetEnabled(false);
    if (!changed) return;
    changed = false;
    FrameTimer->SetInterval(rowsSinceFrame > static_cast<std::size_t>(PlotImage->Width()) ? FloodFrameMs : FrameMs);
    rowsSinceFrame = 0;
    ShowChannels();
    ShowCounts();
    if (!paused) DrawFrame();
}

// A new channel comes checked, in its colour; every item shows its latest value.
void TLivePlotForm::ShowChannels() {
    for (int c = 0; c < store.Channels(); ++c) {
        const double latest = store.Latest(c);
        const std::string& unit = store.Unit(c);
        std::string text = store.Name(c);
        if (!std::isnan(latest)) text += "   " + ShortNumber(latest) + (unit.empty() ? "" : " " + unit);
        if (c < ChannelList->Items->Count()) {
            if (ChannelList->Items->Strings(c) != text) ChannelList->Items->SetString(c, text);
            continue;
        }
        ChannelList->Items->Add(text);
        ChannelList->SetChecked(c, true);
        ChannelList->SetItemColor(c, liveplot::ChannelColour(c));
    }
}

void TLivePlotForm::ShowCounts() {
    std::string text = std::to_string(store.SamplesTaken()) + " samples, " + std::to_string(store.Channels()) +
                       (store.Channels() == 1 ? " channel" : " channels");
    if (store.SamplesPassedOver() > 0)
        text += ", " + std::to_string(store.SamplesPassedOver()) + " values beyond 16 channels passed over";
    if (parser.LongLines() > 0) text += ", " + std::to_string(parser.LongLines()) + " lines too long passed over";
    if (store.RowsLetGo() > 0) text += ", the oldest " + std::to_string(store.RowsLetGo()) + " rows let go";
    if (paused) text += " | paused";
    if (!status.empty()) text += " | " + status;
    CountLabel->SetCaption(text);
}

void TLivePlotForm::ShowStatus(const std::string& text) {
    status = text;
    ShowCounts();
}

void TLivePlotForm::ChooseSource() { parser.SetSource(static_cast<SampleSource>(std::clamp(SourceBox->ItemIndex(), 0, 1))); }

void TLivePlotForm::SetSource(SampleSource source) {
    SourceBox->SetItemIndex(static_cast<int>(source));
    ChooseSource();
}

void TLivePlotForm::ChooseSpan() {
    view.span = liveplot::Spans[std::clamp(SpanBox->ItemIndex(), 0, 3)];
    view.follow = true;
    DrawFrame();
}

// A fixed range takes effect once both boxes hold numbers; the boxes start from
// the range in view.
void TLivePlotForm::ChooseScale() {
    const bool fixed = !AutoscaleBox->Checked();
    if (fixed && view.autoscale && LowEdit->Text().empty() && HighEdit->Text().empty()) {
        const LiveFrame frame = CurrentFrame();
        LowEdit->SetText(ShortNumber(frame.low));
        HighEdit->SetText(ShortNumber(frame.high));
    }
    double low = 0, high = 0;
    if (fixed && !(ParseRangeText(LowEdit->Text(), low) && ParseRangeText(HighEdit->Text(), high) && low < high)) {
        ShowStatus("the fixed range needs two numbers, Min below Max");
        return;
    }
    view.autoscale = !fixed;
    if (fixed) {
        view.low = low;
        view.high = high;
    }
    ShowStatus("");
    DrawFrame();
}

void TLivePlotForm::TogglePause() {
    if (!paused) pausedRight = CurrentFrame().right;
    paused = !paused;
    PauseButton->SetCaption(paused ? "Resume" : "Pause");
    ShowCounts();
    if (!paused) DrawFrame();
}

void TLivePlotForm::ClearSamples() {
    store.Clear();
    origin = std::nan("");
    ChannelList->Items->Clear();
    ShowStatus("");
    DrawFrame();
}

void TLivePlotForm::SaveSamples() {
    SaveAs("CSV table (*.csv)|*.csv", ".csv",
           [this](const AnsiString& path, std::string& error) { return SaveCsv(path, error); });
}

void TLivePlotForm::SavePlotPicture() {
    SaveAs("PNG picture (*.png)|*.png", ".png",
           [this](const AnsiString& path, std::string& error) { return SavePicture(path, error); });
}

// The count line says whether the file was written, and why not.
void TLivePlotForm::SaveAs(const char* filter, const char* extension,
                           const std::function<bool(const AnsiString& path, std::string& error)>& save) {
    SaveDialog1->Filter = filter;
    SaveDialog1->FilterIndex = 1;
    if (!SaveDialog1->Execute()) return;
    std::string error;
    if (save(WithExtension(SaveDialog1->FileName, extension), error)) ShowStatus("saved");
    else ShowStatus("not saved: " + error);
}

bool TLivePlotForm::SaveCsv(const AnsiString& path, std::string& error) const {
    if (store.Rows() == 0) {
        error = "there are no samples";
        return false;
    }
    return SaveSamplesCsv(path, store, error);
}

// The picture is the plot as it stands, with a line under it that keys the
// channels drawn by colour.
bool TLivePlotForm::SavePicture(const AnsiString& path, std::string& error) {
    DrawFrame();
    const TCanvas& plotCanvas = PlotImage->Canvas();
    const LiveFrame frame = CurrentFrame();
    const int line = plotCanvas.TextHeight() + 4;
    TBitmap bitmap(plotCanvas.Width(), plotCanvas.Height() + line, plotCanvas);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush.Color = plot::Background;
    canvas.Pen.Color = plot::Background;
    canvas.Rectangle(0, 0, canvas.Width(), canvas.Height());
    canvas.Draw(0, 0, plotCanvas);
    int left = liveplot::LeftMargin;
    for (int c : frame.channels) {
        canvas.Font.Color = liveplot::ChannelColour(c);
        canvas.TextOut(left, plotCanvas.Height() + 2, store.Name(c));
        left += canvas.TextWidth(store.Name(c)) + canvas.TextWidth("    ");
    }
    return bitmap.SaveToFile(path, error);
}

void TLivePlotForm::StartDrag(TMouseButton button, int x) {
    if (button == mbLeft) dragX = x;
}

// A drag with the left button moves the time axis; any move shows the readout.
void TLivePlotForm::FollowMouse(TShiftState shift, int x) {
    mouseX = x;
    if (shift & ssLeft) {
        PanLiveView(view, CurrentFrame(), store, x - dragX);
        dragX = x;
    }
    DrawFrame();
}

void TLivePlotForm::Zoom(int wheelDelta, int x) {
    ZoomLiveView(view, CurrentFrame(), static_cast<double>(wheelDelta) / WheelNotch, x);
    DrawFrame();
}

// The value axis zoomed around the value under the mouse: a fixed range from then on.
void TLivePlotForm::ZoomValues(int wheelDelta, int y) {
    const LiveFrame frame = CurrentFrame();
    const double factor = std::pow(ZoomPerNotch, static_cast<double>(wheelDelta) / WheelNotch);
    const double at = frame.low + (frame.high - frame.low) * (frame.areaBottom - y) /
                                      std::max(frame.areaBottom - frame.areaTop, 1);
    view.low = at - (at - frame.low) * factor;
    view.high = at + (frame.high - at) * factor;
    view.autoscale = false;
    AutoscaleBox->SetChecked(false);
    LowEdit->SetText(ShortNumber(view.low));
    HighEdit->SetText(ShortNumber(view.high));
    DrawFrame();
}

void TLivePlotForm::FollowNewest() {
    view.follow = true;
    view.span = liveplot::Spans[std::clamp(SpanBox->ItemIndex(), 0, 3)];
    DrawFrame();
}

LiveFrame TLivePlotForm::CurrentFrame() const {
    LiveView shown = view;
    shown.width = PlotImage->Width();
    shown.height = PlotImage->Height();
    std::vector<bool> checked(static_cast<std::size_t>(store.Channels()));
    for (int c = 0; c < store.Channels(); ++c) checked[static_cast<std::size_t>(c)] = ChannelList->Checked(c);
    // A paused view stays where it was, whatever comes meanwhile.
    if (paused && shown.follow && shown.span > 0) {
        shown.follow = false;
        shown.right = pausedRight;
    }
    return ComputeLiveFrame(store, shown, checked, std::isnan(origin) ? 0 : origin);
}

void TLivePlotForm::DrawFrame() {
    const LiveFrame frame = CurrentFrame();
    Paint(PlotImage->Canvas(), frame);
    ReadoutLabel->SetCaption(mouseX >= frame.areaLeft && mouseX < frame.areaRight
                                 ? Joined(LiveReadout(store, frame, mouseX), "    ")
                                 : std::string());
}

void TLivePlotForm::Paint(TCanvas& canvas, const LiveFrame& frame) const {
    canvas.Brush.Color = plot::Background;
    canvas.Pen.Color = plot::Background;
    canvas.Rectangle(0, 0, canvas.Width(), canvas.Height());

    canvas.Font.Color = plot::Text;
    const int textHeight = canvas.TextHeight();
    for (const LiveTick& tick : frame.timeTicks) {
        canvas.Pen.Color = plot::Grid;
        canvas.MoveTo(tick.at, frame.areaTop);
        canvas.LineTo(tick.at, frame.areaBottom);
        const int w = canvas.TextWidth(tick.label);
        canvas.TextOut(std::clamp(tick.at - w / 2, 0, canvas.Width() - w), frame.areaBottom + 3, tick.label);
    }
    for (const LiveTick& tick : frame.valueTicks) {
        canvas.Pen.Color = plot::Grid;
        canvas.MoveTo(frame.areaLeft, tick.at);
        canvas.LineTo(frame.areaRight, tick.at);
        const int w = canvas.TextWidth(tick.label);
        canvas.TextOut(std::max(frame.areaLeft - 4 - w, 0), std::max(tick.at - textHeight / 2, 0), tick.label);
    }
    canvas.Pen.Color = plot::Text;
    canvas.MoveTo(frame.areaLeft, frame.areaTop);
    canvas.LineTo(frame.areaLeft, frame.areaBottom);
    canvas.LineTo(frame.areaRight, frame.areaBottom);

    for (std::size_t i = 0; i < frame.channels.size(); ++i) {
        canvas.Pen.Color = liveplot::ChannelColour(frame.channels[i]);
        const std::vector<LiveColumn>& columns = frame.columns[i];
        bool drawn = false;
        int lastX = 0, lastY = 0;
        for (std::size_t x = 0; x < columns.size(); ++x) {
            const LiveColumn& column = columns[x];
            if (!column.any) continue;
            const int px = frame.areaLeft + static_cast<int>(x);
            // Joined to the column before with a line, then the column's own spread.
            if (drawn) {
                canvas.MoveTo(lastX, lastY);
                canvas.LineTo(px, frame.Y(column.span.first));
            }
            canvas.MoveTo(px, frame.Y(column.span.low));
            canvas.LineTo(px, frame.Y(column.span.high) - 1);
            lastX = px;
            lastY = frame.Y(column.span.last);
            drawn = true;
        }
    }
}
