/*
 * Lays out the video pane. initSubviews builds the tool bar and the film stack for the laps set
 * beforehand, layoutChildren places them at every resize, and removeSubviews tears them down. The
 * selected laps must be set before initSubviews.
 */
#include "views/MVVideoView.h"

#include "views/MVLapVideo.h"
#include "views/MVVideoFilmStackView.h"
#include "views/MVVideoToolBarView.h"

#include "widgets/MVHelperColors.h"

#include "session/MVHelperKeys.h"

#include <QPaintEvent>
#include <QPainter>

MVVideoView::MVVideoView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MVVideoView"));
    // With opaque painting Qt does not clear the widget first, so paintEvent has to fill every
    // rectangle it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MVVideoView::initSubviews() {
    folded_ = !anyLapHasVideoFile(arrayOfSelectedLaps_);
    toolBarView_ = new MVVideoToolBarView(this);
    toolBarView_->setShowsNoVideo(folded_);
    // The films are made either way: the pane's controller works on them as on any.
    filmStackView_ = new MVVideoFilmStackView(arrayOfSelectedLaps_, this);
    layoutChildren();
    toolBarView_->show();
    filmStackView_->setVisible(!folded_);
    emit videoAvailabilityChanged(!folded_);
}

void MVVideoView::removeSubviews() {
    if (filmStackView_) filmStackView_->removeSubviews();
    delete filmStackView_;
    filmStackView_ = nullptr;
    delete toolBarView_;
    toolBarView_ = nullptr;
}

void MVVideoView::layoutChildren() {
    const int bar = static_cast<int>(MVHelper::ToolBarHeight());
    if (toolBarView_) toolBarView_->setGeometry(0, 0, width(), bar);
    if (filmStackView_) {
        // The stack takes what is left below the bar, clamped at zero: a pane 20 high with a bar
        // 25 high gives the stack a height of 0.
        filmStackView_->setGeometry(0, bar, width(), std::max(0, height() - bar));
        filmStackView_->layoutFilms();
    }
}

void MVVideoView::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void MVVideoView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), MVHelper::Gui::BackgoundColor());
}
