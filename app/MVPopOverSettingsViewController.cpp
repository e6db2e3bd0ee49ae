/*
 * Builds the settings pop-over as a scrolling column of titled sections and labelled segmented
 * controls, and maps each click back onto the shared options object. The constructor lays out the
 * rows through addSection and addRow; addRow connects each control's segmentClicked to
 * segmentChanged. setUpValue then copies the current options into the controls. segmentChanged
 * lets applyChange write the option, and an accepted change raises configurationIsSelected, whose
 * signal the owner uses to close the pop-over. showBelow places and sizes the window against the
 * button, its window, the screen and any visible video tool bar before showing it.
 */
#include "app/MVPopOverSettingsViewController.h"

#include "views/MVVideoToolBarView.h"

#include "widgets/MVHelperColors.h"
#include "widgets/MVSegmentedControl.h"
#include "widgets/MVTextFieldForSectors.h"

#include "session/MVGLDFileManager.h"
#include "session/MVHelperKeys.h"
#include "session/MVOptionsAndSettings.h"
#include "session/ZORFileLog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kInset = 10;
constexpr int kStandardSpacing = 8;

MVOptionsAndSettings& options() {
    return MVOptionsAndSettings::sharedManager();
}

// Selects `value` when the control has such a segment; otherwise keeps its selection.
void selectIfPresent(MVSegmentedControl* control, int value) {
    // A stored value outside the control's segments leaves the current selection; for example, 2
    // on a two-segment control keeps the initial one from addRow.
    if (value >= 0 && value < control->segmentCount()) control->setSelectedSegment(value);
}

}  // namespace

MVPopOverSettingsViewController::MVPopOverSettingsViewController(MVGLDFileManager& manager,
                                                                 QWidget* window)
    : QWidget(window, Qt::Popup), manager_(manager) {
    setObjectName(QStringLiteral("MVPopOverSettingsViewController"));
    setFixedSize(kPopoverWidth, kPopoverHeight);
    MVHelper::addLightBlueLayerForViewWithView(this);

    scrollView_ = new QScrollArea(this);
    scrollView_->setFrameShape(QFrame::NoFrame);
    // Resizable, so the content widget follows the viewport's width. With horizontal scrolling
    // off, the rows scroll only vertically.
    scrollView_->setWidgetResizable(true);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from control to control; the rows scroll to the one reached.
    scrollView_->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->addWidget(scrollView_);

    // Created without a parent; setWidget below hands it to the scroll area.
    contentView_ = new QWidget;
    MVHelper::addDarkBlueLayerForViewWithView(contentView_);
    contentLayout_ = new QVBoxLayout(contentView_);
    contentLayout_->setContentsMargins(0, 0, 0, kInset);
    contentLayout_->setSpacing(0);
    scrollView_->setWidget(contentView_);
    MVHelper::addDarkBlueLayerForViewWithView(scrollView_->viewport());

    graphTitle_ = addSection(QStringLiteral("Graph"));
    xAxisSegment_ =
        addRow(QStringLiteral("X axis:"), {QStringLiteral("time"), QStringLiteral("position")}, 1);
    sessionTitle_ = addSection(QStringLiteral("Session"));
    displayModeSegment_ = addRow(QStringLiteral("Display mode:"),
                                 {QStringLiteral("laps"), QStringLiteral("whole")}, 0);
    lapOptions_ = addSection(QStringLiteral("Lap Options"));
    lapOptionsSegment_ =
        addRow(QStringLiteral("Lap Options:"),
               {QStringLiteral("Ignore short laps"), QStringLiteral("Unfinished laps")}, 0);
    unitTitle_ = addSection(QStringLiteral("Unit"));
    speedUnitSegment_ =
        addRow(QStringLiteral("Speed unit:"), {QStringLiteral("km/h"), QStringLiteral("mph")}, 0);
    distanceUnitSegment_ =
        addRow(QStringLiteral("Distance unit:"),
               {QStringLiteral("metre"), QStringLiteral("feet"), QStringLiteral("mile")}, 0);
    heightUnitSegment_ = addRow(QStringLiteral("Height unit:"),
                                {QStringLiteral("metre"), QStringLiteral("feet")}, 0);
    // The stretch keeps the rows packed at the top when the pop-over is taller than its content.
    contentLayout_->addStretch(1);

    // Runs last, once all six controls exist, because it dereferences each of them.
    setUpValue();
}

MVTextFieldForSectors* MVPopOverSettingsViewController::addSection(const QString& title) {
    // Every section but the first sits the standard spacing below the last control before it.
    if (contentLayout_->count() > 0) contentLayout_->addSpacing(kStandardSpacing);
    auto* field = new MVTextFieldForSectors(contentView_);
    field->setText(title);
    field->setBackgroundColor(MVHelper::Gui::LightBlueColor());
    field->setTextColor(Qt::white);
    contentLayout_->addWidget(field);
    return field;
}

MVSegmentedControl* MVPopOverSettingsViewController::addRow(const QString& label,
                                                            const QStringList& segments,
                                                            int initial) {
    auto* control = new MVSegmentedControl(contentView_);
    control->setSegmentCount(static_cast<int>(segments.size()));
    for (int i = 0; i < segments.size(); ++i) control->setLabel(segments[i], i);
    // The segments share the fixed control width: two segments get 130 each, three get about 86.7.
    // max avoids a division by zero for an empty list.
    control->setSegmentWidth(static_cast<double>(kControlWidth) /
                             static_cast<double>(std::max<qsizetype>(1, segments.size())));
    control->setFixedSize(kControlWidth, static_cast<int>(MVHelper::ToolBarHeight()));
    control->setSelectedSegment(initial);
    connect(control, &MVSegmentedControl::segmentClicked, this,
            [this, control] { segmentChanged(control); });

    auto* text = new QLabel(label, contentView_);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, MVHelper::Gui::BrightColorOnBackground());
    text->setPalette(palette);
    text->setFont(MVHelper::BigTextFont());

    auto* row = new QHBoxLayout;
    row->setContentsMargins(kInset, 0, kInset, 0);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    // Each row sits kInset below whatever comes before it.
    contentLayout_->addSpacing(kInset);
    contentLayout_->addLayout(row);
    return control;
}

void MVPopOverSettingsViewController::setUpValue() {
    const MVOptionsAndSettings& o = options();
    selectIfPresent(xAxisSegment_, o.mode());
    selectIfPresent(displayModeSegment_, o.displayMode());
    selectIfPresent(lapOptionsSegment_, o.lapOptionsMode());
    selectIfPresent(speedUnitSegment_, o.speedUnit());
    selectIfPresent(distanceUnitSegment_, o.distanceUnit());
    selectIfPresent(heightUnitSegment_, o.heightUnit());
    // Whole-session display has no x-axis choice and no lap options.
    const bool laps = !o.is(MVDisplayMode::WholeSession);
    xAxisSegment_->setEnabled(laps);
    lapOptionsSegment_->setEnabled(laps);
}

void MVPopOverSettingsViewController::segmentChanged(MVSegmentedControl* sender) {
    const bool known = sender == xAxisSegment_ || sender == displayModeSegment_ ||
                       sender == lapOptionsSegment_ || sender == speedUnitSegment_ ||
                       sender == distanceUnitSegment_ || sender == heightUnitSegment_;
    // For a known control, an unchanged or refused click returns without asking to close. Any
    // other sender goes straight to asking to be closed.
    if (known && !applyChange(sender, sender->selectedSegment())) return;
    setConfigurationIsSelected(true);
}

// Applies a click; false when nothing changed (the pop-over stays open).
bool MVPopOverSettingsViewController::applyChange(MVSegmentedControl* sender, int s) {
    MVOptionsAndSettings& o = options();
    // Two-choice options get 0 or 1 from the clicked index. The distance and height units pass s
    // itself, so the third distance unit reaches the options as 2.
    const int value = s != 0 ? 1 : 0;
    if (sender == xAxisSegment_) {
        // Comparing the option with the clicked index means a click on the segment already in use
        // changes nothing and keeps the pop-over open.
        if (o.mode() == s) return false;
        o.changeMode(value);
        ZORFileLog::writeToTextFile("SettingsController x axis changed");
    } else if (sender == displayModeSegment_) {
        if (o.displayMode() == s) return false;
        // Read only while no load changes the manager's lists (a load holds the changes).
        if (o.displayModeChangesHeld()) {
            // The click has already moved the control's selection, so it is put back to the stored
            // mode.
            selectIfPresent(sender, o.displayMode());
            return false;
        }
        const std::vector<MVLapsPtr>& laps = manager_.arrayOfMVLaps();
        if (laps.empty() || !laps.front() || laps.front()->data().empty()) {
            // The first session has no laps: only the whole session can be shown.
            sender->setSelectedSegment(1);
            return false;
        }
        // If the options refuse the change, the control goes back to the stored mode.
        if (!o.changeDisplayMode(value)) {
            selectIfPresent(sender, o.displayMode());
            return false;
        }
        ZORFileLog::writeToTextFile("SettingsController display mode changed");
    } else if (sender == lapOptionsSegment_) {
        if (o.lapOptionsMode() == s) return false;
        // This change alone writes no log line.
        o.changeLapOptionsMode(value);
    } else if (sender == speedUnitSegment_) {
        if (o.speedUnit() == s) return false;
        o.changeSpeedUnit(value);
        ZORFileLog::writeToTextFile("SettingsController speed unit changed");
    } else if (sender == distanceUnitSegment_) {
        if (o.distanceUnit() == s) return false;
        if (!o.changeDistanceUnit(s)) {
            selectIfPresent(sender, o.distanceUnit());
            return false;
        }
        ZORFileLog::writeToTextFile("SettingsController distance unit changed");
    } else if (sender == heightUnitSegment_) {
        if (o.heightUnit() == s) return false;
        if (!o.changeHeightUnit(s)) {
            selectIfPresent(sender, o.heightUnit());
            return false;
        }
        ZORFileLog::writeToTextFile("SettingsController height unit changed");
    }
    return true;
}

void MVPopOverSettingsViewController::setConfigurationIsSelected(bool selected) {
    configurationIsSelected_ = selected;
    // Emitted on every call, even when the flag already had this value; the menu controller closes
    // the pop-over on true.
    emit configurationIsSelectedChanged(selected);
}

void MVPopOverSettingsViewController::showBelow(QWidget* button) {
    // Starts centred under the button at its bottom edge. For example, a button centred at global
    // x 700 with a 540-wide pop-over gives x 430.
    QPoint origin = button->mapToGlobal(QPoint(button->width() / 2, button->height()));
    origin.rx() -= width() / 2;
    // Inside the button's window when it is wide enough, and always on the screen.
    const QWidget* window = button->window();
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (frame.width() >= width()) {
        // frame.right() is the window's last pixel, hence the +1. For a window spanning x 100 to
        // 899 and width 540, x is clamped into 100..360.
        origin.setX(std::clamp(origin.x(), frame.left(), frame.right() - width() + 1));
    }
    if (const QScreen* screen = button->screen()) {
        const QRect area = screen->availableGeometry();
        // The max keeps the range valid on a screen narrower than the pop-over, pinning it to the
        // screen's left edge.
        origin.setX(
            std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
    }
    // The video pane's tool bar (speed and export controls) stays in sight: a pop-over that would
    // cover it hangs from its lower edge.
    for (const MVVideoToolBarView* bar : window->findChildren<MVVideoToolBarView*>()) {
        if (!bar->isVisible()) continue;
        const QRect barFrame(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        if (barFrame.intersects(QRect(origin, QSize(width(), kPopoverHeight)))) {
            // Only y changes, and only downward, so each overlapping bar can push the pop-over
            // further down but never back up.
            origin.setY(std::max(origin.y(), barFrame.bottom() + 1));
        }
    }
    // Every row in sight, unless the screen ends first: then its rows scroll, with room kept for
    // two of them.
    int height = kPopoverHeight;
    if (const QScreen* screen = button->screen()) {
        // The room runs from the origin to the screen's last row. For example, bottom 1079 and
        // origin y 900 give 180, which is used as it is; a room of 100 is raised to
        // kLeastPopoverHeight.
        const int room = screen->availableGeometry().bottom() + 1 - origin.y();
        height = std::clamp(room, kLeastPopoverHeight, kPopoverHeight);
    }
    // Only the height of the constructor's fixed size changes; the scroll area shows the rows that
    // no longer fit.
    setFixedHeight(height);
    move(origin);
    show();
}
