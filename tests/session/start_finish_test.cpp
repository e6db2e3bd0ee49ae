#include "session/MVGLDFileManagerFastOperation.h"
#include "session/MVGLDFormat.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVStartFinish.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(StartFinish, LaptimingNumbersGiveGates) {
    const auto start = MVGLDFormat::parseLaptimingLine("  Start +0120.0 3060.0 -60.0  3000.0 \r");
    ASSERT_EQ(start.numbers, (std::vector<double>{120.0, 3060.0, -60.0, 3000.0}));

    const auto gate = MVStartFinish::gateFromLaptimingNumbers(start.numbers);
    ASSERT_NE(gate, nullptr);
    // First point is the next location, second the previous; longitudes change sign.
    EXPECT_EQ(gate->nextLocation()->longitude(), -2.0);
    EXPECT_EQ(gate->nextLocation()->latitude(), 51.0);
    EXPECT_EQ(gate->previousLocation()->longitude(), 1.0);
    EXPECT_EQ(gate->previousLocation()->latitude(), 50.0);

    const auto finish = MVGLDFormat::parseLaptimingLine("Finish 1 2 3");
    EXPECT_EQ(MVStartFinish::gateFromLaptimingNumbers(finish.numbers), nullptr);
}

// The typical lap distance of a circuit's crossings, as the full load and the open panel's summary
// work it out: each lap distance joins the first group whose first member v lies within 10 % of v
// (strictly), else opens a group; the answer is the mean of the largest group, the earliest of
// equal ones, 0 without a lap. One gate: the laps between consecutive crossings; two gates: from
// each start to its finish.
TEST(StartFinish, TypicalLapDistanceIsTheMeanOfTheLargestGroup) {
    const struct {
        const char* what;
        std::vector<double> laps;  // metres, in order
        double typical;
    } cases[] = {
        {"one lap twice as long", {1000, 1050, 2000, 1020}, (1000 + 1050 + 1020) / 3.0},
        {"the later group larger", {1000, 2000, 2100}, 2050},
        {"groups of one: the earliest", {1000, 1100}, 1000},  // 100 is not within 10 % of 1000
        {"measured from the first member", {1000, 1090, 1180, 1150}, (1000 + 1090) / 2.0},
        {"one crossing: no lap", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One gate: crossings at samples 0, 1, 2, ... with the laps between them.
        MVDistances distances;
        std::vector<MVStartFinish::Crossing> crossings{{0, 0.0}};
        distances.addValue(0);
        for (double lap : c.laps) {
            distances.addValue(distances.values().back() + lap);
            crossings.push_back({static_cast<std::int64_t>(crossings.size()), 0.0});
        }
        EXPECT_NEAR(MVStartFinish::averageDistanceUsingGroupMethod(crossings, distances), c.typical,
                    1e-9);
        EXPECT_NEAR(
            MVGLDFileManagerFastOperation::averageDistanceUsingGroupMethod(crossings, distances),
            c.typical, 1e-9);

        // Two gates: start k at sample 2k, its finish at sample 2k + 1, 500 m of the lap's way
        // between a finish and the next start never counted.
        MVDistances split;
        std::vector<MVStartFinish::Crossing> starts;
        std::vector<MVStartFinish::Crossing> finishes;
        double at = 0;
        for (double lap : c.laps) {
            starts.push_back({static_cast<std::int64_t>(split.values().size()), 0.0});
            split.addValue(at);
            finishes.push_back({static_cast<std::int64_t>(split.values().size()), 0.0});
            split.addValue(at += lap);
            at += 500;
        }
        EXPECT_NEAR(MVStartFinish::averageDistanceUsingGroupMethod(starts, finishes, split),
                    c.typical, 1e-9);
        EXPECT_NEAR(
            MVGLDFileManagerFastOperation::averageDistanceUsingGroupMethod(starts, finishes, split),
            c.typical, 1e-9);
    }
}

// A place `east` metres east and `north` metres north of 0, 0 (one degree is 111200.42 m there
// both ways).
MVLocationPtr placeAt(double east, double north) {
    auto location = MVLocation::instance();
    location->setLatitude(north / 111200.42443169142);
    location->setLongitude(east / 111200.42443169142);
    return location;
}

// The gate-crossings memo of a load gives what detecting gives, and detects afresh when the gate
// moves or the gate width changes in between (the user may set it while a session loads).
TEST(StartFinish, CrossingsMemoAnswersForTheGateAndWidthItWasAskedFor) {
    auto& options = MVOptionsAndSettings::sharedManager();
    const std::int64_t saved = options.gateWidth();
    // Three passes eastward along the line 5 m north of the gate's end point, one metre a step.
    std::vector<MV2DSegmentPtr> points;
    for (int pass = 0; pass < 3; ++pass) {
        for (int x = -40; x <= 40; ++x) {
            auto point = MV2DSegment::instance();
            point->setPoint({x + 0.25, 5.0});
            point->setTime(0.1 * static_cast<double>(points.size()));
            points.push_back(point);
        }
    }
    MVPreviousNextLocation gate;
    gate.setPreviousLocation(placeAt(-5, 0));
    gate.setNextLocation(placeAt(0, 0));
    const MVLocation base;
    const auto same = [](const MVStartFinish::Crossings& a, const MVStartFinish::Crossings& b) {
        if (a.starts.size() != b.starts.size()) return false;
        for (std::size_t k = 0; k < a.starts.size(); ++k) {
            if (a.starts[k].position != b.starts[k].position ||
                a.starts[k].time != b.starts[k].time) {
                return false;
            }
        }
        return true;
    };

    const MVPlanePoints plane(points);
    MVStartFinish::CrossingsMemo memo;
    options.setGateWidth(25);
    const auto wide = memo.detect(plane, gate, nullptr, base);
    EXPECT_EQ(wide.starts.size(), 3u);
    EXPECT_TRUE(same(wide, MVStartFinish::detectCrossings(plane, gate, nullptr, base)));
    EXPECT_TRUE(same(memo.detect(plane, gate, nullptr, base), wide));

    // The gate 10 m further east: later crossings.
    gate.setNextLocation(placeAt(10, 0));
    const auto moved = memo.detect(plane, gate, nullptr, base);
    EXPECT_EQ(moved.starts.size(), 3u);
    EXPECT_TRUE(same(moved, MVStartFinish::detectCrossings(plane, gate, nullptr, base)));
    EXPECT_FALSE(same(moved, wide));

    // A gate 3 m wide misses the line 5 m off its end point.
    options.setGateWidth(3);
    EXPECT_TRUE(memo.detect(plane, gate, nullptr, base).starts.empty());
    options.setGateWidth(saved);
}

}  // namespace
