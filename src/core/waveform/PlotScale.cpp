#include "core/waveform/PlotScale.h"

#include <algorithm>
#include <charconv>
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

PlotFrame ComputePlot(const TWaveCapture& capture, const std::vector<bool>& checked,
                      std::int32_t shownTimeIndex, std::int32_t shownAmplitudeIndex) {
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
        for (int x = plot::GridStep; x <= plot::Width - plot::GridStep; x += plot::GridStep)
            frame.grid.push_back({x, FormatMicros(static_cast<double>(x - plot::TimeZeroX) * MicrosPerSample[row])});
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
