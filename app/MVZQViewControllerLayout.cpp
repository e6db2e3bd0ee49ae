// The main window's layout operations: the default layout, hiding the track map, the map-only
// and video-only layouts, and stepping the dividers from the keyboard.
#include "app/MVMiddleView.h"
#include "app/MVSplitView.h"
#include "app/MVZQViewControllerWorker.h"

#include "views/MVChartController.h"
#include "views/MVTrackController.h"

#include "session/MVHelperKeys.h"
#include "session/MVOptionsAndSettings.h"

#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <chrono>
#include <cmath>

// Sets the default divider positions from the middle view's size. The vertical divider goes to a
// third of the width and the chart/video divider to half the height. The left panel's dividers are
// spread evenly over that same height. Example: width 1200, height 900, left panel with 3 panes:
// vertical at 400, chart/video at 450, left panel dividers at 300 and 600.
void MVZQViewController::resetLayout() {
    const int w = middleView_->width();
    const int h = middleView_->height();
    splitViewForVerticalDivider_->setPositionOfDividerAtIndex(w / 3, 0);
    splitViewForChartAndVideo_->setPositionOfDividerAtIndex(h / 2, 0);
    const int n = splitViewForLeftPanel_->count();
    for (int i = 0; i + 1 < n; ++i) {
        splitViewForLeftPanel_->setPositionOfDividerAtIndex((i + 1) * h / n, i);
    }
    // A folded video pane gets the default height once it shows a video again.
    if (videoFolded_ && dividerShares_ && !placingDividers_) {
        // The stored chart/video share is set to half and written back, so the next placement of
        // stored positions matches this reset. This is skipped while placingDividers_ is set.
        dividerShares_->chartVideo = 0.5;
        storeDividerPositions();
    }
}

void MVZQViewController::showOrHideTrack() {
    // With the logo covering the panes there is no track map to toggle.
    if (isLogoOn()) return;
    hideOrShowView(trackView_, splitViewForLeftPanel_);
}

void MVZQViewController::hideOrShowView(QWidget* view, MVSplitView* splitView) {
    MVOptionsAndSettings& options = MVOptionsAndSettings::sharedManager();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Where the view sits is read from its parent. As a child of the split it is taken out;
    // otherwise it is appended to the split's end. Either way the option and the user default
    // receive the same flag, and that flag is the track-section one whatever view is passed.
    if (view->parentWidget() == splitView) {
        // The last pane is never removed.
        if (splitView->count() == 1) return;
        options.setIsTrackSectionInVisible(true);
        defaults.setBool(MVHelper::Default_TrackSectionInVisibleFlag(), true);
        // Kept, hidden, by this view until it is shown again.
        view->setParent(this);
        view->hide();
    } else {
        options.setIsTrackSectionInVisible(false);
        defaults.setBool(MVHelper::Default_TrackSectionInVisibleFlag(), false);
        splitView->addWidget(view);
        view->show();
    }
    // The remaining panes are then spaced evenly over the split's own height. Example: height 800
    // with 2 panes puts dividers 0 and 1 at 400 and 800; with 1 pane, divider 0 goes to 800.
    const int extent = splitView->height();
    const int n = splitView->count();
    for (int i = 0; i < n; ++i) splitView->setPositionOfDividerAtIndex((i + 1) * extent / n, i);
}

void MVZQViewController::showFullTrackOrResetTrack() {
    if (isLogoOn()) return;
    const double w = middleView_->width();
    const double h = middleView_->height();
    const int p = splitViewForVerticalDivider_->positionOfDividerAtIndex(0);
    // This is a toggle keyed on the vertical divider. Anywhere more than a pixel from half the
    // width, the map-only layout is set (vertical at half, left panel divider at 0); at half, the
    // default returns. Example: width 1200, divider at 400: |400−600| = 200, so it moves to 600;
    // the next call finds 600 and restores 400.
    if (std::abs(p - w * 0.5) >= 1.0) {
        splitViewForVerticalDivider_->animateSplitPosition(static_cast<int>(w * 0.5));
        splitViewForLeftPanel_->animateSplitPosition(0);
    } else {
        splitViewForVerticalDivider_->animateSplitPosition(static_cast<int>(w / 3));
        splitViewForLeftPanel_->animateSplitPosition(static_cast<int>(h * 0.5));
    }
    afterLayoutChange();
}

void MVZQViewController::showFullVideoOrResetVideo() {
    if (isLogoOn()) return;
    MVOptionsAndSettings& options = MVOptionsAndSettings::sharedManager();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const double w = middleView_->width();
    const double h = middleView_->height();
    // Any vertical divider right of 0 means the video is not yet filling the window, so this call
    // fills it. The stored flag is the new state, not the old one.
    const bool fill = splitViewForVerticalDivider_->positionOfDividerAtIndex(0) > 0;
    options.setIsVideoFullScreen(fill);
    defaults.setBool(MVHelper::Default_VideoFullScreeenFlag(), fill);
    if (fill) {
        splitViewForVerticalDivider_->animateSplitPosition(0);
        splitViewForChartAndVideo_->animateSplitPosition(static_cast<int>(h));
    } else {
        splitViewForVerticalDivider_->animateSplitPosition(static_cast<int>(w / 3));
        splitViewForChartAndVideo_->animateSplitPosition(static_cast<int>(h * 0.5));
    }
    afterLayoutChange();
}

void MVZQViewController::afterLayoutChange() {
    // Once the dividers have reached their places, map and plots are laid out for the new sizes.
    std::weak_ptr<Worker> weak = worker_;
    // Delayed by 500 ms to let the divider animations end. Only a weak pointer is held, so a
    // worker gone or detached from its owner by then skips the relayout.
    platform::after(std::chrono::milliseconds(500), platform::mainQueue(), [weak] {
        std::shared_ptr<Worker> w = weak.lock();
        if (!w || !w->owner) return;
        w->track->resetTrackMap();
        w->chart->alignChart();
    });
}

void MVZQViewController::viewMoveLeft() {
    if (isLogoOn()) return;
    // Steps the divider left through two stops: the rounded third of the width, then 0. Example:
    // width 1000 gives t = 333; p = 600 moves to 333, p = 333 moves to 0, and p = 0 does nothing.
    const int p = splitViewForVerticalDivider_->positionOfDividerAtIndex(0);
    const int t = static_cast<int>(middleView_->width() / 3.0 + 0.5);
    if (t < p) {
        splitViewForVerticalDivider_->animateSplitPosition(t);
    } else if (p >= 1) {
        splitViewForVerticalDivider_->animateSplitPosition(0);
    }
}

void MVZQViewController::viewMoveRight() {
    if (isLogoOn()) return;
    const int p = splitViewForVerticalDivider_->positionOfDividerAtIndex(0);
    const int t = static_cast<int>(middleView_->width() / 3.0 + 0.5);
    // This is the mirror of viewMoveLeft. Left of the third it goes to the third, and from the
    // third or beyond it goes to the full width. Example: width 1000: p = 0 moves to 333, then 333
    // moves to 1000; a negative position does nothing.
    if (p >= 0 && p < t) {
        splitViewForVerticalDivider_->animateSplitPosition(t);
    } else if (p >= t) {
        splitViewForVerticalDivider_->animateSplitPosition(middleView_->width());
    }
}

MVSplitView* MVZQViewController::horizontalSplitToStep() const {
    // The wider side: the left panel once it covers more than half the width.
    return splitViewForVerticalDivider_->positionOfDividerAtIndex(0) > middleView_->width() * 0.5
               ? splitViewForLeftPanel_
               : splitViewForChartAndVideo_;
}

void MVZQViewController::viewMoveUp() {
    if (isLogoOn()) return;
    MVSplitView* split = horizontalSplitToStep();
    const int q = split->positionOfDividerAtIndex(0);
    // The stop is half the middle view's height, rounded. Example: height 801 gives u = 401; q =
    // 700 moves to 401, q = 401 moves to 0, and q = 0 stays.
    const int u = static_cast<int>(middleView_->height() * 0.5 + 0.5);
    if (q > u) {
        split->animateSplitPosition(u);
    } else if (q >= 1) {
        split->animateSplitPosition(0);
    }
}

void MVZQViewController::viewMoveDown() {
    if (isLogoOn()) return;
    MVSplitView* split = horizontalSplitToStep();
    const int q = split->positionOfDividerAtIndex(0);
    const int u = static_cast<int>(middleView_->height() * 0.5 + 0.5);
    // From 0 up to the half stop it goes to the half; from the half or below it goes to the full
    // height, measured from the middle view rather than the split itself.
    if (q >= 0 && q < u) {
        split->animateSplitPosition(u);
    } else if (q >= u) {
        split->animateSplitPosition(middleView_->height());
    }
}
