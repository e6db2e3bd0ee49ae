#include "widgets/MVButton.h"

#include "widgets/MVFocusMark.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
// A disabled button shows its own image faded: the generated disabled look of a white image is a
// light grey that reads as bright as (on a dark bar, brighter than) the enabled image.
constexpr double kDisabledOpacity = 0.3;
}  // namespace

MVButton::MVButton(QWidget* parent) : QAbstractButton(parent) {
    // Reached with Tab, pressed with Space; a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

void MVButton::setImage(const QIcon& image) {
    image_ = image;
    updateGeometry();
    update();
}

QSize MVButton::sizeHint() const {
    if (image_.isNull()) return QSize(16, 16);
    const QList<QSize> sizes = image_.availableSizes();
    return sizes.isEmpty() ? QSize(16, 16) : sizes.first();
}

void MVButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            event->ignore();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (isEnabled()) click();
            return;
        default:
            QAbstractButton::keyPressEvent(event);
    }
}

void MVButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        event->ignore();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void MVButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull()) return;
    if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
    image_.paint(&painter, rect(), Qt::AlignCenter, QIcon::Normal);
    if (hasFocus()) {
        painter.setOpacity(1.0);
        MVFocusMark::drawFocusFrame(painter, *this, rect().adjusted(1, 1, -1, -1));
    }
}
