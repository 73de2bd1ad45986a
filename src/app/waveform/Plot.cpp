// The plot page: the redraw of the checked waves over the time grid, and the two
// list commands "Clear" and "All". What the redraw shows is worked out by
// ComputePlot; this is the painting of it.
#include "core/waveform/PlotScale.h"
#include "app/waveform/Unit4.h"

#include <vector>

void TForm4::CheckListBox1Click(TObject*) { RedrawPlot(); }
void TForm4::Button6Click(TObject*) { CheckNoWave(); }
void TForm4::Button7Click(TObject*) { CheckAllWaves(); }

void TForm4::RedrawPlot() {
    TCanvas& canvas = Image1->Canvas();
    canvas.Brush.Color = plot::Background;
    canvas.Pen.Color = plot::Background;
    canvas.Rectangle(0, 0, canvas.Width(), canvas.Height());
    canvas.Pen.Color = plot::Text;
    canvas.MoveTo(0, plot::BaseLineY);
    canvas.LineTo(plot::Width, plot::BaseLineY);
    canvas.Font.Color = plot::Text;
    Label1->SetCaption("");
    Label4->SetCaption("");

    std::vector<bool> checked(static_cast<std::size_t>(CheckListBox1->Items->Count()));
    for (std::size_t i = 0; i < checked.size(); ++i) checked[i] = CheckListBox1->Checked(static_cast<int>(i));
    const TWaveCapture& capture = Unit4.WaveCapture;
    const PlotFrame frame = ComputePlot(capture, checked, Unit4.ShownTimeIndex, Unit4.ShownAmplitudeIndex);

    Label4->SetCaption(frame.amplitudeCaption);
    if (!frame.grid.empty()) {
        Label1->SetCaption(frame.timeCaption);
        canvas.Pen.Color = plot::Grid;
        for (const GridLine& line : frame.grid) {
            canvas.MoveTo(line.x, plot::BandBottom);
            canvas.LineTo(line.x, 0);
            canvas.TextOut(line.x - plot::LabelShift, plot::LabelY, line.label);
        }
    }

    canvas.Pen.Color = plot::Red;
    canvas.MoveTo(plot::TimeZeroX, plot::LabelY);
    canvas.LineTo(plot::TimeZeroX, 0);
    canvas.MoveTo(0, plot::ReferenceY);
    canvas.LineTo(plot::Width, plot::ReferenceY);

    int rank = 0;
    for (int wave : frame.waves) {
        canvas.Pen.Color = TraceColour(++rank);
        canvas.MoveTo(0, plot::BandBottom - capture.Sample(wave, 0));
        for (int x = 1; x < PlotSamples; ++x) canvas.LineTo(x, plot::BandBottom - capture.Sample(wave, x));
    }
    Unit4.ShownTimeIndex = frame.shownTimeIndex;
    Unit4.ShownAmplitudeIndex = frame.shownAmplitudeIndex;
}

void TForm4::CheckNoWave() {
    for (int i = 0; i < CheckListBox1->Items->Count(); ++i) CheckListBox1->SetChecked(i, false);
    RedrawPlot();
}

void TForm4::CheckAllWaves() {
    for (int i = 0; i < CheckListBox1->Items->Count(); ++i) CheckListBox1->SetChecked(i, true);
    PageControl1->SetActivePageIndex(0);
    RedrawPlot();
}
