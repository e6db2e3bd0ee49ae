// The track map widget: mouse and wheel rules, markers following the cursor, the reset after a
// resize on the platform clock.
#include "tests/support/MainQueuePump.h"
#include "tests/views/TrackViewsFixtures.h"

#include "views/MVTrackMapView.h"

#include "session/MVGLDFileManager.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using testing_support::MainQueuePump;

class TrackMapViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake clock is installed before the view is built and, in TearDown, removed only
        // after the view is destroyed. The view's timers therefore run only when a test advances
        // the clock.
        clock.install();
        slow = track_fixtures::lap({{0, 0}, {50, 0}, {100, 0}, {150, 50}, {200, 100}}, 100);
        // The fast lap runs the slow lap's route backwards. The test at 117 finds both laps on
        // their third point at two seconds and the slow lap on its second point at one second, so
        // the points are one second apart.
        fast = track_fixtures::lap({{200, 100}, {150, 100}, {100, 100}, {50, 50}, {0, 0}}, 300);
        auto whole = track_fixtures::map({}, 0, 0, 200, 100);
        view = std::make_unique<MVTrackMapView>(nullptr, whole, std::vector<MV2DSegmentPtr>{},
                                                std::vector<MVLapPtr>{slow, fast}, manager);
        view->resize(400, 300);
        view->show();
        // Lays the view out now so that viewport() already reflects the 400x300 size before any
        // test reads zoom() or pan().
        view->layoutSubtreeIfNeeded();
    }
    void TearDown() override {
        view.reset();
        clock.uninstall();
    }
    // A press carries the button both as the acting button and in the held set. A release carries
    // it only as the acting button. A move carries it only in the held set, the way Qt reports a
    // drag.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, at, view->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // When from equals to, no move is sent, so the press and release reach the view as a plain
    // click.
    void drag(Qt::MouseButton button, QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from, button);
        if (from != to) mouse(QEvent::MouseMove, to, button);
        mouse(QEvent::MouseButtonRelease, to, button);
    }
    // Every wheel event is aimed at the widget centre (200, 150). pixel is the pan delta and angle
    // is the zoom step.
    void wheel(QPoint pixel, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(200, 150), view->mapToGlobal(QPointF(200, 150)), pixel, angle,
                          Qt::NoButton, Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // 1.0 means the default scale; zoomIn() multiplies it by 300/280, about 1.071.
    double zoom() const { return view->viewport().scale() / view->viewport().defaultScale(); }
    // pan is the viewport centre's offset from the widget centre (200, 150) of the 400x300 view,
    // so {0, 0} means not panned.
    MVViewPoint pan() const {
        return {view->viewport().centre().x - 200, view->viewport().centre().y - 150};
    }

    platform::FakeClock clock;
    MVGLDFileManager manager;
    MVLapPtr slow;
    MVLapPtr fast;
    std::unique_ptr<MVTrackMapView> view;
};

TEST_F(TrackMapViewTest, LeftDragZoomsOnlyRightAndDown) {
    drag(Qt::LeftButton, {100, 100}, {180, 160});  // right and down: zoom into the box
    // The 80x60 box has the view's own 4:3 shape, so it fills the view exactly: 400/80 = 300/60 =
    // 5.
    EXPECT_NEAR(zoom(), 300.0 / 60, 1e-9);
    EXPECT_TRUE(view->zoomBox().isEmpty());
    struct Case {
        const char* name;
        QPoint from, to;
    };
    const Case resets[] = {{"right and up", {100, 160}, {180, 100}},
                           {"left and down", {180, 100}, {100, 160}},
                           {"left and up", {180, 160}, {100, 100}}};
    for (const Case& c : resets) {
        // Zooming in first makes a reset visible: a box dragged in any direction other than right
        // and down must bring the zoom back to 1.0 and the pan to 0.
        view->zoomIn();
        drag(Qt::LeftButton, c.from, c.to);
        EXPECT_NEAR(zoom(), 1.0, 1e-9) << c.name;
        EXPECT_EQ(pan().x, 0) << c.name;
    }
    view->zoomIn();
    drag(Qt::LeftButton, {120, 120}, {120, 120});  // a click
    // A click neither zooms into a box nor resets, so only the zoomIn() step remains.
    EXPECT_NEAR(zoom(), 300.0 / 280, 1e-9);
}

TEST_F(TrackMapViewTest, WheelZoomsAlsoLockedWhilePansNeedTheLockOff) {
    // Places the markers at 1.5 s first, so the lock has a vehicle to centre on.
    view->updatePositionWithTime(1.5);
    view->setLocked(true);
    wheel({}, {0, 120}, Qt::NoScrollPhase);
    EXPECT_NEAR(zoom(), 300.0 / 280, 1e-9);
    wheel({}, {0, -120}, Qt::NoScrollPhase);
    // One notch forward multiplies the scale by 300/280 and one notch back by 300/320, so the two
    // steps do not cancel out.
    EXPECT_NEAR(zoom(), 300.0 / 280 * 300.0 / 320, 1e-9);
    const MVViewPoint lockedPan = pan();
    drag(Qt::RightButton, {100, 100}, {130, 120});
    wheel({25, 10}, {}, Qt::ScrollUpdate);
    // While locked, neither a right drag nor a pixel-delta wheel moves the map.
    EXPECT_EQ(pan(), lockedPan);

    view->setLocked(false);
    // Unlocking brings the pan back to zero, whatever the lock had centred on.
    EXPECT_EQ(pan(), (MVViewPoint{0, 0}));
    drag(Qt::RightButton, {100, 100}, {130, 120});  // the map follows the mouse
    // The x offset follows the mouse, while y runs opposite to it: a drag of (+30, +20) gives (30,
    // -20).
    EXPECT_EQ(pan(), (MVViewPoint{30, -20}));
    wheel({-10, 5}, {}, Qt::ScrollUpdate);
    // The same rule applies to wheel pixels: (-10, 5) takes (30, -20) to (20, -25).
    EXPECT_EQ(pan(), (MVViewPoint{20, -25}));
    wheel({40, 40}, {}, Qt::ScrollMomentum);  // inertia is ignored
    EXPECT_EQ(pan(), (MVViewPoint{20, -25}));
}

TEST_F(TrackMapViewTest, MarkersFollowTheCursorAndTheLockKeepsTheFasterCentred) {
    // No marker is shown before the first cursor value.
    EXPECT_FALSE(view->isFasterVehicleShown());
    view->updatePositionWithTime(2);  // both laps two seconds in
    // Maps a track point to the widget's pixels through the same viewport the view draws with.
    auto projected = [&](MVPoint p) {
        const MVViewPoint s = view->viewport().toScreen(view->viewport().project(p));
        return QPointF(s.x, s.y);
    };
    EXPECT_EQ(view->fasterVehicleCentre(), projected({100, 100}));
    EXPECT_EQ(view->slowerVehicleCentre(), projected({100, 0}));
    EXPECT_TRUE(view->isSlowerVehicleShown());

    // New laps move nothing until the next cursor value.
    view->updateTrackMapWithArrayOfSelectedLaps({slow});
    // Dropping the second lap hides its marker at once, while the remaining marker keeps its old
    // place until the next updatePositionWithTime.
    EXPECT_FALSE(view->isSlowerVehicleShown());
    EXPECT_EQ(view->fasterVehicleCentre(), projected({100, 100}));
    view->updatePositionWithTime(1);
    // With one lap selected, that lap is the faster marker, so at 1 s it stands on the slow lap's
    // second point.
    EXPECT_EQ(view->fasterVehicleCentre(), projected({50, 0}));

    view->setLocked(true);
    for (double t : {0.5, 3.0, 3.5}) {
        view->updatePositionWithTime(t);
        // Once locked, the faster marker stays at the widget centre for every time, including 3.5
        // s, which falls between two points.
        EXPECT_EQ(view->fasterVehicleCentre(), QPointF(200, 150)) << t;
    }
    // The lock zooms to the whole map's ratio, not to the scale the view had before.
    EXPECT_DOUBLE_EQ(view->wholeMap()->ratio(), view->viewport().scale());
}

// A cursor move on an unlocked map repaints the markers over the layers drawn before (the
// picture the same as one drawn afresh); what moves or changes the layers draws them again.
TEST_F(TrackMapViewTest, CursorMovesRedrawOnlyTheMarkersUntilTheLayersChange) {
    view->updatePositionWithTime(1);
    QImage shown = view->grab().toImage();
    // layerRenders counts full redraws of the map layers, so this is the count after the first
    // picture.
    const int drawn = view->layerRenders();
    ASSERT_GT(drawn, 0);
    for (double t : {1.5, 2.0, 2.5}) {
        view->updatePositionWithTime(t);
        shown = view->grab().toImage();
    }
    EXPECT_EQ(view->layerRenders(), drawn);
    // The fresh view is built from the same map and laps but never receives the earlier cursor
    // moves. Its single picture at 2.5 s must match the incrementally repainted one.
    MVTrackMapView fresh(nullptr, view->wholeMap(), {}, view->arrayOfSelectedLaps(), manager);
    fresh.resize(400, 300);
    fresh.layoutSubtreeIfNeeded();
    fresh.updatePositionWithTime(2.5);
    EXPECT_EQ(fresh.grab().toImage(), shown);

    const struct {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"laps", [&] { view->updateTrackMapWithArrayOfSelectedLaps({slow}); }},
        {"sector flag", [&] { view->setSectorFlag(true); }},
        {"zoom", [&] { view->zoomIn(); }},
        {"size", [&] { view->resize(420, 300); }},
        {"locked map's cursor",
         [&] {
             // The grab renders the lock's own redraw first, so the count taken before apply only
             // grows if the locked cursor move itself draws the layers again.
             view->setLocked(true);
             view->grab();
             view->updatePositionWithTime(0.5);
         }},
    };
    for (const auto& [change, apply] : changes) {
        const int before = view->layerRenders();
        apply();
        // Grabbing forces the pending paint, so the counter reflects the change.
        view->grab();
        EXPECT_GT(view->layerRenders(), before) << change;
    }
}

TEST_F(TrackMapViewTest, ResizeResetsHalfASecondAfterTheLastChange) {
    view->zoomIn();
    view->resize(500, 300);
    clock.advance(std::chrono::milliseconds(300));
    MainQueuePump::drain();
    // The second resize comes 300 ms after the first and restarts the wait.
    view->resize(520, 320);
    clock.advance(std::chrono::milliseconds(300));
    MainQueuePump::drain();
    // Only 300 ms have passed since the last resize, so the zoom survives even though 600 ms have
    // passed since the first.
    EXPECT_GT(zoom(), 1.0);
    clock.advance(std::chrono::milliseconds(250));
    MainQueuePump::drain();
    // At 550 ms after the last resize the half-second wait has run out and the zoom is reset to
    // the default.
    EXPECT_NEAR(zoom(), 1.0, 1e-9);
    EXPECT_NEAR(view->viewport().scale(), 320.0 / 200 * 0.9, 1e-9);
}

}  // namespace
