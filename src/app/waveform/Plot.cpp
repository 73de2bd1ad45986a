// The plot page: the redraw of the checked waves over the time grid, the two list
// commands "Clear" and "All", the colour key of the wave list, the readout under
// the mouse and the zoom and pan of the time axis. What the redraw shows is worked
// out by ComputePlot; this is the painting of it.
#include "core/waveform/PlotScale.h"
#include "app/waveform/Unit4.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One notch of the wheel zooms by this factor.
constexpr double ZoomPerNotch = 0.8;
constexpr int WheelNotch = 120;

}  // namespace

void TForm4::CheckListBox1Click(TObject*) { RedrawPlot(); }
void TForm4::Button6Click(TObject*) { CheckNoWave(); }
void TForm4::Button7Click(TObject*) { CheckAllWaves(); }
void TForm4::Image1MouseDown(TObject*, TMouseButton Button, TShiftState, int X, int) { StartPan(Button, X); }
void TForm4::Image1MouseMove(TObject*, TShiftState Shift, int X, int) { FollowMouse(Shift, X); }
void TForm4::Image1MouseWheel(TObject*, TShiftState, int WheelDelta, int X, int) { ZoomTime(WheelDelta, X); }
void TForm4::Image1DblClick(TObject*) { ShowWholeCapture(); }
void TForm4::Image1Resize(TObject*) { RedrawPlot(); }

PlotView TForm4::CurrentView() const {
    PlotView view = Unit4.View;
    view.width = Image1->Width();
    view.height = Image1->Height();
    return view;
}

PlotFrame TForm4::CurrentFrame() const {
    std::vector<bool> checked(static_cast<std::size_t>(CheckListBox1->Items->Count()));
    for (std::size_t i = 0; i < checked.size(); ++i) checked[i] = CheckListBox1->Checked(static_cast<int>(i));
    TCanvas& canvas = Image1->Canvas();
    return ComputePlot(Unit4.WaveCapture, checked, Unit4.ShownTimeIndex, Unit4.ShownAmplitudeIndex, CurrentView(),
                       [&canvas](const std::string& label) { return canvas.TextWidth(label); });
}

void TForm4::RedrawPlot() {
    TCanvas& canvas = Image1->Canvas();
    const PlotView view = CurrentView();
    canvas.Brush.Color = plot::Background;
    canvas.Pen.Color = plot::Background;
    canvas.Rectangle(0, 0, canvas.Width(), canvas.Height());
    canvas.Pen.Color = plot::Text;
    canvas.MoveTo(0, view.BaseLineY());
    canvas.LineTo(view.width, view.BaseLineY());
    canvas.Font.Color = plot::Text;
    Label1->SetCaption("");
    Label4->SetCaption("");

    const TWaveCapture& capture = Unit4.WaveCapture;
    const PlotFrame frame = CurrentFrame();

    Label4->SetCaption(frame.amplitudeCaption);
    if (!frame.grid.empty()) {
        Label1->SetCaption(frame.timeCaption);
        canvas.Pen.Color = plot::Grid;
        for (const GridLine& line : frame.grid) {
            canvas.MoveTo(line.x, view.BandBottom());
            canvas.LineTo(line.x, 0);
            if (!line.label.empty()) canvas.TextOut(line.x - plot::LabelShift, view.LabelY(), line.label);
        }
    }

    canvas.Pen.Color = plot::Red;
    const int zeroX = view.X(plot::TimeZeroX);
    canvas.MoveTo(zeroX, view.LabelY());
    canvas.LineTo(zeroX, 0);
    canvas.MoveTo(0, view.SampleY(plot::ReferenceSample));
    canvas.LineTo(view.width, view.SampleY(plot::ReferenceSample));

    // The positions in view, and one beyond each edge so that the trace reaches it.
    const int from = std::max(0, static_cast<int>(std::floor(view.first)) - 1);
    const int to = std::min(PlotSamples - 1, static_cast<int>(std::ceil(view.first + view.span)) + 1);
    int rank = 0;
    for (int wave : frame.waves) {
        canvas.Pen.Color = TraceColour(++rank);
        canvas.MoveTo(view.X(from), view.SampleY(capture.Sample(wave, from)));
        for (int p = from + 1; p <= to; ++p) canvas.LineTo(view.X(p), view.SampleY(capture.Sample(wave, p)));
    }
    Unit4.ShownTimeIndex = frame.shownTimeIndex;
    Unit4.ShownAmplitudeIndex = frame.shownAmplitudeIndex;
    ShowColourKey(frame);
}

// Each checked item shows the colour of its trace, which goes with its rank.
void TForm4::ShowColourKey(const PlotFrame& frame) {
    for (int i = 0; i < CheckListBox1->Items->Count(); ++i) CheckListBox1->SetItemColor(i, clNone);
    int rank = 0;
    for (int wave : frame.waves) CheckListBox1->SetItemColor(wave, TraceColour(++rank));
}

// Under the labels: each drawn wave's time and value at the mouse, in its trace's
// colour, as many as the line holds. The mouse over an image that was never drawn
// leaves it blank, here and for the zoom.
void TForm4::ShowReadout(int x) {
    if (!Image1->HasPicture()) return;
    TCanvas& canvas = Image1->Canvas();
    const PlotView view = CurrentView();
    const int top = view.ReadoutY();
    canvas.Brush.Color = plot::Background;
    canvas.Pen.Color = plot::Background;
    canvas.Rectangle(0, top, canvas.Width(), canvas.Height());
    if (x < 0 || x >= view.width) return;
    const PlotFrame frame = CurrentFrame();
    const std::vector<std::string> parts = ReadoutParts(Unit4.WaveCapture, frame, view, x);
    const int gap = canvas.TextWidth("   ");
    int left = 0, y = top;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int width = canvas.TextWidth(parts[i]);
        if (left > 0 && left + width > view.width) {
            left = 0;
            y += canvas.TextHeight();
        }
        if (y + canvas.TextHeight() > view.height) break;
        canvas.Font.Color = TraceColour(static_cast<int>(i) + 1);
        canvas.TextOut(left, y, parts[i]);
        left += width + gap;
    }
    canvas.Font.Color = plot::Text;
}

void TForm4::ZoomTime(int wheelDelta, int x) {
    if (!Image1->HasPicture()) return;
    Unit4.View.width = Image1->Width();
    Unit4.View.Zoom(std::pow(ZoomPerNotch, static_cast<double>(wheelDelta) / WheelNotch), x);
    RedrawPlot();
    ShowReadout(x);
}

void TForm4::StartPan(TMouseButton button, int x) {
    if (button == mbLeft) Unit4.DragX = x;
}

// With the left button held the plot follows the mouse; without, the readout does.
void TForm4::FollowMouse(TShiftState shift, int x) {
    if (!(shift & ssLeft)) {
        ShowReadout(x);
        return;
    }
    if (!Image1->HasPicture()) return;
    Unit4.View.width = Image1->Width();
    Unit4.View.Pan(x - Unit4.DragX);
    Unit4.DragX = x;
    RedrawPlot();
}

void TForm4::ShowWholeCapture() {
    if (!Image1->HasPicture()) return;
    Unit4.View.ShowAll();
    RedrawPlot();
}

void TForm4::CheckNoWave() {
    for (int i = 0; i < CheckListBox1->Items->Count(); ++i) CheckListBox1->SetChecked(i, false);
    RedrawPlot();
}

void TForm4::CheckAllWaves() {
    for (int i = 0; i < CheckListBox1->Items->Count(); ++i) CheckListBox1->SetChecked(i, true);
    PageControl1->SetActivePageIndex(0);
    Unit4.View.ShowAll();
    RedrawPlot();
}

// The picture: above the plot as it is shown, a line with the captions and the
// time axis's unit, then the colour key of the drawn waves, each with its own
// sample time and range where the captions cannot name one for all.
bool TForm4::SavePlotPicture(const AnsiString& path, std::string& error) {
    error.clear();
    if (Unit4.WaveCapture.Marker != 1) return false;
    RedrawPlot();  // without the readout
    const TCanvas& plotCanvas = Image1->Canvas();
    const PlotFrame frame = CurrentFrame();
    const TWaveCapture& capture = Unit4.WaveCapture;
    const bool eachOwn = frame.timeCaption.empty() || frame.amplitudeCaption.empty();
    std::vector<std::string> key;
    for (int wave : frame.waves) {
        std::string part = "wave" + std::to_string(wave);
        if (eachOwn) {
            const int row = capture.WaveByte(wave, wfTimeIndex), range = capture.WaveByte(wave, wfAmplitudeIndex);
            part += " (" + (row < TimeRows ? TimeLabels[static_cast<std::size_t>(row)] : std::string("?")) + ", " +
                    (range < AmplitudeRows ? AmplitudeLabels[static_cast<std::size_t>(range)] : std::string("?")) + ")";
        }
        key.push_back(part);
    }
    const std::string captions = Label2->Caption() + " " + frame.timeCaption + "    " + Label3->Caption() + " " +
                                 frame.amplitudeCaption + "    time axis in \xB5s";

    // The key's parts flow in rows under the captions.
    const int width = plotCanvas.Width(), line = plotCanvas.TextHeight(), gap = plotCanvas.TextWidth("   ");
    struct Placed {
        int x, y;
    };
    std::vector<Placed> places;
    int left = 0, top = 2 + line;
    for (const std::string& part : key) {
        const int w = plotCanvas.TextWidth(part);
        if (left > 0 && left + w > width) {
            left = 0;
            top += line;
        }
        places.push_back({left, top});
        left += w + gap;
    }
    const int header = (key.empty() ? top : top + line) + 4;

    TBitmap picture(width, header + plotCanvas.Height(), plotCanvas);
    TCanvas& canvas = picture.Canvas();
    canvas.Brush.Color = plot::Background;
    canvas.Pen.Color = plot::Background;
    canvas.Rectangle(0, 0, canvas.Width(), canvas.Height());
    canvas.Font.Color = plot::Text;
    canvas.TextOut(0, 2, captions);
    for (std::size_t i = 0; i < key.size(); ++i) {
        canvas.Font.Color = TraceColour(static_cast<int>(i) + 1);
        canvas.TextOut(places[i].x, places[i].y, key[i]);
    }
    canvas.Draw(0, header, plotCanvas);
    return picture.SaveToFile(path, error);
}
