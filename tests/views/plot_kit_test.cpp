// The plot kit's arithmetic: the range clamp, y ranges, ticks, smoothing and decimation.
#include "views/MVPlotKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using MVPlotKit::kNotAvailable;

// Each case is a visible range {location, length} clamped against an xMax of 100. A range running
// past the end is slid back so that it ends at 100, keeping its length: 90 + 20 becomes 80 + 20. A
// range wider than the lap, a NaN location or a zero length falls back to the whole lap, 0..100.
TEST(PlotKit, ClampKeepsTheVisibleRangeWithinTheLap) {
    struct Case {
        const char* name;
        MVPlotRange in;
        MVPlotRange out;
    } cases[] = {
        {"inside", {10, 20}, {10, 20}},        {"below 0", {-5, 20}, {0, 20}},
        {"past xMax", {90, 20}, {80, 20}},     {"wider than xMax", {-10, 150}, {0, 100}},
        {"NaN", {std::nan(""), 20}, {0, 100}}, {"zero length", {10, 0}, {0, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(MVPlotKit::clampXRange(c.in, 100), c.out) << c.name;
}

TEST(PlotKit, YRangeByChannelWithGapsLeftOut) {
    struct Case {
        const char* name;
        const char* key;
        MVPlotCurves curves;
        MVPlotRange expected;
    } cases[] = {
        {"flat at or above 0", "rpm", {{{0, 3}, {1, 3}}}, {2, 2}},
        {"flat below 0: top stays 0", "rpm", {{{0, -4}, {1, -4}}}, {-4.4, 4.8}},
        {"velocity", "velocity", {{{0, 50}, {1, 100}}}, {0, 110}},
        {"delta t", "delta t", {{{0, -2}, {1, 1}}, {}}, {-2.2, 4.4}},
        {"other", "rpm", {{{0, 10}, {1, 20}}}, {9, 12}},
        {"gaps never count",
         "rpm",
         {{{0, kNotAvailable}, {1, 10}, {2, kNotAvailable}, {3, 20}}},
         {9, 12}},
        {"no value at all", "rpm", {{{0, kNotAvailable}}, {}}, {-1, 2}},
    };
    for (const Case& c : cases) {
        // valueBounds reads all curves, skipping kNotAvailable points. yRangeForKey then pads
        // those bounds by channel. For "rpm", 10..20 becomes 9..21. "velocity" gets a bottom of 0
        // and 50..100 becomes 0..110. "delta t" is centred on 0, so -2..1 becomes -2.2..2.2. With
        // no value at all the result is -1..1.
        const MVPlotRange r = MVPlotKit::yRangeForKey(c.key, MVPlotKit::valueBounds(c.curves));
        EXPECT_NEAR(r.location, c.expected.location, 1e-9) << c.name;
        EXPECT_NEAR(r.length, c.expected.length, 1e-9) << c.name;
    }
}

TEST(PlotKit, TickIntervals) {
    const MVPlotKit::ValueBounds flat{3, 3, true};
    // Flat bounds give a zero interval, so no major ticks are drawn.
    EXPECT_EQ(MVPlotKit::yMajorInterval({2, 2}, flat), 0.0);
    // The round step nearest to a fifth of the range.
    EXPECT_DOUBLE_EQ(MVPlotKit::yMajorInterval({9, 12}, {20, 10, true}), 2.0);
    EXPECT_DOUBLE_EQ(MVPlotKit::yMajorInterval({9, 5}, {20, 10, true}), 1.0);
    EXPECT_DOUBLE_EQ(MVPlotKit::yMajorInterval({0, 110}, {100, 0, true}), 20.0);
    EXPECT_DOUBLE_EQ(MVPlotKit::yMajorInterval({-0.44, 0.88}, {0.4, -0.3, true}), 0.2);
    // About one label per 90 pixels, on 1-2-5 steps.
    EXPECT_EQ(MVPlotKit::automaticTickInterval(150, 1600), 10.0);
    EXPECT_EQ(MVPlotKit::automaticTickInterval(3600, 900), 500.0);
    EXPECT_EQ(MVPlotKit::automaticTickInterval(0, 900), 0.0);
    // Only multiples of the interval inside [-0.5, 2.1] are listed. A zero interval yields an
    // empty list.
    EXPECT_EQ(MVPlotKit::tickValues(-0.5, 2.1, 1.0), (std::vector<double>{0, 1, 2}));
    EXPECT_TRUE(MVPlotKit::tickValues(0, 10, 0).empty());
}

// Every step is 1, 2 or 5 times a power of ten, the one nearest to the asked step: a speed
// range of 0..86 km/h is labelled 0/20/40/60/80, not 0/17/34/52/86.
TEST(PlotKit, RoundSteps) {
    // The step switches between 1.4 and 1.5, 3.1 and 3.2, and 7 and 7.1. Zero and negative asks
    // give 0.
    const std::pair<double, double> cases[] = {
        {17.2, 20}, {1, 1},        {1.4, 1},        {1.5, 2},   {3.1, 2},     {3.2, 5}, {7, 5},
        {7.1, 10},  {0.044, 0.05}, {0.0013, 0.001}, {250, 200}, {4000, 5000}, {0, 0},   {-3, 0},
    };
    for (const auto& [raw, step] : cases) {
        EXPECT_NEAR(MVPlotKit::roundStep(raw), step, step * 1e-12) << raw;
    }
    EXPECT_EQ(MVPlotKit::roundStep(std::numeric_limits<double>::infinity()), 0.0);
    // The padded range 0..94.6 over five is 18.92, which rounds to 20. 100 lies past the top, so
    // the last tick is 80.
    const double speedStep = MVPlotKit::yMajorInterval({0, 1.1 * 86}, {86, 0, true});
    EXPECT_EQ(MVPlotKit::tickValues(0, 1.1 * 86, speedStep),
              (std::vector<double>{0, 20, 40, 60, 80}));
}

// No number shows as "-0": not a delta that rounds to zero, not a value the session wrote so.
TEST(PlotKit, NoNegativeZero) {
    // Values are given two decimals and positives take a "+". Anything that rounds to zero is
    // written unsigned.
    const std::pair<double, const char*> seconds[] = {
        {-0.004, "0.00 s"},  {0.004, "0.00 s"}, {-0.0, "0.00 s"},   {0.0, "0.00 s"},
        {-0.005, "-0.01 s"}, {0.12, "+0.12 s"}, {-0.12, "-0.12 s"}, {-12.346, "-12.35 s"},
    };
    for (const auto& [value, text] : seconds) {
        EXPECT_EQ(MVPlotKit::signedSeconds(value), text) << value;
    }
    // The leading "-" is dropped only when every digit is zero, with a comma decimal or a unit
    // suffix allowed. A lone "-" and "-0.000100" are left as they are.
    const std::pair<const char*, const char*> texts[] = {
        {"-0", "0"},
        {"-0.00", "0.00"},
        {"-0.0 km/h", "0.0 km/h"},
        {"-0,00", "0,00"},
        {"-0.01", "-0.01"},
        {"-10", "-10"},
        {"-", "-"},
        {"0.00", "0.00"},
        {"N/A", "N/A"},
        {"-0.000100", "-0.000100"},
    };
    for (const auto& [in, out] : texts) EXPECT_EQ(MVPlotKit::withoutNegativeZero(in), out) << in;
}

TEST(PlotKit, SmoothingAtTheEndsAndAcrossAGap) {
    const MVPlotCurve in{{0, 0}, {1, 7}, {2, 0}, {3, 0}, {4, 0}, {5, kNotAvailable},
                         {6, 8}, {7, 4}};
    // Each point becomes the mean of up to three neighbours on each side. The window is cut at the
    // curve's ends and at a kNotAvailable point, so no average reaches across a gap.
    const MVPlotCurve out = MVPlotKit::smoothCurve(in);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_DOUBLE_EQ(out[0].y, 7.0 / 4);  // indexes 0..3
    EXPECT_DOUBLE_EQ(out[1].y, 7.0 / 5);  // 0..4: the run ends before the gap
    EXPECT_DOUBLE_EQ(out[4].y, 7.0 / 4);  // 1..4
    EXPECT_EQ(out[5].y, kNotAvailable);   // the gap stays a gap
    EXPECT_DOUBLE_EQ(out[6].y, 6.0);      // 6..7, nothing from before the gap
    EXPECT_DOUBLE_EQ(out[7].x, 7.0);
}

TEST(PlotKit, DecimationKeepsASpikeAndReadsEachCurveOnItsOwnBounds) {
    MVPlotCurve flat, longer;
    for (int i = 0; i < 100000; ++i) flat.push_back({i * 0.01, 1.0});
    flat[51234].y = 50.0;  // one sample
    for (int i = 0; i < 300000; ++i) longer.push_back({i * 0.01, 2.0});
    const MVPlotRange range{0, 3000};
    size_t points = 0;
    bool spike = false;
    for (const MVPlotCurve& line : MVPlotKit::decimateCurve(flat, range, 800)) {
        points += line.size();
        for (const MVPlotPoint& p : line) spike = spike || p.y == 50.0;
    }
    EXPECT_TRUE(spike);
    // Over 802 columns, at most four points per column may remain, yet the single spike sample
    // must survive.
    EXPECT_LE(points, 4u * 802u);
    const auto lines = MVPlotKit::decimateCurve(longer, range, 800);
    ASSERT_EQ(lines.size(), 1u);
    // The longer curve spans 0..2999.99 with no gaps, so it stays one line read to its own last
    // sample.
    EXPECT_NEAR(lines.back().back().x, 2999.99, 1e-6);  // read to its own end
}

TEST(PlotKit, DecimationBreaksLinesAtGaps) {
    const MVPlotCurve curve{{0, 1}, {1, 2}, {2, kNotAvailable}, {3, 4}, {4, 5}};
    // The kNotAvailable point at x = 2 ends the first line at x = 1 and starts the next at x = 3.
    const auto lines = MVPlotKit::decimateCurve(curve, {0, 4}, 400);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].back().x, 1);
    EXPECT_EQ(lines[1].front().x, 3);
}

}  // namespace
