// The chart pane: the plot stack's refresh and rebuild, the tool-bar labels, the zoom steps,
// cursor moves without plots, the thumbnail toggle and the debounced align.
#include "tests/support/MainQueuePump.h"
#include "tests/support/TempDir.h"
#include "tests/views/ChartWorld.h"

#include "views/MVChartController.h"
#include "views/MVChartPlotStackView.h"
#include "views/MVChartPlotView.h"
#include "views/MVChartToolBarView.h"
#include "views/MVChartView.h"
#include "views/MVPlotController.h"

#include "widgets/MVTextField.h"

#include "session/MVNotifications.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using namespace testing_support;

// Builds `laps` curves of 101 points each, x from 0 to 100 matching setXMax(100), with slope lap +
// 1: lap 1's point at k = 50 is (50, 100), so each lap's curve is distinguishable.
MVPlotCurves curves(int laps) {
    MVPlotCurves out(laps);
    for (int lap = 0; lap < laps; ++lap) {
        for (int k = 0; k <= 100; ++k) out[lap].push_back({double(k), double(k * (lap + 1))});
    }
    return out;
}

class ChartControllerTest : public ::testing::Test {
  protected:
    // The chart view is handed over before initSubviews so the plots are built into it. Animation
    // is set to 0 so range changes land without animation time. The pane is shown so the fields
    // have real widths for the text-fit checks. Two keys are handed first, so every case starts
    // with two plots.
    void SetUp() override {
        pane.resize(1200, 700);
        chart.setChartView(&pane);
        chart.chartView()->setAnimationDuration(0);
        pane.show();
        hand({"rpm", "velocity"});
        chart.initSubviews();
    }
    // Sets every input the controller reads: x max 100, shift 40 and move -20, then the fixture's
    // lap as both reference and only selection. Each key gets the same one-lap curves. The keys go
    // in last, and a caller must still call initSubviews or an update for the views to follow.
    void hand(std::vector<std::string> keys) {
        chart.setXMax(100);
        chart.setXShift(40);
        chart.setXMove(-20);
        chart.setReferenceLap(lap);
        chart.setArrayOfSelectedLaps({lap});
        chart.setDataForPlots(MVPlotSeries(keys.size(), curves(1)));
        chart.setArrayOfSelectedKeys(std::move(keys));
    }
    // Read afresh on each call, so a copy taken earlier can be compared by pointer to tell an
    // in-place refresh from a rebuild.
    const std::vector<MVChartPlotView*>& plots() {
        return chart.chartView()->plotStackView()->arrayOfPlotViews();
    }

    ChartWorld world;
    MVLapPtr lap = lapWithSectors({0, 40, 100});
    QWidget pane;
    // Declared after `world` and `pane`, so it is built after them and destroyed before them.
    MVChartController chart{world.shared()};
};

TEST_F(ChartControllerTest, SameKeyCountRefreshesInPlaceAnotherRebuilds) {
    ASSERT_EQ(plots().size(), 2u);
    EXPECT_EQ(chart.plotControllers().size(), 2u);
    // Only the bottom plot draws the x axis; the stacked plots share the height equally.
    EXPECT_TRUE(plots()[0]->hideXAxis());
    EXPECT_FALSE(plots()[1]->hideXAxis());
    EXPECT_EQ(plots()[0]->height(), plots()[1]->height());
    const std::vector<MVChartPlotView*> before = plots();

    hand({"rpm", "heading"});
    chart.updateSubviewsBySelectedKeys();
    // Same key count: the very same plot views are kept and only relabelled.
    EXPECT_EQ(plots(), before);
    EXPECT_EQ(plots()[1]->key(), "heading");

    hand({"rpm", "heading", "height"});
    chart.updateSubviewsBySelectedKeys();
    EXPECT_EQ(plots().size(), 3u);
    EXPECT_EQ(chart.plotControllers().size(), 3u);
    // A third key rebuilds the stack, with one plot controller per plot view, in order.
    EXPECT_EQ(chart.plotControllers()[2]->plotView(), plots()[2]);
}

TEST_F(ChartControllerTest, LabelsFollowTheCursor) {
    MVChartToolBarView* toolBar = chart.chartView()->toolBarView();
    world.sync.setSyncTime(12.345);
    // 12.345 is shown to two decimals (12.35); the total comes from setXMax(100).
    EXPECT_EQ(toolBar->currentTimeTextField()->text(), QStringLiteral("Current Time: 12.35s"));
    EXPECT_EQ(toolBar->maxTimeTextField()->text(), QStringLiteral("Total: 100.00s"));
    // The position axis names its unit, the reference lap's samples.
    world.options.safelyChangeMVModeWithoutKVO(1);
    // Position mode shows the sample truncated, not rounded: 12.7 reads as sample 12.
    world.sync.setSyncIndexOfPosition(12.7);
    EXPECT_EQ(toolBar->currentTimeTextField()->text(),
              QStringLiteral("Current Position: sample 12"));
    EXPECT_EQ(toolBar->maxTimeTextField()->text(), QStringLiteral("Total: 100 samples"));
    // Whole in their fields, for the longest sessions too.
    for (const auto& [field, text] :
         {std::pair{toolBar->currentTimeTextField(),
                    QStringLiteral("Current Position: sample 123456")},
          std::pair{toolBar->maxTimeTextField(), QStringLiteral("Total: 123456 samples")},
          std::pair{toolBar->currentTimeTextField(), QStringLiteral("Current Time: 12345.67s")},
          std::pair{toolBar->maxTimeTextField(), QStringLiteral("Total: 12345.67s")}}) {
        // Each of the longest texts must fit its field's width in the current font.
        EXPECT_LE(field->fontMetrics().horizontalAdvance(text), field->width())
            << text.toStdString();
    }
}

TEST_F(ChartControllerTest, ZoomStepsOfTwoPercent) {
    // The initial range is {0, 40}. moveUp widens it by 2% (40 × 1.02 = 40.8), and moveDown
    // narrows by 2% of the current length (40.8 × 0.98 = 39.984), not back to 40.
    ASSERT_EQ(world.sync.graphCurrentRange(), (MVPlotRange{0, 40}));
    chart.moveUp();
    EXPECT_DOUBLE_EQ(world.sync.graphCurrentRange()->length, 40.8);
    chart.moveDown();
    EXPECT_DOUBLE_EQ(world.sync.graphCurrentRange()->length, 40.8 * 0.98);
    for (MVChartPlotView* plot : plots()) EXPECT_EQ(plot->xRange(), world.sync.graphCurrentRange());
    chart.alignChart();  // the same length again
    EXPECT_DOUBLE_EQ(world.sync.graphCurrentRange()->length, 40.8 * 0.98);
}

TEST_F(ChartControllerTest, NoKeyNoMoveAndNoRangeNoZoom) {
    hand({});
    chart.setXMax(0);
    chart.initSubviews();
    // With no keys and a zero x max, no plot controllers are built. The cursor moves below then
    // have no first plot to go through and write no sync time.
    EXPECT_TRUE(chart.plotControllers().empty());
    int writes = 0;
    auto time = world.sync.observeSyncTime([&](double, double) { ++writes; });
    chart.moveRight();
    chart.moveLeftSlightly();
    EXPECT_EQ(writes, 0);

    ChartWorld fresh;
    // A controller never given a view or a range: zooming and aligning leave the range unset
    // instead of making one.
    MVChartController idle(fresh.shared());
    idle.moveUp();
    idle.moveDown();
    idle.alignChart();
    EXPECT_FALSE(fresh.sync.graphCurrentRange());
}

TEST_F(ChartControllerTest, MenuMoveGoesThroughTheFirstPlot) {
    // The menu move goes through the first plot; every plot's cursor and the time label then agree
    // on the new time 10.
    chart.moveRight();
    EXPECT_DOUBLE_EQ(world.sync.syncTime(), 10);
    for (MVChartPlotView* plot : plots()) EXPECT_DOUBLE_EQ(plot->cursorX(), 10);
    EXPECT_EQ(chart.chartView()->toolBarView()->currentTimeTextField()->text(),
              QStringLiteral("Current Time: 10.00s"));
}

TEST_F(ChartControllerTest, ThumbnailToggleStoresTheFlag) {
    // A lap with a video file: the strip opens.
    TempDir dir;
    // An empty file with a video name is enough for the lap to count as having video, so the strip
    // opens at 100 pixels.
    lap->setVideoURLs(std::vector<std::filesystem::path>{dir.write("VID_0001.mp4", "")});
    chart.updateSubviewsBySelectedLaps();
    ASSERT_EQ(chart.chartView()->thumbnailHeight(), 100);
    int hidden = 0, shown = 0;
    auto a = world.center.addObserver(MVNotificationThumbnailHided, nullptr,
                                      [&](const auto&) { ++hidden; });
    auto b = world.center.addObserver(MVNotificationThumbnailShowed, nullptr,
                                      [&](const auto&) { ++shown; });
    // Each click flips the stored flag whatever the argument, and posts one hide or one show
    // notification.
    chart.showOrHideThumbnailFromButtonClick(false);
    EXPECT_TRUE(world.options.isThumbnailClosed());
    EXPECT_EQ(chart.chartView()->thumbnailHeight(), 0);
    chart.showOrHideThumbnailFromButtonClick(false);
    EXPECT_FALSE(world.options.isThumbnailClosed());
    EXPECT_EQ(chart.chartView()->thumbnailHeight(), 100);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(shown, 1);

    // Without video the strip stays closed; the toggle still stores the user's choice.
    lap->setVideoURLs(std::nullopt);
    // Without video the height stays 0 whichever way the flag points.
    chart.updateSubviewsBySelectedLaps();
    EXPECT_EQ(chart.chartView()->thumbnailHeight(), 0);
    chart.showOrHideThumbnailFromButtonClick(false);
    EXPECT_TRUE(world.options.isThumbnailClosed());
    chart.showOrHideThumbnailFromButtonClick(false);
    EXPECT_FALSE(world.options.isThumbnailClosed());
    EXPECT_EQ(chart.chartView()->thumbnailHeight(), 0);
}

TEST_F(ChartControllerTest, AResizeBurstAlignsOnce) {
    platform::FakeClock clock;
    // The fake clock makes the debounce depend only on advance() calls, not on wall time.
    clock.install();
    int writes = 0;
    auto token = world.sync.observeGraphCurrentRange([&](auto&, auto&) { ++writes; });
    // Each resize comes 200 ms after the last, too soon for the align to fire. sendPostedEvents
    // delivers the resize before the clock moves.
    for (int w : {1100, 1000, 900, 950}) {
        pane.resize(w, 700);
        QApplication::sendPostedEvents();
        clock.advance(std::chrono::milliseconds(200));
        MainQueuePump::drain();
    }
    EXPECT_EQ(writes, 0);
    // 600 ms after the last resize the single pending align runs once, and it keeps the range at
    // {0, 40}.
    clock.advance(std::chrono::milliseconds(400));
    MainQueuePump::drain();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(world.sync.graphCurrentRange(), (MVPlotRange{0, 40}));
    clock.uninstall();
}

}  // namespace
