// What a redraw of the plot shows, worked out without painting: the sample-time
// and amplitude captions, the time grid with its labels in microseconds, and which
// waves are drawn in which colour. The window paints it; a test reads it as a table.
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

struct GridLine {
    int x;
    std::string label;  // drawn at (x - 16, 260)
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

// `checked[i]` is the check mark of list item i, which stands for wave i.
PlotFrame ComputePlot(const TWaveCapture& capture, const std::vector<bool>& checked,
                      std::int32_t shownTimeIndex, std::int32_t shownAmplitudeIndex);
