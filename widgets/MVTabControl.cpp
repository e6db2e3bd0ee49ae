/*
 * Adds a close button to each tab of the segmented control and turns a click on one into a signal
 * and a notification. segmentsChanged keeps one button per tab, tags each with its position and
 * places it at the right end of its tab; textRect narrows the label area so the label ends before
 * the button; buttonClicked reads the tag back as the tab index.
 */
#include "widgets/MVTabControl.h"

#include "widgets/MVButton.h"
#include "widgets/MVHelperColors.h"

#include "session/MVNotifications.h"

#include "platform/NotificationCenter.h"

#include <QPainter>
#include <QPixmap>

namespace {

// Our own close glyph: a light grey cross.
QIcon closeIcon() {
    // Drawn at twice the button side, 20 by 20 pixels, so the cross runs from 4 to 16 on each
    // axis.
    QPixmap pixmap(MVTabControl::kCloseButtonSide * 2, MVTabControl::kCloseButtonSide * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(MVHelper::Gui::BrightColorOnBackground());
    pen.setWidthF(3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double a = 4;
    const double b = pixmap.width() - 4;
    painter.drawLine(QPointF(a, a), QPointF(b, b));
    painter.drawLine(QPointF(a, b), QPointF(b, a));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

MVTabControl::MVTabControl(QWidget* parent) : MVSegmentedControl(parent) {
    // Ctrl+Tab and Ctrl+Shift+Tab switch the tabs from anywhere in the window (see MVLapsView);
    // Tab passes them by.
    setFocusPolicy(Qt::NoFocus);
}

QRectF MVTabControl::textRect(const QRectF& segment) const {
    return QRectF(segment.x() + 5, segment.y(), std::max(0.0, segment.width() - 20),
                  segment.height());
}

// Buttons are removed and added only at the end of the list, so every remaining button's tag still
// equals its tab's position.
void MVTabControl::segmentsChanged() {
    while (closeButtons_.size() > segmentCount()) delete closeButtons_.takeLast();
    while (closeButtons_.size() < segmentCount()) {
        auto* button = new MVButton(this);
        button->setTag(static_cast<int>(closeButtons_.size()));
        button->setImage(closeIcon());
        button->setToolTip(QStringLiteral("Delete current session"));
        connect(button, &MVButton::clicked, this, [this, button] { buttonClicked(button); });
        button->show();
        closeButtons_.append(button);
    }
    for (int i = 0; i < closeButtons_.size(); ++i) {
        const QRectF box = segmentRect(i);
        // The button sits 12 px in from the tab's right edge, 10 wide, centred up and down. With
        // textRect, the label of a tab at x = 0 and 100 wide spans 5 to 85, which leaves 3 px
        // before the button at 88 to 98.
        closeButtons_[i]->setGeometry(static_cast<int>(box.right()) - 12,
                                      (height() - kCloseButtonSide) / 2, kCloseButtonSide,
                                      kCloseButtonSide);
    }
}

void MVTabControl::buttonClicked(MVButton* sender) {
    // The tag is read at click time, so the index is the tab's position after any earlier
    // additions or removals.
    const int index = sender->tag();
    emit closeClicked(index);
    platform::NotificationCenter::defaultCenter().post(MVSessionCloseButtonClicked, nullptr,
                                                       {{"index", index}});
}
