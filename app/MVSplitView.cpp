#include "app/MVSplitView.h"

#include "platform/Clock.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSplitterHandle>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace {

const QColor kDividerColor(30, 144, 255);

// A divider: one flat light blue bar, however the pointer lies over it.
class MVSplitViewHandle : public QSplitterHandle {
  public:
    using QSplitterHandle::QSplitterHandle;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kDividerColor);
    }
};

// A widget drawn as part of its parent: a scroll area's viewport, the line edit of a combo or
// spin box, a combo box's list frame, a tab bar's moving tab.
bool isPartOfItsParent(const QWidget& widget) {
    const QWidget* parent = widget.parentWidget();
    if (parent == nullptr) return false;
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent)) {
        if (area->viewport() == &widget) return true;
    }
    const bool inComboBox = qobject_cast<const QComboBox*>(parent) != nullptr;
    if (qobject_cast<const QLineEdit*>(&widget) &&
        (inComboBox || qobject_cast<const QAbstractSpinBox*>(parent))) {
        return true;
    }
    if (inComboBox && qobject_cast<const QFrame*>(&widget)) return true;
    return widget.metaObject() == &QWidget::staticMetaObject &&
           qobject_cast<const QTabBar*>(parent) != nullptr;
}

bool isInSplitView(const QWidget& widget) {
    for (const QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
        if (qobject_cast<const MVSplitView*>(w)) return true;
    }
    return false;
}

// The panes' widgets draw in the colours they set themselves over the application's, never in
// those their parents set for their own backgrounds (a pane's black, a tool bar's dark blue, a
// table's black base): scroll bars, combo boxes and buttons keep the application's outlines on
// any pane. Each widget in a split view takes that palette as it is polished, before it is first
// shown, and keeps it as its parents' palettes change.
class MVPaneLook : public QObject {
  public:
    // Once for the application (again for a later one, as in tests).
    static void install() {
        static QPointer<MVPaneLook> look;
        if (look || qApp == nullptr) return;
        look = new MVPaneLook(qApp);
        qApp->installEventFilter(look);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (isPartOfItsParent(*widget) || !isInSplitView(*widget)) return false;
        // The roles the widget set itself are in its palette's mask; the rest come from the
        // application, and every role is then the widget's own, so no parent's reaches it.
        QPalette palette = widget->palette().resolve(QApplication::palette(widget));
        palette.setResolveMask(~QPalette::ResolveMask{0});
        widget->setPalette(palette);
        return false;
    }

  private:
    using QObject::QObject;
};

}  // namespace

MVSplitView::MVSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
    MVPaneLook::install();
    setHandleWidth(kDividerThickness);
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, &MVSplitView::dividersMoved);
}

QSplitterHandle* MVSplitView::createHandle() {
    return new MVSplitViewHandle(orientation(), this);
}

void MVSplitView::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    emit resized();
}

int MVSplitView::positionOfDividerAtIndex(int index) const {
    if (index < 0) return 0;
    const QList<int> sizes = this->sizes();
    for (int i = std::min<int>(index, static_cast<int>(sizes.size()) - 1); i >= 0; --i) {
        if (sizes[i] <= 0 || !widget(i)->isVisibleTo(this)) continue;
        const QRect frame = widget(i)->geometry();
        return orientation() == Qt::Horizontal ? frame.x() + frame.width()
                                               : frame.y() + frame.height();
    }
    return 0;
}

void MVSplitView::setPositionOfDividerAtIndex(int position, int index) {
    if (index < 0 || index + 1 >= count()) return;
    QList<int> sizes = this->sizes();
    const int extent = orientation() == Qt::Horizontal ? width() : height();
    const int available =
        std::max(0, extent - handleWidth() * (static_cast<int>(sizes.size()) - 1));
    // Pane `index` ends at `position`; the panes before it keep their sizes; the one after it
    // takes what is left of the two.
    int before = 0;
    for (int i = 0; i < index; ++i) before += sizes[i] + handleWidth();
    int after = available;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        if (i != index && i != index + 1) after -= sizes[i];
    }
    const int mine = std::clamp(position - before, 0, std::max(0, after));
    sizes[index] = mine;
    sizes[index + 1] = std::max(0, after - mine);
    setSizes(sizes);
    emit dividersMoved();
}

void MVSplitView::animateSplitPosition(int position) {
    animationStart_ = splitPosition();
    animationTarget_ = position;
    animationBegan_ = platform::Clock::steadyNow();
    animation_.start(std::chrono::milliseconds(10), true, platform::mainQueue(),
                     [this] { stepAnimation(); });
}

void MVSplitView::stepAnimation() {
    if (!animationTarget_) return;
    const double elapsed =
        std::chrono::duration<double>(platform::Clock::steadyNow() - animationBegan_).count();
    const double t =
        std::clamp(elapsed / std::chrono::duration<double>(kAnimationDuration).count(), 0.0, 1.0);
    const int target = *animationTarget_;
    setPositionOfDividerAtIndex(
        static_cast<int>(std::lround(animationStart_ + (target - animationStart_) * t)), 0);
    if (t >= 1.0) {
        setPositionOfDividerAtIndex(target, 0);
        animationTarget_.reset();
        animation_.cancel();
    }
}
