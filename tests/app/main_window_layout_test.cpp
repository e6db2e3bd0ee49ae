// The main window's layout operations: stepping the dividers, the map-only and video-only
// layouts, hiding the track map, and nothing of it while the logo shows. Divider moves are
// animated on the platform clock, which the tests drive.
#include "tests/support/MainQueuePump.h"

#include "app/MVMiddleView.h"
#include "app/MVSplitView.h"
#include "app/MVZQViewController.h"

#include "views/MVChartController.h"
#include "views/MVTrackController.h"
#include "views/MVTrackMapView.h"

#include "session/MVHelperKeys.h"
#include "session/MVLap.h"
#include "session/MVMap.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVSynchronization.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using testing_support::MainQueuePump;

// Each test starts from the main window at 1200×820 with the default layout and no logo, and w and
// h hold the middle view's size, from which the expected divider stops are taken.
class MainWindowLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Installed before the window is shown, so divider animations are timed by the test's
        // clock.
        clock.install();
        controller->resize(1200, 820);
        controller->show();
        MainQueuePump::drain();
        controller->resetLayout();
        // Layout operations are ignored while the logo shows, so it is removed before any test
        // runs.
        controller->removeLogo();
        w = controller->middleView()->width();
        h = controller->middleView()->height();
    }
    void TearDown() override {
        // The controller is destroyed while the fake clock is still installed.
        controller.reset();
        clock.uninstall();
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        // Divider positions are saved to the standard defaults; they are set back to 0 so
        // positions stored by one test do not carry into the next.
        for (const std::string& key : {MVHelper::Default_MacOSDividerTrackMapPosition(),
                                       MVHelper::Default_MacOSDividerVerticalMapPosition(),
                                       MVHelper::Default_MacOSDividerChartVideoMapPosition()}) {
            defaults.setInteger(key, 0);
        }
    }
    // Lets running divider animations and delayed follow-ups finish.
    void settle(std::chrono::milliseconds total = std::chrono::milliseconds(600)) {
        // With the default 600 ms this makes 60 steps of 10 ms, each advancing the clock and then
        // running whatever its timers queued.
        for (auto done = std::chrono::milliseconds(0); done < total;
             done += std::chrono::milliseconds(10)) {
            clock.advance(std::chrono::milliseconds(10));
            MainQueuePump::drain();
        }
    }
    // Builds the track pane on a small map and zooms it in one step.
    MVTrackMapView* zoomedTrackMap() {
        auto lap = MVLap::instance();
        auto map = MVMap::instance();
        map->setWidth(200);
        map->setHeight(100);
        lap->setMap(map);
        MVTrackController& track = controller->trackController();
        track.setWholeLap(lap);
        track.setBestLap(lap);
        track.setArrayOfSelectedLaps({lap});
        track.initSubviews();
        // One zoom step leaves the scale above the default, which isZoomed detects.
        track.trackMapView()->zoomIn();
        return track.trackMapView();
    }
    static bool isZoomed(const MVTrackMapView* map) {
        // The 0.1 % margin keeps rounding at the default scale from counting as a zoom.
        return map->viewport().scale() > map->viewport().defaultScale() * 1.001;
    }
    int vertical() const { return controller->splitViewForVerticalDivider()->splitPosition(); }
    int leftPanel() const { return controller->splitViewForLeftPanel()->splitPosition(); }
    int chartVideo() const { return controller->splitViewForChartAndVideo()->splitPosition(); }
    platform::FakeClock clock;
    std::unique_ptr<MVZQViewController> controller = std::make_unique<MVZQViewController>();
    int w = 0;
    int h = 0;
};

// Each key press moves the vertical divider one stop along closed, a third, fully open.
TEST_F(MainWindowLayoutTest, SteppingTheVerticalDivider) {
    // Rounds to nearest: a width of 1000 gives 333.83 and so 334.
    const int third = static_cast<int>(w / 3.0 + 0.5);
    ASSERT_NEAR(vertical(), w / 3, 1);

    controller->viewMoveLeft();
    settle();
    EXPECT_EQ(vertical(), 0);
    // At the closed stop a further move left stays at 0.
    controller->viewMoveLeft();
    settle();
    EXPECT_EQ(vertical(), 0);

    controller->viewMoveRight();
    settle();
    EXPECT_NEAR(vertical(), third, 1);
    controller->viewMoveRight();
    settle();
    // Allows for the divider, which keeps its own thickness at the right edge.
    EXPECT_GE(vertical(), w - 4);  // the right part closed (the divider itself stays)
}

// Up and down move the divider of the side that is wider: here the chart-and-video split.
TEST_F(MainWindowLayoutTest, SteppingTheHorizontalDivider) {
    const int half = static_cast<int>(h * 0.5 + 0.5);
    controller->viewMoveUp();
    settle();
    EXPECT_EQ(chartVideo(), 0);
    controller->viewMoveDown();
    settle();
    EXPECT_NEAR(chartVideo(), half, 1);
    controller->viewMoveDown();
    settle();
    EXPECT_GE(chartVideo(), h - 4);
}

TEST_F(MainWindowLayoutTest, MapOnlyTwiceReturnsToTheDefaultAndRedrawsMapAndChart) {
    // The chart re-applies its visible range; the map leaves its zoom.
    MVSynchronization& sync = MVSynchronization::sharedManager();
    sync.setGraphCurrentRange(MVPlotRange{10, 50});
    int rangeWrites = 0;
    // Counts writes of the chart's range while the observer token lives.
    auto token = sync.observeGraphCurrentRange([&](auto&, auto&) { ++rangeWrites; });
    MVTrackMapView* map = zoomedTrackMap();
    ASSERT_TRUE(isZoomed(map));
    // First call: map-only layout, with the vertical divider at half, the track filling the left
    // side, and the map zoom reset.
    controller->showFullTrackOrResetTrack();
    settle();
    EXPECT_NEAR(vertical(), w / 2, 1);
    EXPECT_EQ(leftPanel(), 0);
    EXPECT_FALSE(isZoomed(map));
    // The chart writes its range again, and the value is the same 10 to 50.
    EXPECT_GE(rangeWrites, 1);
    EXPECT_EQ(sync.graphCurrentRange(), (MVPlotRange{10, 50}));
    token.reset();
    sync.setGraphCurrentRange(std::nullopt);

    // Second call: back to the default layout, and the vertical position is saved to the defaults.
    controller->showFullTrackOrResetTrack();
    settle();
    EXPECT_NEAR(vertical(), w / 3, 1);
    EXPECT_NEAR(leftPanel(), h / 2, 1);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey(
                  MVHelper::Default_MacOSDividerVerticalMapPosition()),
              vertical());
}

TEST_F(MainWindowLayoutTest, VideoOnlyFillsTheWindowAndIsRemembered) {
    MVOptionsAndSettings& options = MVOptionsAndSettings::sharedManager();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    // Video-only closes the left side and the chart, and stores the full-screen flag in options
    // and defaults alike.
    controller->showFullVideoOrResetVideo();
    settle();
    EXPECT_EQ(vertical(), 0);
    EXPECT_GE(chartVideo(), h - 4);
    EXPECT_TRUE(options.isVideoFullScreen());
    EXPECT_TRUE(defaults.boolForKey(MVHelper::Default_VideoFullScreeenFlag()));

    controller->showFullVideoOrResetVideo();
    settle();
    EXPECT_NEAR(vertical(), w / 3, 1);
    EXPECT_NEAR(chartVideo(), h / 2, 1);
    EXPECT_FALSE(options.isVideoFullScreen());
    EXPECT_FALSE(defaults.boolForKey(MVHelper::Default_VideoFullScreeenFlag()));
}

TEST_F(MainWindowLayoutTest, EscapeLeavesTheVideoOnlyLayoutAndOnlyThat) {
    QApplication::setActiveWindow(controller.get());
    // Sends Escape to the focused widget, or to the window when nothing has focus, then lets
    // animations finish.
    const auto escape = [&] {
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : controller.get(),
            Qt::Key_Escape);
        settle();
    };
    // In the default layout Escape changes nothing.
    escape();
    EXPECT_NEAR(vertical(), w / 3, 1);
    controller->showFullVideoOrResetVideo();
    settle();
    ASSERT_EQ(vertical(), 0);
    escape();
    EXPECT_NEAR(vertical(), w / 3, 1);
    EXPECT_NEAR(chartVideo(), h / 2, 1);
    EXPECT_FALSE(MVOptionsAndSettings::sharedManager().isVideoFullScreen());
    escape();
    EXPECT_NEAR(vertical(), w / 3, 1);
}

TEST_F(MainWindowLayoutTest, HidingTheTrackMapNeverRemovesTheLastPane) {
    MVOptionsAndSettings& options = MVOptionsAndSettings::sharedManager();
    MVSplitView* left = controller->splitViewForLeftPanel();

    controller->showOrHideTrack();
    EXPECT_EQ(left->count(), 1);
    EXPECT_FALSE(controller->trackView()->isVisible());
    EXPECT_TRUE(options.isTrackSectionInVisible());

    // The lap table is now the only pane: it stays, and the flag is untouched.
    controller->hideOrShowView(reinterpret_cast<QWidget*>(controller->lapsView()), left);
    // The only remaining pane stays, and the hidden-track flag keeps its value.
    EXPECT_EQ(left->count(), 1);
    EXPECT_TRUE(options.isTrackSectionInVisible());

    controller->showOrHideTrack();
    EXPECT_EQ(left->count(), 2);
    EXPECT_TRUE(controller->trackView()->isVisible());
    EXPECT_FALSE(options.isTrackSectionInVisible());
    // After showing the track again, the left divider returns to about half the height, within one
    // divider thickness.
    EXPECT_NEAR(leftPanel(), left->height() / 2, MVSplitView::kDividerThickness);
}

TEST_F(MainWindowLayoutTest, LayoutOperationsWaitForASession) {
    MVTrackMapView* map = zoomedTrackMap();
    ASSERT_TRUE(isZoomed(map));
    // With the logo back, every layout operation below is ignored: dividers, pane count and map
    // zoom stay as they were.
    controller->showLogo();
    const int before = vertical();
    controller->viewMoveLeft();
    controller->showFullTrackOrResetTrack();
    controller->showFullVideoOrResetVideo();
    controller->showOrHideTrack();
    settle();
    EXPECT_EQ(vertical(), before);
    EXPECT_EQ(controller->splitViewForLeftPanel()->count(), 2);
    EXPECT_TRUE(isZoomed(map));
}

}  // namespace
