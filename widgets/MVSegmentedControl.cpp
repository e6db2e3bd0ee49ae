/*
 * A row of equally wide segments that the widget paints itself, with at most one selected (-1 for
 * none). A click picks the segment under the pointer. With the focus, Left and Right move a focus
 * frame between the segments, and Return or Enter chooses the segment under the frame. Both the
 * click and the keys go through chooseSegment, which selects and then emits segmentClicked.
 * Hit-testing and painting both use widthForSegment, so they agree. segmentsChanged follows every
 * change to the count, the fixed width or the size.
 */
#include "widgets/MVSegmentedControl.h"

#include "widgets/MVFocusMark.h"
#include "widgets/MVHelperColors.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Focus comes only by Tab, so a click selects a segment without taking the keyboard focus.
MVSegmentedControl::MVSegmentedControl(QWidget* parent) : QWidget(parent) {
    setFont(MVHelper::BigTextFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

// Labels are trimmed from the end or padded with empty ones. A selection still in range is kept.
// With segment 2 selected, a count of 2 clears it to -1 and signals the change. A negative count
// counts as 0.
void MVSegmentedControl::setSegmentCount(int count) {
    count = std::max(0, count);
    while (labels_.size() > count) labels_.removeLast();
    while (labels_.size() < count) labels_.append(QString());
    if (selected_ >= count) {
        selected_ = -1;
        emit selectedSegmentChanged(selected_);
    }
    updateGeometry();
    segmentsChanged();
    update();
}

void MVSegmentedControl::setLabel(const QString& label, int segment) {
    if (segment < 0 || segment >= segmentCount()) return;
    labels_[segment] = label;
    update();
}

// Any index out of range becomes -1. With 3 segments, 5 clears the selection. An unchanged value
// emits nothing.
void MVSegmentedControl::setSelectedSegment(int segment) {
    if (segment < -1 || segment >= segmentCount()) segment = -1;
    if (segment == selected_) return;
    selected_ = segment;
    update();
    emit selectedSegmentChanged(selected_);
}

// The argument is ignored because every segment has the same width. A 300 px wide control with 3
// segments gives 100 each. With no segments, the width is 0.
double MVSegmentedControl::widthForSegment(int) const {
    if (fixedWidth_ > 0) return fixedWidth_;
    return segmentCount() > 0 ? static_cast<double>(width()) / segmentCount() : 0;
}

void MVSegmentedControl::setSegmentWidth(double width) {
    fixedWidth_ = std::max(0.0, width);
    updateGeometry();
    segmentsChanged();
    update();
}

// With w = 100, x = 250 floors to segment 2. x = 300 with 3 segments gives 3, which is out of
// range, so -1. A zero width or a negative x also gives -1.
int MVSegmentedControl::segmentAt(double x) const {
    const double w = widthForSegment(0);
    if (w <= 0 || x < 0) return -1;
    const int segment = static_cast<int>(std::floor(x / w));
    return segment < segmentCount() ? segment : -1;
}

QRectF MVSegmentedControl::segmentRect(int segment) const {
    const double w = widthForSegment(segment);
    return QRectF(w * segment, 0, w, height());
}

// The label is shortened in the middle to fit the text area of its own segment; a negative width
// counts as 0.
QString MVSegmentedControl::displayedLabel(int segment) const {
    const QRectF box = textRect(segmentRect(segment));
    return QFontMetricsF(font()).elidedText(labelForSegment(segment), Qt::ElideMiddle,
                                            std::max(0.0, box.width()));
}

// With no fixed width, each segment asks for 100 px, and an empty control still asks for one
// segment's width.
QSize MVSegmentedControl::sizeHint() const {
    const int height = static_cast<int>(MVHelper::ToolBarHeight());
    if (fixedWidth_ > 0) return QSize(static_cast<int>(fixedWidth_ * segmentCount()), height);
    return QSize(100 * std::max(1, segmentCount()), height);
}

void MVSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < segmentCount(); ++i) {
        const QRectF box = segmentRect(i);
        const bool selected = i == selected_;
        QColor fill = selected ? MVHelper::Gui::LightBlueColor() : MVHelper::Gui::BackgoundColor();
        // At half alpha, whatever lies beneath shows through the fill of a disabled control.
        if (!isEnabled()) fill.setAlphaF(0.5f);
        painter.fillRect(box, fill);
        // Dark blue reads on the light blue at 4.9:1 (white only at 3.2:1).
        painter.setPen(selected ? MVHelper::Gui::DarkBlueColor()
                                : MVHelper::Gui::BrightColorOnBackground());
        painter.drawText(textRect(box), Qt::AlignCenter | Qt::TextSingleLine, displayedLabel(i));
    }
    const int focused = focusedSegment();
    // The range check skips the frame when the key position lies past the last segment.
    if (focused >= 0 && focused < segmentCount()) {
        MVFocusMark::drawFocusFrame(painter, *this,
                                    segmentRect(focused).toAlignedRect().adjusted(1, 1, -1, -1));
    }
}

// An index out of range, such as a click past the last segment, does nothing. A click on the
// segment already selected still emits segmentClicked, though selectedSegmentChanged does not
// fire.
void MVSegmentedControl::chooseSegment(int segment) {
    if (segment < 0 || segment >= segmentCount()) return;
    setSelectedSegment(segment);
    emit segmentClicked(segment);
}

void MVSegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    chooseSegment(segmentAt(event->position().x()));
}

void MVSegmentedControl::keyPressEvent(QKeyEvent* event) {
    // Keys held with modifiers go to the base class; keypad arrows and keypad Enter still count
    // here.
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int step = event->key() == Qt::Key_Right ? 1 : -1;
            // The position stops at either end instead of wrapping. With 3 segments at position 2,
            // Right stays at 2.
            focused_ = std::clamp(focused_ + step, 0, std::max(0, segmentCount() - 1));
            update();
            return;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            chooseSegment(focused_);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void MVSegmentedControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keys start from the segment chosen now.
    focused_ = std::max(0, selected_);
    update();
}

void MVSegmentedControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// The fills fade when the control is disabled, so a change in enabled state repaints it.
void MVSegmentedControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

// Without a fixed width, each segment's width follows the widget's width.
void MVSegmentedControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    segmentsChanged();
}
