// What a frame of the live plot shows, worked out without painting: the stretch
// of time and values in view, the grid with its labels, and for each channel
// drawn the values that fall in each column of the image. The window paints it; a
// test reads it as numbers.
//
// Time runs left to right. Following, the right edge is the newest row's time and
// the view rolls with the rows; zoomed or panned away, it stays where it was put
// until it is made to follow again. Times are labelled in seconds from the first
// row the plot took. The value axis is scaled to the values in view, or fixed.
#pragma once

#include "core/liveplot/SampleStore.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace liveplot {

// The margins of the image round the plotting area: value labels on the left,
// time labels below.
inline constexpr int LeftMargin = 64;
inline constexpr int RightMargin = 10;
inline constexpr int TopMargin = 8;
inline constexpr int BottomMargin = 22;
// The least room between two grid lines.
inline constexpr int TimeGridGap = 80;
inline constexpr int ValueGridGap = 32;

// The rolling spans that the time range offers, in seconds; 0 for all rows.
inline constexpr double Spans[] = {10, 60, 600, 0};
inline constexpr const char* SpanNames[] = {"Last 10 s", "Last 1 min", "Last 10 min", "All"};
inline constexpr int DefaultSpan = 0;

// Each channel's colour, on the plot's black ground.
std::uint32_t ChannelColour(int channel);

}  // namespace liveplot

struct LiveView {
    int width = 640;
    int height = 360;
    bool follow = true;      // the right edge is the newest row's time
    double span = 10;        // seconds across the plotting area; 0 for every row
    double right = 0;        // the time at the right edge when not following
    bool autoscale = true;
    double low = 0;          // the fixed value range, when not autoscaled
    double high = 1;

    int AreaLeft() const { return liveplot::LeftMargin; }
    int AreaRight() const { return width - liveplot::RightMargin; }
    int AreaTop() const { return liveplot::TopMargin; }
    int AreaBottom() const { return height - liveplot::BottomMargin; }
};

struct LiveTick {
    int at;              // the column of a time line, the row of a value line
    std::string label;
};

// A column's values of one channel; `any` false when it has none.
struct LiveColumn {
    bool any = false;
    SampleStore::Span span;
};

struct LiveFrame {
    double left = 0, right = 0;  // the times at the area's edges
    double low = 0, high = 1;    // the values at its bottom and top
    double origin = 0;           // the time labelled 0 s
    std::vector<LiveTick> timeTicks;
    std::vector<LiveTick> valueTicks;
    // channels[i] is drawn as columns[i], one entry a column of the area.
    std::vector<int> channels;
    std::vector<std::vector<LiveColumn>> columns;

    int X(double time) const;
    double TimeAt(int x) const;
    int Y(double value) const;
    int areaLeft = 0, areaRight = 1, areaTop = 0, areaBottom = 1;
};

// `shown[c]` tells whether channel c is drawn; `origin` is the time labelled 0 s.
LiveFrame ComputeLiveFrame(const SampleStore& store, const LiveView& view, const std::vector<bool>& shown,
                           double origin);

// "1", "2.5", "-0.002", "1e+06": a label in the fewest digits that tell the grid's
// steps apart, whatever the user's locale.
std::string FormatTick(double value, double step);

// The readout for the mouse at column x: "at 12.345 s", then for each channel
// drawn its name and the value of the newest row at or before that time.
std::vector<std::string> LiveReadout(const SampleStore& store, const LiveFrame& frame, int x);

// The view after the wheel: `notches` positive zooms in around column x, keeping
// the time under it in place (following views keep their right edge).
void ZoomLiveView(LiveView& view, const LiveFrame& frame, double notches, int x);
// The view after a drag by dx columns (to the right shows earlier rows); a view
// dragged up to the newest row follows again.
void PanLiveView(LiveView& view, const LiveFrame& frame, const SampleStore& store, int dx);
