// What a redraw of the plot shows, worked out without painting: the sample-time
// and amplitude captions, the time grid with its labels in microseconds, and which
// waves are drawn in which colour. The window paints it; a test reads it as a table.
//
// The plot is drawn for a view: the image's size, at least the designed 768 × 333,
// and the stretch of the 768 sample positions across its width. At the designed
// size with the whole capture in view every pixel lies where the design puts it;
// a larger image stretches the band and the time axis, keeping the rows below the
// band (base line, time labels, readout) as they are. Zoomed in, the grid follows
// in halved steps, so that its lines stay 64 to 127 pixels apart. At the designed
// size with the whole capture in view every grid line has its label, as designed,
// also where long labels run into each other. In any other view grid labels never
// overlap: where they would, only every second (fourth, ...) line is labelled,
// time zero's always among them; nor is a label cut by the image's edge.
//
// The captions and the grid come from the waves' own header bytes: the first
// checked wave names the sample time and the amplitude range, and a caption (for
// the sample time, the grid too) is shown only when every checked wave agrees with
// it and it names a row of its table. With nothing checked, the values the last
// redraw left are used again.
#pragma once

#include "core/waveform/WaveCapture.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Colours as the platform keeps them: 0x00BBGGRR.
constexpr std::uint32_t PlotRgb(int r, int g, int b) {
    return static_cast<std::uint32_t>((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}

namespace plot {

// The image, origin top left, y downwards. The band holds samples 255 (top) to 0
// (bottom); time zero is at x = 256.
inline constexpr int Width = 768;
inline constexpr int Height = 333;
inline constexpr int BandBottom = 255;
inline constexpr int BaseLineY = 256;
inline constexpr int LabelY = 260;
inline constexpr int ReferenceY = 183;
inline constexpr int TimeZeroX = RingSamples;
inline constexpr int GridStep = 64;
inline constexpr int LabelShift = 16;  // a label starts this far left of its line
inline constexpr int LabelGap = 4;     // the least room between two grid labels
inline constexpr int ReferenceSample = BandBottom - ReferenceY;  // the level of the red line
inline constexpr int ReadoutGap = 24;  // from the labels' top to the readout under the mouse
inline constexpr int MinSpan = 16;     // the fewest sample positions a zoom shows

inline constexpr std::uint32_t Background = PlotRgb(0, 0, 0);
inline constexpr std::uint32_t Text = PlotRgb(255, 255, 255);
inline constexpr std::uint32_t Grid = PlotRgb(0, 64, 0);
inline constexpr std::uint32_t Red = PlotRgb(255, 0, 0);

}  // namespace plot

inline constexpr int TimeRows = 18;
inline constexpr int AmplitudeRows = 7;

// Windows-1252 texts: 0xB5 is the micro sign, 0xB1 plus-minus.
extern const std::array<std::string, TimeRows> TimeLabels;
extern const std::array<float, TimeRows> MicrosPerSample;
extern const std::array<std::string, AmplitudeRows> AmplitudeLabels;

// The colour of the wave drawn `rank`-th (from 1) among the checked ones.
std::uint32_t TraceColour(int rank);

// The shortest general decimal form with up to 15 significant digits, as "%.15g"
// writes it, whatever the user's locale.
std::string FormatMicros(double micros);

// The image and the part of the capture it shows.
struct PlotView {
    int width = plot::Width;
    int height = plot::Height;
    double first = 0;           // the sample position at the left edge
    double span = PlotSamples;  // positions across the width

    int BandBottom() const { return height - (plot::Height - plot::BandBottom); }
    int BaseLineY() const { return BandBottom() + (plot::BaseLineY - plot::BandBottom); }
    int LabelY() const { return BandBottom() + (plot::LabelY - plot::BandBottom); }
    int ReadoutY() const { return LabelY() + plot::ReadoutGap; }
    // The row of sample value 0..255, the top of the band for 255.
    int SampleY(int sample) const;
    // The column of sample position `position`.
    int X(double position) const;
    // The sample position at column `x`, as the nearest whole position.
    int PositionAt(int x) const;

    // The whole capture in view again.
    void ShowAll();
    // The designed size with the whole capture in view.
    bool AsDesigned() const;
    // `factor` below 1 zooms in, keeping the position at column `x` where it is.
    void Zoom(double factor, int x);
    // Moves what is shown by `dx` columns, to the right for a positive one.
    void Pan(int dx);
};

struct GridLine {
    int x;
    std::string label;  // drawn at (x - 16, the view's LabelY); empty: this line is not labelled
};

struct PlotFrame {
    std::string timeCaption;       // empty when the checked waves differ or the row is unknown
    std::string amplitudeCaption;  // likewise
    std::vector<GridLine> grid;    // empty exactly when timeCaption is
    std::vector<int> waves;        // the waves to draw, in list order: rank = position + 1
    // The indexes the plot keeps after this redraw: those of the last wave drawn.
    std::int32_t shownTimeIndex = 0;
    std::int32_t shownAmplitudeIndex = 0;
};

// The pixel width of a label as the canvas writes it.
using LabelWidth = std::function<int(const std::string& label)>;

// `checked[i]` is the check mark of list item i, which stands for wave i. Without
// `labelWidth` every grid line is labelled.
PlotFrame ComputePlot(const TWaveCapture& capture, const std::vector<bool>& checked,
                      std::int32_t shownTimeIndex, std::int32_t shownAmplitudeIndex, const PlotView& view = {},
                      const LabelWidth& labelWidth = {});

// The line below the plot for the mouse at column `x`: for each drawn wave its
// name, the time of the sample under the mouse and its value, in the units of the
// captions (a value of an unknown range as its sample, a time of an unknown sample
// time as its position). One part per wave, in the order of `frame.waves`.
std::vector<std::string> ReadoutParts(const TWaveCapture& capture, const PlotFrame& frame, const PlotView& view, int x);
