#include "core/liveplot/LiveFrame.h"

#include "core/waveform/PlotScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The shortest zoom, and the longest, in seconds across the area.
constexpr double LeastSpan = 0.001;
constexpr double GreatestSpan = 1e7;
constexpr double ZoomPerNotch = 0.8;

// A grid step of 1, 2 or 5 times a power of ten that keeps lines `gap` pixels
// apart at least over `pixels` for `range`.
double NiceStep(double range, int pixels, int gap) {
    const double raw = range * gap / std::max(pixels, 1);
    if (!(raw > 0) || !std::isfinite(raw)) return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * magnitude >= raw) return m * magnitude;
    return 10 * magnitude;
}

// The unit every drawn channel shares; empty when they differ or have none.
std::string CommonUnit(const SampleStore& store, const std::vector<int>& channels) {
    if (channels.empty()) return {};
    const std::string& unit = store.Unit(channels.front());
    for (int c : channels)
        if (store.Unit(c) != unit) return {};
    return unit;
}

std::string FormatValue(float value) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

}  // namespace

std::uint32_t liveplot::ChannelColour(int channel) {
    // The waveform window's eight, then eight more that stand apart from them.
    static constexpr std::uint32_t more[] = {
        PlotRgb(255, 160, 0),  PlotRgb(255, 0, 255),   PlotRgb(0, 160, 255),  PlotRgb(160, 255, 0),
        PlotRgb(255, 80, 160), PlotRgb(0, 255, 160),   PlotRgb(200, 120, 255), PlotRgb(255, 255, 160),
    };
    if (channel < 8) return TraceColour(channel + 1);
    return more[std::clamp(channel - 8, 0, 7)];
}

int LiveFrame::X(double time) const {
    const double w = areaRight - areaLeft;
    return areaLeft + static_cast<int>(std::lround((time - left) / (right - left) * w));
}

double LiveFrame::TimeAt(int x) const {
    return left + (right - left) * (x - areaLeft) / std::max(areaRight - areaLeft, 1);
}

int LiveFrame::Y(double value) const {
    const double h = areaBottom - areaTop;
    const double y = areaBottom - (value - low) / (high - low) * h;
    return static_cast<int>(std::lround(std::clamp(y, double(areaTop), double(areaBottom))));
}

std::string FormatTick(double value, double step) {
    if (std::fabs(value) < step * 1e-6) value = 0;  // no "-0"
    char text[64];
    std::to_chars_result r{};
    if (std::fabs(value) >= 1e7 || (value != 0 && std::fabs(value) < 1e-4)) {
        r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    } else {
        const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 9);
        r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    }
    return std::string(text, r.ptr);
}

LiveFrame ComputeLiveFrame(const SampleStore& store, const LiveView& view, const std::vector<bool>& shown,
                           double origin) {
    LiveFrame frame;
    frame.origin = origin;
    frame.areaLeft = view.AreaLeft();
    frame.areaRight = std::max(view.AreaRight(), frame.areaLeft + 1);
    frame.areaTop = view.AreaTop();
    frame.areaBottom = std::max(view.AreaBottom(), frame.areaTop + 1);

    const std::size_t rows = store.Rows();
    const double newest = rows > 0 ? store.Time(rows - 1) : origin;
    if (view.span > 0) {
        frame.right = view.follow ? newest : view.right;
        frame.left = frame.right - view.span;
    } else {
        frame.left = rows > 0 ? store.Time(0) : origin;
        frame.right = std::max(newest, frame.left + LeastSpan);
    }

    for (int c = 0; c < store.Channels(); ++c)
        if (static_cast<std::size_t>(c) < shown.size() && shown[static_cast<std::size_t>(c)]) frame.channels.push_back(c);

    // The rows of each column, shared by every channel.
    const int columns = frame.areaRight - frame.areaLeft;
    std::vector<std::size_t> edges(static_cast<std::size_t>(columns) + 1);
    for (int x = 0; x < columns; ++x) edges[static_cast<std::size_t>(x)] = store.RowAt(frame.TimeAt(frame.areaLeft + x));
    edges.back() = store.RowAfter(frame.right);

    bool anyValue = false;
    double low = 0, high = 0;
    for (int c : frame.channels) {
        std::vector<LiveColumn>& column = frame.columns.emplace_back(static_cast<std::size_t>(columns));
        for (std::size_t x = 0; x < column.size(); ++x) {
            LiveColumn& at = column[x];
            at.any = store.SpanOf(c, edges[x], edges[x + 1], at.span);
            if (!at.any) continue;
            if (!anyValue) low = high = at.span.low;
            low = std::min(low, double(at.span.low));
            high = std::max(high, double(at.span.high));
            anyValue = true;
        }
    }
    if (view.autoscale) {
        if (!anyValue) {
            low = 0;
            high = 1;
        } else if (high - low < 1e-12 * std::max(1.0, std::fabs(high))) {
            const double half = std::max(std::fabs(high) * 0.05, 0.5);
            low -= half;
            high += half;
        } else {
            const double pad = (high - low) * 0.05;
            low -= pad;
            high += pad;
        }
        frame.low = low;
        frame.high = high;
    } else {
        frame.low = std::min(view.low, view.high);
        frame.high = std::max(view.low, view.high);
        if (frame.high - frame.low < 1e-12) frame.high = frame.low + 1;
    }

    const double timeStep = NiceStep(frame.right - frame.left, columns, liveplot::TimeGridGap);
    for (double t = std::ceil((frame.left - origin) / timeStep) * timeStep; t + origin <= frame.right; t += timeStep)
        frame.timeTicks.push_back({frame.X(t + origin), FormatTick(t, timeStep) + " s"});

    const std::string unit = CommonUnit(store, frame.channels);
    const double valueStep = NiceStep(frame.high - frame.low, frame.areaBottom - frame.areaTop, liveplot::ValueGridGap);
    for (double v = std::ceil(frame.low / valueStep) * valueStep; v <= frame.high; v += valueStep)
        frame.valueTicks.push_back({frame.Y(v), FormatTick(v, valueStep) + (unit.empty() ? "" : " " + unit)});
    return frame;
}

std::vector<std::string> LiveReadout(const SampleStore& store, const LiveFrame& frame, int x) {
    const double t = frame.TimeAt(x);
    const double step = (frame.right - frame.left) / std::max(frame.areaRight - frame.areaLeft, 1);
    std::vector<std::string> parts{"at " + FormatTick(t - frame.origin, step / 10) + " s"};
    const std::size_t end = store.RowAfter(t);
    const std::size_t from = store.RowAt(frame.left);
    for (int c : frame.channels) {
        for (std::size_t row = end; row > from; --row) {
            const float v = store.Value(c, row - 1);
            if (std::isnan(v)) continue;
            const std::string& unit = store.Unit(c);
            parts.push_back(store.Name(c) + " = " + FormatValue(v) + (unit.empty() ? "" : " " + unit));
            break;
        }
    }
    return parts;
}

void ZoomLiveView(LiveView& view, const LiveFrame& frame, double notches, int x) {
    const double factor = std::pow(ZoomPerNotch, notches);
    const double span = std::clamp((frame.right - frame.left) * factor, LeastSpan, GreatestSpan);
    if (!view.follow || view.span == 0) {
        const double t = frame.TimeAt(x);
        view.right = t + (frame.right - t) * span / (frame.right - frame.left);
        view.follow = false;
    }
    view.span = span;
}

void PanLiveView(LiveView& view, const LiveFrame& frame, const SampleStore& store, int dx) {
    const double perColumn = (frame.right - frame.left) / std::max(frame.areaRight - frame.areaLeft, 1);
    view.span = frame.right - frame.left;
    view.right = frame.right - dx * perColumn;
    const double newest = store.Rows() > 0 ? store.Time(store.Rows() - 1) : frame.right;
    view.follow = view.right >= newest;
}
