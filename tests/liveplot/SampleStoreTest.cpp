#include "core/liveplot/LiveFrame.h"
#include "core/liveplot/SampleStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

void Add(SampleStore& store, double time, const std::vector<SampleValue>& values) { store.Add({time, values}); }

TEST(SampleStore, KeepsAColumnAChannelWithGapsWhereARowHasNone) {
    SampleStore store;
    Add(store, 10.0, {{"a", 1, "V"}});
    Add(store, 10.5, {{"b", 2, ""}, {"a", 3, ""}});
    Add(store, 11.0, {{"b", 4, ""}});
    ASSERT_EQ(store.Channels(), 2);
    ASSERT_EQ(store.Rows(), 3u);
    EXPECT_EQ(store.Name(0), "a");
    EXPECT_EQ(store.Unit(0), "V");
    EXPECT_TRUE(std::isnan(store.Value(1, 0)));
    EXPECT_EQ(store.Value(0, 1), 3.0f);
    EXPECT_TRUE(std::isnan(store.Value(0, 2)));
    EXPECT_EQ(store.Latest(0), 3.0);
    EXPECT_EQ(store.Latest(1), 4.0);
    EXPECT_EQ(store.SamplesTaken(), 4u);
    EXPECT_EQ(store.CsvText(), "time,a [V],b\r\n0.000000,1,\r\n0.500000,3,2\r\n1.000000,,4\r\n");
}

TEST(SampleStore, PassesOverChannelsBeyondSixteenAndCountsThem) {
    SampleStore store;
    std::vector<std::string> names;
    for (int c = 0; c < 20; ++c) names.push_back("c" + std::to_string(c));
    std::vector<SampleValue> values;
    for (int c = 0; c < 20; ++c) values.push_back({names[std::size_t(c)], double(c), ""});
    Add(store, 0, values);
    EXPECT_EQ(store.Channels(), SampleStore::MaxChannels);
    EXPECT_EQ(store.SamplesTaken(), 20u);
    EXPECT_EQ(store.SamplesPassedOver(), 4u);
}

TEST(SampleStore, StaysWithinItsBoundLettingTheOldestRowsGo) {
    SampleStore store;
    const std::vector<std::string> names{"1", "2", "3", "4", "5", "6", "7", "8"};
    std::vector<SampleValue> values;
    for (const std::string& name : names) values.push_back({name, 0, ""});
    const std::size_t rowBytes = 8 + 4 * 8;
    const std::size_t rows = SampleStore::MaxBytes / rowBytes + 1000;
    for (std::size_t i = 0; i < rows; ++i) {
        values[0].value = static_cast<double>(i);
        Add(store, static_cast<double>(i) / 1000, values);
    }
    EXPECT_LE(store.Bytes(), SampleStore::MaxBytes);
    EXPECT_EQ(store.Rows() + store.RowsLetGo(), rows);
    EXPECT_GT(store.RowsLetGo(), 0u);
    // The newest rows stay, in order.
    EXPECT_EQ(store.Value(0, store.Rows() - 1), static_cast<float>(rows - 1));
    EXPECT_EQ(store.Time(0), static_cast<double>(store.RowsLetGo()) / 1000);
    EXPECT_EQ(store.SamplesTaken(), rows * 8);
}

TEST(SampleStore, SpansAndRowsByTime) {
    SampleStore store;
    for (int i = 0; i < 10; ++i) Add(store, i, {{"x", double(i % 4), ""}});
    EXPECT_EQ(store.RowAt(2.5), 3u);
    EXPECT_EQ(store.RowAt(3.0), 3u);
    EXPECT_EQ(store.RowAfter(3.0), 4u);
    SampleStore::Span span;
    ASSERT_TRUE(store.SpanOf(0, 2, 7, span));  // 2 3 0 1 2
    EXPECT_EQ(span.first, 2);
    EXPECT_EQ(span.last, 2);
    EXPECT_EQ(span.low, 0);
    EXPECT_EQ(span.high, 3);
    EXPECT_FALSE(store.SpanOf(0, 5, 5, span));
}

// The spans that whole blocks answer are those of the rows one by one, for every
// stretch, with gaps in the channel and after the oldest rows have gone.
TEST(SampleStore, SpansOfLongStretchesAreThoseOfTheirRows) {
    SampleStore store;
    std::mt19937 random(7);
    const std::vector<std::string> names{"a", "b"};
    auto add = [&](std::size_t i) {
        std::vector<SampleValue> values;
        if (i % 3 != 0) values.push_back({names[0], double(random() % 1000), ""});
        if (i > 100 && i % 7 == 0) values.push_back({names[1], double(random() % 1000) - 500, ""});
        Add(store, static_cast<double>(i), values);
    };
    auto check = [&] {
        for (int n = 0; n < 300; ++n) {
            const std::size_t from = random() % store.Rows(), to = from + random() % (store.Rows() - from + 1);
            for (int c = 0; c < store.Channels(); ++c) {
                SampleStore::Span span, rows;
                bool any = false;
                for (std::size_t r = from; r < to; ++r) {
                    const float v = store.Value(c, r);
                    if (std::isnan(v)) continue;
                    if (!any) rows = {v, v, v, v};
                    rows.last = v;
                    rows.low = std::min(rows.low, v);
                    rows.high = std::max(rows.high, v);
                    any = true;
                }
                ASSERT_EQ(store.SpanOf(c, from, to, span), any) << from << ".." << to;
                if (!any) continue;
                EXPECT_EQ(span.first, rows.first);
                EXPECT_EQ(span.last, rows.last);
                EXPECT_EQ(span.low, rows.low);
                EXPECT_EQ(span.high, rows.high);
            }
        }
    };
    for (std::size_t i = 0; i < 5000; ++i) add(i);
    check();
    // Letting go of the oldest rows leaves a block that is partly gone.
    std::size_t i = 5000;
    while (store.RowsLetGo() == 0) add(i++);
    check();
}

struct FrameFixture : ::testing::Test {
    SampleStore store;
    LiveView view;
    void SetUp() override {
        view.width = 400 + liveplot::LeftMargin + liveplot::RightMargin;
        view.height = 200 + liveplot::TopMargin + liveplot::BottomMargin;
        // 30 s of a ramp from 0 to 29 in "v", one row a second, from t = 100.
        for (int i = 0; i < 30; ++i) Add(store, 100 + i, {{"v", double(i), "V"}});
    }
};

TEST_F(FrameFixture, FollowsTheNewestRowOverTheSpanWithAGridInSeconds) {
    view.span = 10;
    const LiveFrame frame = ComputeLiveFrame(store, view, {true}, 100);
    EXPECT_EQ(frame.right, 129);
    EXPECT_EQ(frame.left, 119);
    // Autoscaled to the values in view, 19 to 29, with a margin.
    EXPECT_LT(frame.low, 19);
    EXPECT_GT(frame.low, 18);
    EXPECT_GT(frame.high, 29);
    ASSERT_FALSE(frame.timeTicks.empty());
    EXPECT_EQ(frame.timeTicks.front().label, "20 s");
    EXPECT_EQ(frame.timeTicks.back().label, "28 s");
    for (const LiveTick& tick : frame.valueTicks) EXPECT_NE(tick.label.find(" V"), std::string::npos) << tick.label;
    // Every row in view lands in its column: 11 of them.
    int columns = 0;
    for (const LiveColumn& column : frame.columns.at(0)) columns += column.any;
    EXPECT_EQ(columns, 11);
    EXPECT_EQ(frame.X(129), frame.areaRight);
}

TEST_F(FrameFixture, ShowsEveryRowWithAllAndAFixedRangeWhenAsked) {
    view.span = 0;
    view.autoscale = false;
    view.low = -10;
    view.high = 40;
    const LiveFrame frame = ComputeLiveFrame(store, view, {true}, 100);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.right, 129);
    EXPECT_EQ(frame.low, -10);
    EXPECT_EQ(frame.high, 40);
    EXPECT_EQ(frame.Y(-10), frame.areaBottom);
    EXPECT_EQ(frame.Y(40), frame.areaTop);
    EXPECT_EQ(frame.Y(1000), frame.areaTop);  // clipped to the area
}

TEST_F(FrameFixture, DrawsOnlyTheCheckedChannels) {
    const LiveFrame frame = ComputeLiveFrame(store, view, {false}, 100);
    EXPECT_TRUE(frame.channels.empty());
    EXPECT_TRUE(frame.columns.empty());
}

TEST_F(FrameFixture, ZoomsAroundTheMouseAndPansBackThenFollowsAgain) {
    view.span = 0;
    LiveFrame frame = ComputeLiveFrame(store, view, {true}, 100);
    const int middle = (frame.areaLeft + frame.areaRight) / 2;
    const double under = frame.TimeAt(middle);
    ZoomLiveView(view, frame, 1, middle);
    frame = ComputeLiveFrame(store, view, {true}, 100);
    EXPECT_FALSE(view.follow);
    EXPECT_NEAR(frame.right - frame.left, 29 * 0.8, 1e-9);
    EXPECT_NEAR(frame.TimeAt(middle), under, 0.1);

    PanLiveView(view, frame, store, 100);  // dragged right: earlier rows
    EXPECT_LT(view.right, frame.right);
    EXPECT_FALSE(view.follow);
    frame = ComputeLiveFrame(store, view, {true}, 100);
    PanLiveView(view, frame, store, -1000);  // back past the newest row
    EXPECT_TRUE(view.follow);
}

TEST_F(FrameFixture, ReadoutNamesTheValuesAtTheMouse) {
    view.span = 0;
    const LiveFrame frame = ComputeLiveFrame(store, view, {true}, 100);
    const std::vector<std::string> parts = LiveReadout(store, frame, frame.X(110.2));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].substr(0, 5), "at 10");
    EXPECT_EQ(parts[1], "v = 10 V");
}

TEST(LiveTicks, LabelInTheFewestDigitsThatTellTheStepsApart) {
    EXPECT_EQ(FormatTick(20, 2), "20");
    EXPECT_EQ(FormatTick(0.5, 0.1), "0.5");
    EXPECT_EQ(FormatTick(-0.25, 0.05), "-0.25");
    EXPECT_EQ(FormatTick(-1e-17, 0.1), "0.0");
    EXPECT_EQ(FormatTick(2e7, 1e6), "2e+07");
}

}  // namespace
