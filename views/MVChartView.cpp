/*
 * Stacks a tool bar, a thumbnail strip, a sector strip and a scrolling plot stack from top to
 * bottom in one widget, and animates the thumbnail strip's height open and closed.
 * initSubviewsWithHideThumbnail creates the four subviews, and each init does nothing if its view
 * already exists. layOut recomputes every geometry from the current width, height and
 * thumbnailHeight_; it runs on resize, on each animation step and whenever the plot stack reports
 * rebuilt plots. Width changes and the end of each thumbnail toggle are posted through the shared
 * notification center.
 */
#include "views/MVChartView.h"

#include "views/MVChartPlotStackView.h"
#include "views/MVChartSectorView.h"
#include "views/MVChartToolBarView.h"

#include "widgets/MVContainer.h"
#include "widgets/MVFocusMark.h"
#include "widgets/MVHelperColors.h"

#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

MVChartView::MVChartView(MVChartShared shared, QWidget* parent)
    : QWidget(parent), shared_(shared), thumbnailHeight_(MVHelper::VideoHeight()) {
    // Recorded so resizeEvent posts the bounds notification only when the width changes, not on
    // height-only resizes.
    oldWidth_ = width();
    MVHelper::addColorLayerWithColor(MVHelper::Gui::BackgoundColor(), this);
    plotScrollArea_ = new QScrollArea(this);
    plotScrollArea_->setObjectName(QStringLiteral("plotScrollArea"));
    plotScrollArea_->setFrameShape(QFrame::NoFrame);
    // layOut sizes the plot stack itself, so the stack can be taller than the viewport and scroll.
    plotScrollArea_->setWidgetResizable(false);
    plotScrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plotScrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MVHelper::addColorLayerWithColor(MVHelper::Gui::BackgoundColor(), plotScrollArea_->viewport());
    // The plots take the keys on a click or with Tab: Up and Down scroll them.
    plotScrollArea_->setFocusPolicy(Qt::StrongFocus);
    MVFocusMark::install(plotScrollArea_);
}

MVChartView::~MVChartView() {
    if (animation_) animation_->stop();
}

void MVChartView::initSubviewsWithHideThumbnail(bool hidden) {
    initToolBarView();
    initThumbnailView();
    initSectorView();
    initChartPlotStackView();
    // Set after all subviews exist so the single layOut below places them together; hidden gives a
    // zero-height strip, not a missing one.
    thumbnailHeight_ = hidden ? 0.0 : MVHelper::VideoHeight();
    layOut();
}

void MVChartView::initToolBarView() {
    if (toolBarView_) return;
    toolBarView_ = new MVChartToolBarView(this);
    toolBarView_->show();
}

void MVChartView::initThumbnailView() {
    if (thumbnailView_) return;
    thumbnailView_ =
        new MVChartThumbnailView(platform::UserDefaults::standard(), std::nullopt, this);
    thumbnailView_->show();
}

void MVChartView::initSectorView() {
    if (sectorView_) return;
    sectorView_ = new MVChartSectorView(this);
    sectorView_->initSectorViewWithLap(referenceLap_);
    sectorView_->show();
}

void MVChartView::initChartPlotStackView() {
    if (plotStackView_) return;
    plotStackView_ = new MVChartPlotStackView(shared_);
    plotScrollArea_->setWidget(plotStackView_);
    // Rebuilt plots can need a different minimum height, so the layout is redone, which can add or
    // drop the scroll bar.
    connect(plotStackView_, &MVChartPlotStackView::plotsRebuilt, this, [this] { layOut(); });
    layOut();  // the plots take their width before their first range is set
    plotStackView_->initPlotStackViewWithArrayOfSelectedLaps(laps_, keys_, data_, xMax_, xShift_,
                                                             xMove_);
    plotStackView_->show();
}

void MVChartView::removeSubviews() {
    if (animation_) animation_->stop();
    delete toolBarView_;
    delete thumbnailView_;
    delete sectorView_;
    delete plotStackView_;
}

void MVChartView::layOut() {
    const int w = width();
    const int toolBar = static_cast<int>(MVHelper::ToolBarHeight());
    // Rounds the animated height to the nearest pixel, e.g. 67.6 gives 68.
    const int thumbnail = static_cast<int>(thumbnailHeight_ + 0.5);
    const int sector = static_cast<int>(MVHelper::SectorBarHeight());
    // Height left for the plots, never negative; e.g. height 600, tool bar 40, thumbnail 200 and
    // sector bar 30 leave 330.
    const int room = std::max(0, height() - toolBar - thumbnail - sector);
    const int needed = plotStackView_ ? plotStackView_->minimumStackHeight() : 0;
    // E.g. needed 450 against room 330: the bar is shown and the stack is 450 tall inside a
    // 330-tall scroll area.
    const bool scrolls = needed > room;
    plotScrollArea_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                        : Qt::ScrollBarAlwaysOff);
    // The strips over the plots end where the plots do, beside the scroll bar.
    const int bar = scrolls ? plotScrollArea_->verticalScrollBar()->sizeHint().width() : 0;
    const int content = std::max(0, w - bar);
    int y = 0;
    // Only the tool bar keeps the full width; the strips below it are narrowed to match the plots.
    if (toolBarView_) toolBarView_->setGeometry(0, y, w, toolBar);
    y += toolBar;
    if (thumbnailView_) thumbnailView_->setGeometry(0, y, content, thumbnail);
    y += thumbnail;
    if (sectorView_) sectorView_->setGeometry(0, y, content, sector);
    y += sector;
    plotScrollArea_->setGeometry(0, y, w, room);
    // The stack is at least as tall as the visible room, so a short stack still fills the
    // viewport.
    if (plotStackView_) plotStackView_->resize(content, std::max(room, needed));
}

void MVChartView::resizeEvent(QResizeEvent*) {
    layOut();
    if (width() != oldWidth_) {
        // Posted after layOut, so observers see the new geometry.
        shared_.center->post(MVNotificationBoundsDidChanged, this);
        oldWidth_ = width();
    }
}

// Opens the slot when asked to show and not already open; closes it in every other case.
void MVChartView::hideOrShowThumbnailView(bool show) {
    // A strip caught part-way through an animation is not at full height, so showing it counts as
    // opening and it heads back to full height.
    const bool open = show && thumbnailHeight_ != MVHelper::VideoHeight();
    const double target = open ? MVHelper::VideoHeight() : 0.0;
    // A toggle during an animation starts from the current partial height, so the strip reverses
    // from where it is.
    if (animation_) animation_->stop();
    // With no duration, the strip jumps to the target but still posts the same notification as an
    // animated toggle.
    if (animationDuration_ <= 0) {
        thumbnailHeight_ = target;
        layOut();
        finishThumbnailAnimation(open);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation_ = animation;
    animation->setDuration(animationDuration_);
    animation->setStartValue(thumbnailHeight_);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        thumbnailHeight_ = v.toDouble();
        layOut();
    });
    // Once the animation ends, sets the target height exactly, lays out and posts whether the
    // strip is now shown.
    connect(animation, &QVariantAnimation::finished, this, [this, open, target] {
        thumbnailHeight_ = target;
        layOut();
        finishThumbnailAnimation(open);
    });
    // DeleteWhenStopped frees each animation once it stops, so repeated toggles do not pile up
    // animation objects.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MVChartView::finishThumbnailAnimation(bool shown) {
    shared_.center->post(shown ? MVNotificationThumbnailShowed : MVNotificationThumbnailHided);
}
