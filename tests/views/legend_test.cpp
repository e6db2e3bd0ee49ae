// The legend's texts: delta times with their sign, "N/A" without an alignment, and a position
// cursor turned into a time on the lap before the sample lookup.
#include "tests/support/SessionGenerator.h"
#include "tests/views/ChartWorld.h"

#include "views/MVChartLegendView.h"

#include "session/MVLaps.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// A lap with one sector from 0 to 100, aligned through alignEverySecond at `scale`. As the cases
// below show, scale 1.01 runs 1% behind scale 1.0.
MVLapPtr alignedLap(double scale) {
    MVLapPtr lap = lapWithSectors({0, 100});
    alignEverySecond(lap, 5.0, scale);
    return lap;
}

// The text is for the first lap against the second. At position 12, 1% slower gives 12 × 0.01 =
// +0.12 s, and swapping the laps flips the sign. By time, 12.12 on the slow lap maps back to the
// same +0.12. A lap without alignment gives N/A.
TEST(Legend, DeltaTimeTexts) {
    ChartWorld world;
    const MVLapPtr slow = alignedLap(1.01), fast = alignedLap(1.0), bare = MVLap::instance();
    struct Case {
        const char* name;
        std::vector<MVLapPtr> laps;
        bool byTime;
        double cursor;
        const char* text;
    } cases[] = {
        {"behind", {slow, fast}, false, 12, "+0.12 s"},
        {"ahead", {fast, slow}, false, 12, "-0.12 s"},
        {"level", {fast, fast}, false, 12, "0.00 s"},
        {"by time", {slow, fast}, true, 12.12, "+0.12 s"},
        {"no alignment", {bare, fast}, true, 12, "N/A"},
    };
    for (const Case& c : cases) {
        // A fresh legend per case, so no label state carries over from one case to the next.
        MVChartLegendView legend(world.shared());
        legend.initLegendWithArrayOfSelectedLaps(c.laps, "delta t");
        if (c.byTime) {
            legend.updateLabelWithTime(c.cursor);
        } else {
            legend.updateLabelWithPosition(c.cursor);
        }
        EXPECT_EQ(legend.calculateValueWithLap(c.laps.front()).toStdString(), c.text) << c.name;
    }
}

MVLapPtr namedLap(std::uint64_t number, const std::string& session, bool whole = false) {
    MVLapPtr lap = alignedLap(1.0);
    lap->setNumber(number);
    // The file's stem is the session name the rows show when two sessions are compared.
    lap->setGldFile("/data/" + session + ".gld");
    lap->setIsWholeFileLap(whole);
    return lap;
}

// Each row names its lap, and its session when the two laps come from two sessions; the rows
// are drawn in a box sized to them, which the plot keeps above its curves.
TEST(Legend, RowsNameTheirLaps) {
    // Rows are ordered by lap number, not by selection order (5, 3 lists Lap 3 first). Two
    // sessions add " · session" to each row. Delta time gives one row of the first lap against the
    // second. A whole-file lap reads "Session", and delta with a single lap has no rows.
    ChartWorld world;
    struct Case {
        const char* name;
        std::vector<MVLapPtr> laps;
        const char* key;
        std::vector<const char*> names;
    } cases[] = {
        {"one lap", {namedLap(3, "morning")}, "velocity", {"Lap 3"}},
        {"two laps of one session",
         {namedLap(5, "morning"), namedLap(3, "morning")},
         "velocity",
         {"Lap 3", "Lap 5"}},
        {"two sessions",
         {namedLap(5, "morning"), namedLap(2, "evening")},
         "velocity",
         {"Lap 2 \u00b7 evening", "Lap 5 \u00b7 morning"}},
        {"delta", {namedLap(5, "morning"), namedLap(3, "morning")}, "delta t", {"Lap 5 vs Lap 3"}},
        {"whole session", {namedLap(0, "morning", true)}, "velocity", {"Session"}},
        {"one lap of delta", {namedLap(3, "morning")}, "delta t", {}},
    };
    for (const Case& c : cases) {
        MVChartLegendView legend(world.shared());
        legend.initLegendWithArrayOfSelectedLaps(c.laps, c.key);
        legend.updateLabelWithPosition(12);
        std::vector<std::string> names;
        for (const auto& row : legend.rows()) names.push_back(row.name.toStdString());
        EXPECT_EQ(names, std::vector<std::string>(c.names.begin(), c.names.end())) << c.name;
        // The hinted height allows at least 20 pixels per row.
        EXPECT_GE(legend.sizeHint().height(), 20 * static_cast<int>(c.names.size())) << c.name;
    }
    // Two sessions compared: the delta row has the room to say both laps whole, so a longer
    // session name makes a wider legend.
    MVChartLegendView shorter(world.shared()), longer(world.shared());
    shorter.initLegendWithArrayOfSelectedLaps({namedLap(5, "sample"), namedLap(3, "afternoon")},
                                              "delta t");
    longer.initLegendWithArrayOfSelectedLaps(
        {namedLap(5, "sample"), namedLap(3, "afternoon session")}, "delta t");
    // Only the second session's name differs, so any width gained comes from it.
    EXPECT_GT(longer.sizeHint().width(), shorter.sizeHint().width());
    // The delta row's value never shows a negative zero.
    MVChartLegendView level(world.shared());
    level.initLegendWithArrayOfSelectedLaps({namedLap(5, "a"), namedLap(3, "a")}, "delta t");
    level.updateLabelWithPosition(12);
    // Identical laps give a zero delta, which must print without a minus sign.
    EXPECT_EQ(level.rows().front().value.toStdString(), "0.00 s");
}

TEST(Legend, OneLapOfDeltaTimeShowsOnlyTheBackground) {
    ChartWorld world;
    MVChartLegendView legend(world.shared());
    legend.resize(140, 50);
    legend.initLegendWithArrayOfSelectedLaps({alignedLap(1.0)}, "delta t");
    QImage image(140, 50, QImage::Format_ARGB32);
    image.fill(Qt::black);
    // The image starts black, so anything drawn that differs from the corner's background pixel
    // fails at its coordinates.
    legend.render(&image);
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 140; ++x) ASSERT_EQ(image.pixel(x, y), background) << x << "," << y;
    }
}

TEST(Legend, PositionCursorIsTurnedIntoATimeOnTheLap) {
    ChartWorld world;
    SessionOptions options;
    options.laps = 2;
    options.withLapTiming = true;
    // A generated two-lap session with lap timing, loaded through the manager. Its first lap has
    // the position indexes the conversion needs.
    const auto session = generateSession(options);
    ASSERT_TRUE(writeSessionFile(world.dir / "two.gld", session.text));
    ASSERT_TRUE(world.manager.loadGLDFileWithURL(world.dir / "two.gld"));
    const MVLapPtr lap = world.manager.arrayOfMVLaps().front()->data().front();
    ASSERT_FALSE(lap->positionIndexes()->empty());

    MVChartLegendView byPosition(world.shared()), byTime(world.shared());
    byPosition.initLegendWithArrayOfSelectedLaps({lap}, "velocity");
    byTime.initLegendWithArrayOfSelectedLaps({lap}, "velocity");
    byPosition.updateLabelWithPosition(40.5);
    // One legend gets position 40.5, the other the time that position maps to on the lap; both
    // must show the same velocity text.
    byTime.updateLabelWithTime(lap->calculatePositionTimestamp(40.5));
    const QString text = byPosition.calculateValueWithLap(lap);
    EXPECT_TRUE(text.endsWith(QStringLiteral(" km/h"))) << text.toStdString();
    EXPECT_EQ(text, byTime.calculateValueWithLap(lap));
    byTime.updateLabelWithTime(0);
    // Time 0 must give another value, so the match above is not the same text for every cursor.
    EXPECT_NE(text, byTime.calculateValueWithLap(lap));
}

}  // namespace
