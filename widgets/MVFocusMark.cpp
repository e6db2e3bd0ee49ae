#include "widgets/MVFocusMark.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionFocusRect>

MVFocusMark* MVFocusMark::install(QWidget* target) {
    if (target == nullptr) return nullptr;
    if (auto* mark = target->findChild<MVFocusMark*>(QString(), Qt::FindDirectChildrenOnly)) {
        return mark;
    }
    return new MVFocusMark(target);
}

MVFocusMark::MVFocusMark(QWidget* target) : QWidget(target), target_(target) {
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

void MVFocusMark::drawFocusFrame(QPainter& painter, const QWidget& widget, const QRect& area) {
    QStyleOptionFocusRect option;
    option.initFrom(&widget);
    option.rect = area;
    option.backgroundColor = widget.palette().color(widget.backgroundRole());
    // The mark shows whenever the widget has the focus: a click on a lap row is where the keys
    // go from then on, as much as a Tab is.
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &widget);
    // The style's frame is faint on the dark panes: its edge is traced again in the palette's
    // highlight, lined with white inside, so that it shows on black, dark blue and light blue.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(widget.palette().color(QPalette::Highlight), 2));
    painter.drawRect(QRectF(area).adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor(Qt::white), 1));
    painter.drawRect(QRectF(area).adjusted(2.5, 2.5, -2.5, -2.5));
    painter.restore();
}

void MVFocusMark::follow() {
    if (!target_) return;
    setGeometry(target_->rect());
    const bool focused = target_->hasFocus();
    setVisible(focused);
    if (focused) raise();
}

bool MVFocusMark::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Resize:
            case QEvent::ChildAdded:
                follow();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MVFocusMark::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter painter(this);
    drawFocusFrame(painter, *target_, rect().adjusted(1, 1, -1, -1));
}
