#include "core/waveform/PlotScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

const std::array<std::string, TimeRows> TimeLabels = {
    "153kHz / 6,5\xB5s", "77kHz  / 13\xB5s", "38kHz  / 26\xB5s", "19kHz  / 52\xB5s",
    "9.6kHz / 105\xB5s", "4.8kHz / 210\xB5s", "2.4kHz / 420\xB5s", "1.2kHz / 840\xB5s",
    "600Hz  / 1,7ms",    "250Hz  / 4.0ms",    "125Hz  / 8.0ms",    "63Hz   / 16ms",
    "32Hz   / 32ms",     "16Hz   / 64ms",     "8Hz    / 127ms",    "4Hz    / 254ms",
    "2Hz    / 508ms",    "1Hz    / 1.0s",
};

const std::array<float, TimeRows> MicrosPerSample = {
    6.5f,   13,     26,     52,     105,    210,    420,    840,    1700,
    4000,   8000,   16000,  32000,  64000,  127000, 254000, 508000, 1000000,
};

const std::array<std::string, AmplitudeRows> AmplitudeLabels = {
    "-6..17V", "-3..8V", "-1..4V", "\xB1" "1~V", "\xB1" "0.2~V", "\xB1" "0.1~V", "\xB1" "50m~V",
};

std::uint32_t TraceColour(int rank) {
    static constexpr std::uint32_t colours[] = {
        PlotRgb(128, 255, 128), PlotRgb(255, 255, 0),   PlotRgb(0, 255, 255),   PlotRgb(255, 128, 128),
        PlotRgb(128, 128, 255), PlotRgb(128, 128, 128), PlotRgb(240, 255, 240), PlotRgb(160, 175, 160),
    };
    constexpr int last = static_cast<int>(std::size(colours));
    return colours[std::clamp(rank, 1, last) - 1];
}

std::string FormatMicros(double micros) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, micros, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

int PlotView::SampleY(int sample) const {
    const int rows = BandBottom();  // the band's rows less one
    return BandBottom() - (sample * rows + 127) / 255;
}

int PlotView::X(double position) const { return static_cast<int>(std::lround((position - first) * width / span)); }

int PlotView::PositionAt(int x) const {
    return std::clamp(static_cast<int>(std::lround(first + x * span / width)), 0, PlotSamples - 1);
}

void PlotView::ShowAll() {
    first = 0;
    span = PlotSamples;
}

void PlotView::Zoom(double factor, int x) {
    const double anchor = first + x * span / width;
    span = std::clamp(span * factor, static_cast<double>(plot::MinSpan), static_cast<double>(PlotSamples));
    first = std::clamp(anchor - x * span / width, 0.0, PlotSamples - span);
}

bool PlotView::AsDesigned() const {
    return width == plot::Width && height == plot::Height && first == 0 && span == PlotSamples;
}

void PlotView::Pan(int dx) { first = std::clamp(first - dx * span / width, 0.0, PlotSamples - span); }

namespace {

// The grid lines of a shared sample time, every `step` positions from time zero,
// labelled as densely as their labels allow.
std::vector<GridLine> GridOf(std::size_t row, const PlotView& view, const LabelWidth& labelWidth) {
    int step = plot::GridStep;
    while (step > 1 && step * view.width / view.span >= 2 * plot::GridStep) step /= 2;
    const int firstLine = static_cast<int>(std::floor((view.first - plot::TimeZeroX) / step)) - 1;
    std::vector<GridLine> grid;
    std::vector<int> index;  // each line's count of steps from time zero
    for (int k = firstLine;; ++k) {
        const int position = plot::TimeZeroX + k * step;
        const int x = view.X(position);
        if (x >= view.width) break;
        if (x <= 0) continue;
        grid.push_back({x, FormatMicros(static_cast<double>(position - plot::TimeZeroX) * MicrosPerSample[row])});
        index.push_back(k);
    }
    if (!labelWidth || view.AsDesigned()) return grid;
    const auto fits = [&](int stride) {
        for (std::size_t i = 0; i < grid.size(); ++i) {
            if (index[i] % stride != 0) continue;
            for (std::size_t j = i + 1; j < grid.size(); ++j)
                if (index[j] % stride == 0) {
                    if (labelWidth(grid[i].label) + plot::LabelGap > grid[j].x - grid[i].x) return false;
                    break;
                }
        }
        return true;
    };
    int stride = 1;
    while (stride < static_cast<int>(grid.size()) && !fits(stride)) stride *= 2;
    // Nor is a label cut by the image's edge, as one beside a line near it would be.
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const int left = grid[i].x - plot::LabelShift;
        if (index[i] % stride != 0 || left < 0 || left + labelWidth(grid[i].label) > view.width) grid[i].label.clear();
    }
    return grid;
}

// The shortest form with up to `digits` significant digits, whatever the locale.
std::string Shortest(double value, int digits) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    return std::string(text, result.ptr);
}

// The amplitude rows' ranges, from sample 0 to sample 255, in the unit each is shown in.
struct Range {
    double low, high;
    const char* unit;
};
constexpr Range AmplitudeRanges[AmplitudeRows] = {
    {-6, 17, "V"}, {-3, 8, "V"}, {-1, 4, "V"}, {-1, 1, "V"}, {-0.2, 0.2, "V"}, {-0.1, 0.1, "V"}, {-50, 50, "mV"},
};

// A time in the unit of its row's caption: microseconds up to 840 us a sample,
// milliseconds up to 508 ms, seconds beyond.
std::string TimeText(double micros, std::size_t row) {
    if (row <= 7) return Shortest(micros, 6) + " \xB5s";
    if (row <= 16) return Shortest(micros / 1000, 6) + " ms";
    return Shortest(micros / 1e6, 6) + " s";
}

}  // namespace

std::vector<std::string> ReadoutParts(const TWaveCapture& capture, const PlotFrame& frame, const PlotView& view,
                                      int x) {
    const int position = view.PositionAt(x);
    std::vector<std::string> parts;
    for (int wave : frame.waves) {
        const int row = capture.WaveByte(wave, wfTimeIndex);
        const int range = capture.WaveByte(wave, wfAmplitudeIndex);
        const int sample = capture.Sample(wave, position);
        std::string part = "wave" + std::to_string(wave) + " ";
        part += row < TimeRows ? TimeText(static_cast<double>(position - plot::TimeZeroX) *
                                              MicrosPerSample[static_cast<std::size_t>(row)],
                                          static_cast<std::size_t>(row))
                               : "#" + std::to_string(position - plot::TimeZeroX);
        part += " ";
        if (range < AmplitudeRows) {
            const Range& r = AmplitudeRanges[range];
            part += Shortest(r.low + sample * (r.high - r.low) / 255, 3) + " " + r.unit;
        } else {
            part += std::to_string(sample);
        }
        parts.push_back(part);
    }
    return parts;
}

PlotFrame ComputePlot(const TWaveCapture& capture, const std::vector<bool>& checked,
                      std::int32_t shownTimeIndex, std::int32_t shownAmplitudeIndex, const PlotView& view,
                      const LabelWidth& labelWidth) {
    PlotFrame frame;
    bool timeDiffers = false, amplitudeDiffers = false;
    for (int i = 0; i < static_cast<int>(checked.size()); ++i) {
        if (!checked[static_cast<std::size_t>(i)]) continue;
        const std::int32_t amplitude = capture.WaveByte(i, wfAmplitudeIndex);
        const std::int32_t time = capture.WaveByte(i, wfTimeIndex);
        if (frame.waves.empty()) {
            shownAmplitudeIndex = amplitude;
            shownTimeIndex = time;
        } else {
            amplitudeDiffers = amplitudeDiffers || amplitude != shownAmplitudeIndex;
            timeDiffers = timeDiffers || time != shownTimeIndex;
        }
        frame.waves.push_back(i);
    }

    if (!amplitudeDiffers && shownAmplitudeIndex >= 0 && shownAmplitudeIndex < AmplitudeRows)
        frame.amplitudeCaption = AmplitudeLabels[static_cast<std::size_t>(shownAmplitudeIndex)];
    if (!timeDiffers && shownTimeIndex >= 0 && shownTimeIndex < TimeRows) {
        const auto row = static_cast<std::size_t>(shownTimeIndex);
        frame.timeCaption = TimeLabels[row];
        frame.grid = GridOf(row, view, labelWidth);
    }

    if (!frame.waves.empty()) {
        frame.shownAmplitudeIndex = capture.WaveByte(frame.waves.back(), wfAmplitudeIndex);
        frame.shownTimeIndex = capture.WaveByte(frame.waves.back(), wfTimeIndex);
    } else {
        frame.shownAmplitudeIndex = shownAmplitudeIndex;
        frame.shownTimeIndex = shownTimeIndex;
    }
    return frame;
}
