#include "app/MVLapsTableToolBarView.h"

#include "widgets/MVHelperColors.h"
#include "widgets/MVTabControl.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QString>

#include <algorithm>
#include <cmath>

MVLapsTableToolBarView::MVLapsTableToolBarView(const std::vector<std::string>& gldFileNames,
                                               QWidget* parent)
    : MVDarkBlueContainer(parent) {
    initSegmentControlWithGLDFileNames(gldFileNames);
}

void MVLapsTableToolBarView::initSegmentControlWithGLDFileNames(
    const std::vector<std::string>& gldFileNames) {
    const int count = static_cast<int>(gldFileNames.size());
    tabSegmentControl_ = new MVTabControl(this);
    tabSegmentControl_->setSegmentCount(count);
    tabSegmentControl_->setSegmentWidth(kSegmentWidth);
    for (int i = 0; i < count; ++i) {
        tabSegmentControl_->setLabel(QString::fromStdString(gldFileNames[static_cast<size_t>(i)]),
                                     i);
    }
    if (count > 0) tabSegmentControl_->setSelectedSegment(count - 1);
    // Full height from the left inset; nothing holds its right edge.
    tabSegmentControl_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    fitTabs();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kTabInset, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabSegmentControl_);
    layout->addStretch(1);
}

void MVLapsTableToolBarView::fitTabs() {
    MVTabControl* tabs = tabSegmentControl_;
    const int count = tabs->segmentCount();
    if (count == 0) {
        tabs->setFixedWidth(0);
        return;
    }
    // The bar is never narrower than kSegmentWidth per tab; between that and the names' width
    // the tabs take what the bar has.
    tabs->setMinimumWidth(kSegmentWidth * count);
    // The widest name with the tab's margins: its text starts 5 in and the close button takes the
    // last 20.
    const QFontMetricsF metrics(tabs->font());
    double widest = 0;
    for (int i = 0; i < count; ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(tabs->labelForSegment(i)));
    }
    const int wanted = std::max(kSegmentWidth, static_cast<int>(std::ceil(widest)) + 25 + 2);
    const int room = std::max(0, width() - kTabInset) / count;
    const int segment = std::max(kSegmentWidth, std::min(wanted, room));
    tabs->setSegmentWidth(segment);
    tabs->setMaximumWidth(segment * count);
}

void MVLapsTableToolBarView::resizeEvent(QResizeEvent* event) {
    MVDarkBlueContainer::resizeEvent(event);
    fitTabs();
}
