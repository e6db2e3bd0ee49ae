// The keyboard's way through the main window: Tab and Shift+Tab go round the tool-button bar, the
// lap table, the track map, the video pane and the chart (while no session is open: the tool-button
// bar and the recent files of the start screen), in that order, and within each pane from top to
// bottom and left to right, whatever order the panes' widgets were made in.
#include "app/MVLapsView.h"
#include "app/MVMenuView.h"
#include "app/MVZQViewController.h"

#include <QApplication>

#include <algorithm>

namespace {

bool takesTab(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.isVisible() &&
           widget.isEnabled() && widget.focusProxy() == nullptr;
}

// The widgets of `pane` that Tab stops at, as they lie on screen.
std::vector<QWidget*> stopsIn(QWidget* pane) {
    std::vector<QWidget*> stops;
    if (pane == nullptr || !pane->isVisible()) return stops;
    for (QWidget* widget : pane->findChildren<QWidget*>()) {
        if (takesTab(*widget)) stops.push_back(widget);
    }
    std::stable_sort(stops.begin(), stops.end(), [pane](const QWidget* a, const QWidget* b) {
        const QPoint pa = a->mapTo(pane, QPoint(0, 0));
        const QPoint pb = b->mapTo(pane, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return stops;
}

}  // namespace

std::vector<QWidget*> MVZQViewController::tabOrder() const {
    std::vector<QWidget*> order = stopsIn(menuView_);
    // The logo covers the panes while no session is open: its recent files come next.
    if (isLogoOn()) {
        const std::vector<QWidget*> recents = stopsIn(companyView_);
        order.insert(order.end(), recents.begin(), recents.end());
        return order;
    }
    for (QWidget* pane : {static_cast<QWidget*>(lapsView_), trackView_, videoView_, chartView_}) {
        const std::vector<QWidget*> stops = stopsIn(pane);
        order.insert(order.end(), stops.begin(), stops.end());
    }
    return order;
}

bool MVZQViewController::focusNextPrevChild(bool next) {
    const std::vector<QWidget*> order = tabOrder();
    if (order.empty()) return QWidget::focusNextPrevChild(next);
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    const auto at = std::find(order.begin(), order.end(), QApplication::focusWidget());
    std::ptrdiff_t i = next ? 0 : n - 1;
    if (at != order.end()) i = ((at - order.begin()) + (next ? 1 : n - 1)) % n;
    order[static_cast<std::size_t>(i)]->setFocus(next ? Qt::TabFocusReason
                                                      : Qt::BacktabFocusReason);
    return true;
}
