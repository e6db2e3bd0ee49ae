/*
 * Lays a dark look over QTableView and adds to it its own grid, a frame round the current row, key
 * choice of a row, evenly shared column widths, fixed left columns and deferred scrolling to a
 * row. The fixed columns are a second MVTableView, a child of this one with owner_ pointing back,
 * sharing the model and selection model and laid over the left edge. Its scroll bar is tied to
 * this one's, and its wheel, scroll requests and focus are passed back here. Resizing refits the
 * shared widths first, then lays out the fixed table, then applies any scroll still pending.
 */
#include "widgets/MVTableView.h"

#include "widgets/MVHelperColors.h"
#include "widgets/MVTableHeaderView.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

MVTableView::MVTableView(QWidget* parent)
    : QTableView(parent), gridColor_(MVHelper::Gui::DarkGrayColor()) {
    // The header is replaced before it is configured, so horizontalHeader() below already returns
    // the coloured one.
    setHorizontalHeader(new MVTableHeaderView(this));
    verticalHeader()->hide();
    const int rowHeight = static_cast<int>(MVHelper::TableCellHeight());
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    horizontalHeader()->setFixedHeight(static_cast<int>(MVHelper::SectorBarHeight()));
    setFont(MVHelper::BigTextFont());
    // The style's own grid would run past the last row; drawGrid draws it instead.
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(QFrame::NoFrame);

    QPalette p = palette();
    p.setColor(QPalette::Base, MVHelper::Gui::BackgoundColor());
    p.setColor(QPalette::Window, MVHelper::Gui::BackgoundColor());
    p.setColor(QPalette::Text, MVHelper::Gui::BrightColorOnBackground());
    p.setColor(QPalette::Highlight, MVHelper::Gui::LightBlueColor());
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    setPalette(p);
}

void MVTableView::setGridColor(const QColor& color) {
    gridColor_ = color;
    viewport()->update();
}

void MVTableView::paintEvent(QPaintEvent* event) {
    // The grid and the row frame are painted after the cells so they lie on top of them.
    QTableView::paintEvent(event);
    drawGrid(event->rect());
    drawCurrentRow();
}

void MVTableView::drawCurrentRow() {
    // The fixed columns' table takes no keys of its own: its focus proxy, the table it lies
    // over, has them.
    const MVTableView* keys = owner_ ? owner_ : this;
    const QModelIndex current = keys->currentIndex();
    if (!keys->hasFocus() || !current.isValid() || isRowHidden(current.row())) return;
    const int top = rowViewportPosition(current.row());
    const int height = rowHeight(current.row());
    // A row entirely above or below the viewport draws nothing.
    if (top + height < 0 || top > viewport()->height()) return;
    const int left = 0;
    int right = viewport()->width();
    const QAbstractItemModel* m = model();
    // The right end is the right edge of the last visible column, so the frame stops where the
    // columns stop. In the fixed table, that is its last fixed column.
    for (int c = m->columnCount(rootIndex()) - 1; c >= 0; --c) {
        if (isColumnHidden(c)) continue;
        right = std::min(right, columnViewportPosition(c) + columnWidth(c));
        break;
    }
    QPainter painter(viewport());
    QPen pen(palette().color(QPalette::Highlight), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The 2 px pen is centred on each line. A row at top 40 and 24 high gets lines at 41 and 63,
    // both inside the row.
    const int y0 = top + 1;
    const int y1 = top + height - 1;
    painter.drawLine(left, y0, right, y0);
    painter.drawLine(left, y1, right, y1);
    // The left edge belongs to the leftmost table, the right one to the table under the fixed
    // columns' one.
    if (owner_ != nullptr || frozen_ == nullptr) painter.drawLine(left + 1, y0, left + 1, y1);
    if (owner_ == nullptr) painter.drawLine(right - 1, y0, right - 1, y1);
}

// The row frame spans both tables, so a change of focus or current row repaints every part of it.
void MVTableView::updateViewports() {
    viewport()->update();
    if (frozen_) frozen_->viewport()->update();
    if (owner_) owner_->viewport()->update();
}

void MVTableView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Only unmodified keys count, and only with a current cell. They are accepted here, so
    // QTableView never handles them.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        emit rowChosenByKey(currentIndex().row());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void MVTableView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    updateViewports();
}

void MVTableView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    updateViewports();
}

void MVTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    updateViewports();
}

void MVTableView::drawGrid(const QRect& clip) {
    const QAbstractItemModel* m = model();
    if (m == nullptr) return;
    // Trailing hidden rows are skipped, so the grid ends at the last visible row.
    const int rows = m->rowCount(rootIndex());
    const int columns = m->columnCount(rootIndex());
    int lastRow = rows - 1;
    while (lastRow >= 0 && isRowHidden(lastRow)) --lastRow;
    if (lastRow < 0 || columns == 0) return;

    // Only the area of the rows: from the top down to the bottom of the last row.
    const int bottom = rowViewportPosition(lastRow) + rowHeight(lastRow);
    const QRect area = clip & QRect(0, 0, viewport()->width(), bottom);
    if (area.isEmpty()) return;

    QPainter painter(viewport());
    painter.setClipRect(area);
    painter.setPen(gridColor_);
    int right = 0;
    for (int c = 0; c < columns; ++c) {
        if (isColumnHidden(c)) continue;
        // Each vertical line is the last pixel column of a visible column: widths 50 at x 0, 50
        // and 100 give lines at 49, 99 and 149. The horizontal lines then stop at 149.
        const int x = columnViewportPosition(c) + columnWidth(c) - 1;
        painter.drawLine(x, 0, x, bottom - 1);
        right = std::max(right, x);
    }
    for (int r = 0; r <= lastRow; ++r) {
        if (isRowHidden(r)) continue;
        const int y = rowViewportPosition(r) + rowHeight(r) - 1;
        painter.drawLine(0, y, right, y);
    }
}

void MVTableView::setUniformColumns(int firstColumn, int minimumWidth) {
    uniformFrom_ = firstColumn;
    uniformMinimum_ = minimumWidth;
    for (int column = firstColumn; model() && column < model()->columnCount(); ++column) {
        // Interactive mode lets resizeSection set the widths. This loop reaches only the columns
        // the model has when it is called.
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
    }
    fitUniformColumns();
}

void MVTableView::fitUniformColumns() {
    if (uniformFrom_ < 0 || !model()) return;
    const int count = model()->columnCount() - uniformFrom_;
    if (count <= 0) return;
    int left = viewport()->width();
    for (int column = 0; column < uniformFrom_; ++column) {
        left -= horizontalHeader()->sectionSize(column);
    }
    // A 600-wide viewport with first columns of 100 and 100 leaves 400. Four shared columns then
    // get 100 each, or 120 each if that is the minimum, totalling 680 and scrolling. A negative
    // share falls back to the minimum.
    const int each = std::max(uniformMinimum_, left / count);
    for (int column = uniformFrom_; column < model()->columnCount(); ++column) {
        horizontalHeader()->resizeSection(column, each);
    }
}

void MVTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Widths are fitted before the fixed table is laid out, because its width is the sum of the
    // fixed columns' widths.
    fitUniformColumns();
    layOutFrozenView();
    applyPendingScroll();
}

void MVTableView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    applyPendingScroll();
}

void MVTableView::updateGeometries() {
    QTableView::updateGeometries();
    // The header and scroll bars may have moved, so the fixed table follows them.
    layOutFrozenView();
}

// ---- Fixed columns -----------------------------------------------------------------------------

void MVTableView::setFrozenColumns(int count) {
    // The old fixed table goes first, and with it every connection that uses it as context. A
    // second call therefore starts afresh.
    delete frozen_;
    frozen_ = nullptr;
    frozenCount_ = std::max(0, count);
    if (frozenCount_ == 0 || model() == nullptr) return;

    frozen_ = new MVTableView(this);
    frozen_->owner_ = this;
    frozen_->setObjectName(QStringLiteral("frozenColumns"));
    // Sharing the selection model makes a selection in either table show in both.
    frozen_->setModel(model());
    frozen_->setSelectionModel(selectionModel());
    frozen_->setSelectionMode(selectionMode());
    frozen_->setEditTriggers(editTriggers());
    // A click on the fixed columns gives this table the focus, if it takes focus on a click.
    frozen_->setFocusPolicy((focusPolicy() & Qt::ClickFocus) != 0 ? Qt::ClickFocus : Qt::NoFocus);
    // The focus proxy passes focus given to the fixed table on to this one.
    frozen_->setFocusProxy(this);
    frozen_->setPalette(palette());
    frozen_->setFont(font());
    frozen_->setGridColor(gridColor_);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(verticalScrollMode());
    QHeaderView* header = frozen_->horizontalHeader();
    header->setVisible(!horizontalHeader()->isHidden());
    header->setSectionsClickable(horizontalHeader()->sectionsClickable());
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(horizontalHeader()->minimumSectionSize());
    for (int column = 0; column < frozenCount_; ++column) {
        if (QAbstractItemDelegate* delegate = itemDelegateForColumn(column)) {
            frozen_->setItemDelegateForColumn(column, delegate);
        }
        // Fixed widths in the fixed header: its widths come only from this table's header, through
        // the sectionResized connection below.
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    hideUnfrozenColumns();

    connect(frozen_, &QAbstractItemView::clicked, this, &QAbstractItemView::clicked);
    connect(header, &QHeaderView::sectionClicked, horizontalHeader(), &QHeaderView::sectionClicked);
    connect(horizontalHeader(), &QHeaderView::sectionResized, frozen_,
            [this](int logical, int, int size) {
                // Resizing a shared column leaves the fixed table alone. A fixed column's new
                // width is copied over, and the fixed table is laid out again, since its width
                // changed.
                if (logical >= frozenCount_) return;
                frozen_->setColumnWidth(logical, size);
                layOutFrozenView();
            });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this,
            &MVTableView::keepFrozenColumnsInPlace, Qt::UniqueConnection);
    // One scroll position up and down, this table's: the fixed columns' table never scrolls on
    // its own account. It does not follow the current row (this table does, and Qt leaves the
    // rows where they are when the focus comes in by Tab), what asks it to show a row or turns
    // the wheel over it scrolls this table, and its scroll bar holds this table's value: a change
    // from anywhere else is put back at once.
    frozen_->setAutoScroll(false);
    // Setting the same value again emits nothing, so hooking this to the fixed scroll bar's own
    // valueChanged puts foreign changes back without looping. rangeChanged is hooked too, because
    // a new range may clamp the value.
    const auto mirror = [this] {
        if (frozen_ == nullptr) return;
        frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, frozen_, mirror);
    connect(frozen_->verticalScrollBar(), &QScrollBar::valueChanged, frozen_, mirror);
    connect(frozen_->verticalScrollBar(), &QScrollBar::rangeChanged, frozen_, mirror);
    // Wheel events over the fixed table are caught in eventFilter.
    frozen_->viewport()->installEventFilter(this);
    // After a reset or new columns, the columns past the fixed ones are hidden again in the fixed
    // table.
    connect(model(), &QAbstractItemModel::modelReset, frozen_, [this] { hideUnfrozenColumns(); });
    connect(model(), &QAbstractItemModel::columnsInserted, frozen_,
            [this] { hideUnfrozenColumns(); });

    // The fixed table is stacked above the viewport so it is drawn over the scrolled columns.
    viewport()->stackUnder(frozen_);
    frozen_->show();
    layOutFrozenView();
}

bool MVTableView::eventFilter(QObject* watched, QEvent* event) {
    if (frozen_ != nullptr && watched == frozen_->viewport() && event->type() == QEvent::Wheel) {
        // The wheel is handed to this table's viewport, which scrolls it. Returning true keeps the
        // fixed table from scrolling on its own.
        QCoreApplication::sendEvent(viewport(), event);
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void MVTableView::hideUnfrozenColumns() {
    if (frozen_ == nullptr || model() == nullptr) return;
    for (int column = 0; column < model()->columnCount(rootIndex()); ++column) {
        frozen_->setColumnHidden(column, column >= frozenCount_);
        // Each fixed column takes this table's width.
        if (column < frozenCount_) frozen_->setColumnWidth(column, columnWidth(column));
    }
}

void MVTableView::layOutFrozenView() {
    if (frozen_ == nullptr) return;
    int width = 0;
    for (int column = 0; column < frozenCount_; ++column) width += columnWidth(column);
    const int header = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    // With fixed columns of 80 and 60, the fixed table is 140 wide, or the viewport's width if
    // that is less. Its height adds the header, so its own header covers this one's over those
    // columns.
    frozen_->setGeometry(frameWidth(), frameWidth(), std::min(width, viewport()->width()),
                         viewport()->height() + header);
    // A new geometry can change the fixed table's scroll value, so it is set back to this one's.
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void MVTableView::keepFrozenColumnsInPlace(int logical, int oldVisual, int newVisual) {
    // moveSection below emits sectionMoved again, and this flag stops that re-entry from moving
    // the section back a second time.
    if (movingBack_) return;
    // Only moves that touch the fixed area are undone. With 2 fixed columns, moving logical 5 to
    // visual 1 goes back, and so does moving logical 0 anywhere. Moving logical 5 from visual 4 to
    // visual 3 stays.
    if (logical >= frozenCount_ && newVisual >= frozenCount_) return;
    movingBack_ = true;
    horizontalHeader()->moveSection(newVisual, oldVisual);
    movingBack_ = false;
}

// ---- Scrolling to a row ------------------------------------------------------------------------

void MVTableView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // The fixed columns' table scrolls with the table it lies over, never by itself.
    if (owner_ != nullptr) {
        // The fixed table has no scroll position of its own, so the request scrolls the owner,
        // which the fixed table then mirrors.
        owner_->scrollTo(index, hint);
        return;
    }
    // A cell of a fixed column is always in sight sideways: only the rows scroll.
    if (frozen_ != nullptr && index.isValid() && index.column() < frozenCount_) {
        scrollUpOrDownTo(index, hint);
        return;
    }
    QTableView::scrollTo(index, hint);
}

void MVTableView::scrollUpOrDownTo(const QModelIndex& index, ScrollHint hint) {
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    // The sideways value is put back after QTableView::scrollTo, which may have scrolled both
    // ways.
    horizontalScrollBar()->setValue(sideways);
}

void MVTableView::scrollToRow(int row) {
    pendingRow_ = row;
    // Before the view is visible, only the row is stored; resizeEvent or showEvent applies it.
    if (isVisible()) applyPendingScroll();
}

void MVTableView::applyPendingScroll() {
    // Without a model or a viewport height, the row stays pending for a later attempt.
    if (pendingRow_ < 0 || model() == nullptr || viewport()->height() <= 0) return;
    if (pendingRow_ < model()->rowCount(rootIndex())) {
        // A row past the end scrolls nothing, but it still clears the request once the view is
        // visible.
        scrollUpOrDownTo(model()->index(pendingRow_, 0, rootIndex()), EnsureVisible);
    }
    // Kept until the view is on screen: sizes before that are not the ones the user sees.
    if (isVisible()) pendingRow_ = -1;
}
