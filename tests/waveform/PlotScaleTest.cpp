// What the plot shows, as tables: the grid labels of every sample time, the
// captions and when they stay empty, the indexes the plot keeps, the colours by
// rank, and where each drawn sample comes from.
#include "core/waveform/PlotScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <string>
#include <vector>

namespace {

using Labels = std::vector<std::string>;

// Keeps the order of the lines, and keeps an unlabelled line as an empty string, so positions in
// the result match those in `frame.grid`.
Labels GridLabels(const PlotFrame& frame) {
    Labels labels;
    for (const GridLine& line : frame.grid) labels.push_back(line.label);
    return labels;
}

// A capture whose waves carry the given amplitude and time indexes.
TWaveCapture Indexed(const std::vector<std::pair<int, int>>& amplitudeAndTime) {
    TWaveCapture capture;
    for (std::size_t w = 0; w < amplitudeAndTime.size(); ++w) {
        // The position in the list is the wave's number; each wave's bytes start a whole
        // WaveStride after the previous wave's.
        capture.WaveData[w * WaveStride + wfAmplitudeIndex] = static_cast<std::uint8_t>(amplitudeAndTime[w].first);
        capture.WaveData[w * WaveStride + wfTimeIndex] = static_cast<std::uint8_t>(amplitudeAndTime[w].second);
    }
    return capture;
}

TEST(PlotScale, GridLabelsOfEverySampleTime) {
    const struct {
        int row;
        Labels labels;
    } rows[] = {
        {0, {"-1248", "-832", "-416", "0", "416", "832", "1248", "1664", "2080", "2496", "2912"}},
        {1, {"-2496", "-1664", "-832", "0", "832", "1664", "2496", "3328", "4160", "4992", "5824"}},
        {4, {"-20160", "-13440", "-6720", "0", "6720", "13440", "20160", "26880", "33600", "40320", "47040"}},
        {8, {"-326400", "-217600", "-108800", "0", "108800", "217600", "326400", "435200", "544000", "652800",
             "761600"}},
        {14, {"-24384000", "-16256000", "-8128000", "0", "8128000", "16256000", "24384000", "32512000", "40640000",
              "48768000", "56896000"}},
        {17, {"-192000000", "-128000000", "-64000000", "0", "64000000", "128000000", "192000000", "256000000",
              "320000000", "384000000", "448000000"}},
    };
    for (const auto& r : rows) {
        const PlotFrame frame = ComputePlot(Indexed({{0, r.row}}), {true}, 0, 0);
        EXPECT_EQ(GridLabels(frame), r.labels) << "row " << r.row;
        EXPECT_EQ(frame.timeCaption, TimeLabels[static_cast<std::size_t>(r.row)]);
    }
    // Every row's labels are whole numbers, as the table's times are.
    for (int row = 0; row < TimeRows; ++row)
        for (const std::string& label : GridLabels(ComputePlot(Indexed({{0, row}}), {true}, 0, 0)))
            EXPECT_EQ(label.find_first_not_of("-0123456789"), std::string::npos) << row << ": " << label;
}

// At the design size the lines stand at 64, 128 and so on up to 704; neither the left edge nor
// 768, just past the last sample, gets one.
TEST(PlotScale, GridLinesEveryGridStepFromSixtyFour) {
    const PlotFrame frame = ComputePlot(Indexed({{0, 0}}), {true}, 0, 0);
    ASSERT_EQ(frame.grid.size(), 11u);
    for (std::size_t i = 0; i < frame.grid.size(); ++i) EXPECT_EQ(frame.grid[i].x, 64 * static_cast<int>(i + 1));
}

TEST(PlotScale, TheTablesHoldTheirTextsInWindows1252) {
    EXPECT_EQ(TimeLabels[0], "153kHz / 6,5\xB5s");
    EXPECT_EQ(TimeLabels[17], "1Hz    / 1.0s");
    EXPECT_EQ(AmplitudeLabels[0], "-6..17V");
    // The literal is in two pieces because a hex escape takes in every hex digit that follows:
    // unsplit, the 1 would become part of the escape. The `s` after \xB5 is no hex digit and needs
    // no split.
    EXPECT_EQ(AmplitudeLabels[3], "\xB1" "1~V");
    EXPECT_EQ(AmplitudeLabels[6], "\xB1" "50m~V");
    // The frequencies are padded with spaces to a common width, so the slash stands in the same
    // column in each row.
    for (const std::string& label : TimeLabels) EXPECT_EQ(label.find('/'), 7u) << label;
    EXPECT_FLOAT_EQ(MicrosPerSample[0], 6.5f);
    EXPECT_FLOAT_EQ(MicrosPerSample[17], 1000000.0f);
}

// A caption is shown only if the checked waves share one index and the table has a row for it;
// time and amplitude are judged apart. The index handed back is the last checked wave's, even when
// the caption is empty: times 3 and 5 give no caption but keep 5, and time 18, beyond the table,
// is kept as 18.
TEST(PlotScale, CaptionsNeedEveryCheckedWaveToAgree) {
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> waves;
        std::vector<bool> checked;
        std::string time, amplitude;
        int keptTime, keptAmplitude;
    } cases[] = {
        {"one wave", {{2, 5}}, {true}, TimeLabels[5], AmplitudeLabels[2], 5, 2},
        {"same settings", {{1, 3}, {1, 3}}, {true, true}, TimeLabels[3], AmplitudeLabels[1], 3, 1},
        {"time 3 and 5", {{1, 3}, {1, 5}}, {true, true}, "", AmplitudeLabels[1], 5, 1},
        {"amplitudes differ", {{1, 3}, {4, 3}}, {true, true}, TimeLabels[3], "", 3, 4},
        {"an unchecked wave differs", {{1, 3}, {6, 9}, {1, 3}}, {true, false, true}, TimeLabels[3],
         AmplitudeLabels[1], 3, 1},
        {"time beyond the table", {{0, 18}}, {true}, "", AmplitudeLabels[0], 18, 0},
        {"amplitude beyond the table", {{7, 0}}, {true}, TimeLabels[0], "", 0, 7},
        {"the last wave differs, the first names", {{2, 2}, {2, 2}, {3, 4}}, {true, true, true}, "", "", 4, 3},
    };
    for (const auto& c : cases) {
        // The kept indexes passed in, 11 and 5, are results of no case, so one that survived by
        // mistake would show.
        const PlotFrame frame = ComputePlot(Indexed(c.waves), c.checked, 11, 5);
        EXPECT_EQ(frame.timeCaption, c.time) << c.what;
        EXPECT_EQ(frame.amplitudeCaption, c.amplitude) << c.what;
        // Without an agreed time scale the lines have no times to carry, so the grid goes together
        // with the time caption.
        EXPECT_EQ(frame.grid.empty(), c.time.empty()) << c.what;
        EXPECT_EQ(frame.shownTimeIndex, c.keptTime) << c.what;
        EXPECT_EQ(frame.shownAmplitudeIndex, c.keptAmplitude) << c.what;
    }
}

// With no wave checked, the indexes passed in choose the captions and the grid; the capture's own,
// 3 and 3 here, must not show through.
TEST(PlotScale, NothingCheckedUsesTheKeptIndexes) {
    const TWaveCapture capture = Indexed({{3, 3}, {3, 3}});
    const PlotFrame first = ComputePlot(capture, {false, false}, 0, 0);
    EXPECT_EQ(first.timeCaption, "153kHz / 6,5\xB5s");
    EXPECT_EQ(first.amplitudeCaption, "-6..17V");
    EXPECT_EQ(GridLabels(first).front(), "-1248");
    EXPECT_TRUE(first.waves.empty());

    // An empty list of checks counts as nothing checked, just as a list of false values does.
    const PlotFrame kept = ComputePlot(capture, {}, 12, 6);
    EXPECT_EQ(kept.timeCaption, TimeLabels[12]);
    EXPECT_EQ(kept.amplitudeCaption, AmplitudeLabels[6]);
    EXPECT_EQ(kept.shownTimeIndex, 12);
    EXPECT_EQ(kept.shownAmplitudeIndex, 6);

    // Kept indexes outside the tables, below or above, must give empty captions and no grid rather
    // than a read past the table's ends.
    const PlotFrame unknown = ComputePlot(capture, {}, -1, 200);
    EXPECT_EQ(unknown.timeCaption, "");
    EXPECT_EQ(unknown.amplitudeCaption, "");
    EXPECT_TRUE(unknown.grid.empty());
}

TEST(PlotScale, TheCheckedWavesAreDrawnInListOrder) {
    const PlotFrame frame = ComputePlot(TWaveCapture{}, {false, true, true, false, true}, 0, 0);
    EXPECT_EQ(frame.waves, (std::vector<int>{1, 2, 4}));
}

// Ranks count from 1, hence the `rank - 1` into the array. The first seven have colours of their
// own; 8 to 10 share one.
TEST(PlotScale, ColoursGoByRank) {
    const std::uint32_t expected[] = {
        PlotRgb(128, 255, 128), PlotRgb(255, 255, 0),   PlotRgb(0, 255, 255),   PlotRgb(255, 128, 128),
        PlotRgb(128, 128, 255), PlotRgb(128, 128, 128), PlotRgb(240, 255, 240), PlotRgb(160, 175, 160),
        PlotRgb(160, 175, 160), PlotRgb(160, 175, 160),
    };
    for (int rank = 1; rank <= 10; ++rank) EXPECT_EQ(TraceColour(rank), expected[rank - 1]) << rank;
}

// Numbers carry at most 15 significant digits, so the 18-digit value is rounded to end in 346. The
// exponent form begins at 1e15; 448000000, the last grid label of the slowest row, stays in plain
// digits.
TEST(PlotScale, MicrosecondsInTheShortestForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},          {-1248.0, "-1248"},       {2912.0, "2912"},
        {448000000.0, "448000000"}, {0.5, "0.5"},       {1e15, "1e+15"},
        {123456789012345678.0, "1.23456789012346e+17"}, {-0.001, "-0.001"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMicros(c.value), c.text) << c.text;
}

// With this locale in force, a formatter that followed it would write 0,5 and -192.000.000.
TEST(PlotScale, MicrosecondsIgnoreTheUsersLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale owns the facet made with `new` and deletes it. The global locale belongs to the
    // whole process, so it is put back at the end; the EXPECT checks in between do not leave the
    // body when they fail.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    EXPECT_EQ(FormatMicros(0.5), "0.5");
    EXPECT_EQ(FormatMicros(-192000000.0), "-192000000");
    std::locale::global(previous);
}

// The ring is read from its start byte and wraps: with start 200, position 55 is ring byte 255,
// position 56 is byte 0 and position 255 is byte 199. From position 256 on, the samples come
// straight from the second area. Wave 1 is used so that the stride counts too.
TEST(PlotScale, SamplesComeFromTheRingThenFromTimeZeroOn) {
    TWaveCapture capture;
    capture.WaveData[WaveStride + wfRingStart] = 200;
    for (int s = 0; s < RingSamples; ++s) capture.WaveData[WaveStride + wfRing + s] = static_cast<std::uint8_t>(s);
    // A period of 251 rather than 256 makes the bytes differ between places 256 apart, so a slip
    // of that size is caught.
    for (int k = 0; k < AfterZeroSamples; ++k)
        capture.WaveData[WaveStride + wfAfterZero + k] = static_cast<std::uint8_t>(k % 251);
    EXPECT_EQ(capture.Sample(1, 0), 200);
    EXPECT_EQ(capture.Sample(1, 55), 255);
    EXPECT_EQ(capture.Sample(1, 56), 0);
    EXPECT_EQ(capture.Sample(1, 255), 199);
    EXPECT_EQ(capture.Sample(1, 256), 0);
    EXPECT_EQ(capture.Sample(1, 767), 511 % 251);
}

TEST(PlotScale, BytesBeyondTheDataAreaReadAsZero) {
    TWaveCapture capture;
    capture.WaveData.fill(77);
    // Wave 63 starts at 64512: its first 488 bytes lie inside, the rest beyond.
    EXPECT_EQ(capture.WaveByte(63, 487), 77);
    EXPECT_EQ(capture.WaveByte(63, 488), 0);
    // The ring start is also 77 here, so position 255 reads ring byte (77 + 255) % 256 = 76, which
    // is still inside the area; position 767 is not.
    EXPECT_EQ(capture.Sample(63, 255), 77);
    EXPECT_EQ(capture.Sample(63, 767), 0);
    EXPECT_EQ(capture.WaveByte(64, 0), 0);
    EXPECT_EQ(capture.WaveByte(254, wfTimeIndex), 0);
    const PlotFrame frame = ComputePlot(capture, std::vector<bool>(255, false), 0, 0);
    EXPECT_TRUE(frame.waves.empty());
    std::vector<bool> last(255, false);
    last[254] = true;
    // Wave 254 is checked but lies wholly beyond the area: its time index reads as 0, and that
    // replaces the 5 passed in.
    EXPECT_EQ(ComputePlot(capture, last, 5, 5).shownTimeIndex, 0);
}

// The view at the design size draws every position where the design puts it;
// larger, the band and the axis stretch and the rows below the band keep theirs.
TEST(PlotScale, TheViewAtTheDesignSizeIsTheDesignAndLargerItStretches) {
    const PlotView design;
    for (int p = 0; p < PlotSamples; ++p) ASSERT_EQ(design.X(p), p);
    // Screen rows grow downwards, so the largest sample, 255, is drawn at row 0.
    for (int s = 0; s < 256; ++s) ASSERT_EQ(design.SampleY(s), 255 - s);
    EXPECT_EQ(design.SampleY(plot::ReferenceSample), plot::ReferenceY);
    EXPECT_EQ(design.BaseLineY(), plot::BaseLineY);
    EXPECT_EQ(design.LabelY(), plot::LabelY);
    EXPECT_EQ(design.PositionAt(300), 300);

    // Twice the design width puts two pixels on each position: position 767 lands on x 1534, and x
    // 1000 leads back to position 500. The band's bottom moves from 255 to 588, but the label row
    // keeps its distance from it.
    const PlotView big{1536, 666};
    EXPECT_EQ(big.X(767), 1534);
    EXPECT_EQ(big.SampleY(255), 0);
    EXPECT_EQ(big.SampleY(0), 588);
    EXPECT_EQ(big.LabelY() - big.BandBottom(), plot::LabelY - plot::BandBottom);
    EXPECT_EQ(big.PositionAt(1000), 500);
    // Twice as wide: a grid line every 32 samples, 64 pixels apart, time zero among them.
    TWaveCapture capture;
    const PlotFrame frame = ComputePlot(capture, {true}, 0, 0, big);
    ASSERT_GE(frame.grid.size(), 2u);
    EXPECT_EQ(frame.grid[1].x - frame.grid[0].x, 64);
    const auto atZero = [&](const GridLine& line) { return line.x == big.X(256); };
    EXPECT_EQ(std::count_if(frame.grid.begin(), frame.grid.end(), atZero), 1);
}

// The pixel under the mouse must show the same position before and after. Pixel 192 is a quarter
// of the width and shows position 192; with the span halved to 384, the view must start at 192 -
// 384 / 4 = 96.
TEST(PlotScale, ZoomKeepsThePositionUnderTheMouseAndStaysInsideTheCapture) {
    PlotView view;
    view.Zoom(0.5, 192);  // a quarter in
    EXPECT_EQ(view.span, 384);
    EXPECT_EQ(view.first, 96);
    EXPECT_EQ(view.PositionAt(192), 192);
    // At this zoom a pixel is half a position, so 384 pixels move the start by 192, from 96 to
    // 288. Further panning stops where the view's end meets the capture's end.
    view.Pan(-384);  // the mouse dragged half the width to the left
    EXPECT_EQ(view.first, 288);
    view.Pan(-10000);
    EXPECT_EQ(view.first, PlotSamples - view.span);
    view.Zoom(0.0001, 0);
    EXPECT_EQ(view.span, plot::MinSpan);
    view.Zoom(1e6, 300);
    EXPECT_EQ(view.span, PlotSamples);
    EXPECT_EQ(view.first, 0);
    // Zooming at pixel 700 moves the start away from 0, so ShowAll has both the start and the span
    // to restore.
    view.Zoom(0.5, 700);
    view.ShowAll();
    EXPECT_EQ(view.first, 0);
    EXPECT_EQ(view.span, PlotSamples);
}

// Labels 7 pixels a character: at the designed size every line is labelled, as
// designed; in a larger view, where they would touch, every second line is
// labelled, then every fourth; time zero's always.
TEST(PlotScale, GridLabelsThatWouldTouchLabelEverySecondLineBeyondTheDesign) {
    const LabelWidth width = [](const std::string& label) { return 7 * static_cast<int>(label.size()); };
    const auto labelled = [&](int row, const PlotView& view) {
        TWaveCapture capture;
        capture.WaveData[wfTimeIndex] = static_cast<std::uint8_t>(row);
        Labels labels;
        for (const GridLine& line : ComputePlot(capture, {true}, 0, 0, view, width).grid)
            if (!line.label.empty()) labels.push_back(line.label);
        return labels;
    };
    for (int row = 0; row < TimeRows; ++row) EXPECT_EQ(labelled(row, {}).size(), 11u) << row;
    const PlotView wider{plot::Width + 1, plot::Height};
    EXPECT_EQ(labelled(0, wider).size(), 11u);
    EXPECT_EQ(labelled(12, wider).size(), 11u);  // "-8192000": 56 pixels and the gap fit in 64
    EXPECT_EQ(labelled(13, wider), (Labels{"-8192000", "0", "8192000", "16384000", "24576000"}));
    EXPECT_EQ(labelled(17, wider), (Labels{"-128000000", "0", "128000000", "256000000", "384000000"}));
    // Twice as wide, the lines are as far apart, and so are the labels.
    EXPECT_EQ(labelled(17, {2 * plot::Width, plot::Height}).size(), 11u);
}

// Pixel 300 is position 300 at the design size, 44 samples after time zero: 44 × 6.5 gives 286 µs
// in row 0. The sample byte spreads over the range from 0 to 255, so 0 reads -6 V in range 0 and
// 255 reads 1 V in range 3. Indexes beyond the tables leave the bare sample offset and byte, "#44
// 200".
TEST(PlotScale, TheReadoutInTheCaptionsUnits) {
    TWaveCapture capture;
    const struct {
        int time, range, sample;
        std::string text;
    } cases[] = {
        {0, 0, 0, "wave0 286 \xB5s -6 V"},
        {7, 3, 255, "wave0 36960 \xB5s 1 V"},
        {8, 4, 128, "wave0 74.8 ms 0.000784 V"},
        {16, 5, 51, "wave0 22352 ms -0.06 V"},
        {17, 6, 0, "wave0 44 s -50 mV"},
        {18, 7, 200, "wave0 #44 200"},
    };
    for (const auto& c : cases) {
        // The capture is shared by the cases; each one overwrites the same three bytes, so nothing
        // carries over from the case before.
        capture.WaveData[wfTimeIndex] = static_cast<std::uint8_t>(c.time);
        capture.WaveData[wfAmplitudeIndex] = static_cast<std::uint8_t>(c.range);
        capture.WaveData[wfAfterZero + 44] = static_cast<std::uint8_t>(c.sample);
        const PlotFrame frame = ComputePlot(capture, {true}, 0, 0);
        EXPECT_EQ(ReadoutParts(capture, frame, PlotView{}, 300), (Labels{c.text})) << c.time;
    }
}

}  // namespace
