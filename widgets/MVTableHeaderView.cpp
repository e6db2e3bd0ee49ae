#include "widgets/MVTableHeaderView.h"

#include "widgets/MVTableHeaderCell.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

MVTableHeaderView::MVTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
}

void MVTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid() || model() == nullptr) return;
    const QVariant title = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole);
    std::optional<QString> text;
    if (title.isValid()) text = title.toString();
    MVTableHeaderCell::draw(*painter, rect, text);
    if (text && isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
        drawSortIndicator(*painter, rect, MVTableHeaderCell::lookForTitle(*text).text);
    }
}

// The style's own arrow, where the style puts it in a section, in the colour of the title so
// that it reads on the section's fill.
void MVTableHeaderView::drawSortIndicator(QPainter& painter, const QRect& rect,
                                          const QColor& colour) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    // Qt's convention: an ascending order shows the arrow that points down.
    option.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                      : QStyleOptionHeader::SortUp;
    option.palette.setColor(QPalette::WindowText, colour);
    option.palette.setColor(QPalette::ButtonText, colour);
    option.palette.setColor(QPalette::Text, colour);
    option.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
    painter.save();
    style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &painter, this);
    painter.restore();
}
