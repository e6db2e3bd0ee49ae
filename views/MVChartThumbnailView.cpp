/*
 * Shows a horizontally scrolling strip of video thumbnails that follows the chart's visible range.
 * updateContentViewWithGraphRange stores the thumbnail infos, sizes the document so that the
 * strip's width stands for the visible range, and starts fetching. Each scroll of the strip,
 * whether by program or otherwise, publishes scrollMoveOffset_ and restarts a delay timer. When
 * the timer fires, the generator is asked for the slots in the window, and each frame it delivers
 * to frameArrived becomes a label at its slot's place. The wheel does not scroll the strip itself:
 * it only publishes scrollRequest_, and removeThumbnails stops frames from being accepted until
 * fetching starts again.
 */
#include "views/MVChartThumbnailView.h"

#include "widgets/MVHelperColors.h"

#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

MVChartThumbnailView::MVChartThumbnailView(const platform::UserDefaults& defaults,
                                           std::optional<std::filesystem::path> folder,
                                           QWidget* parent)
    : QScrollArea(parent), defaults_(defaults), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("thumbnailView"));
    setFrameShape(QFrame::NoFrame);
    // Both scroll bars are off, so only the code moves the strip, through setValue on the
    // horizontal scroll bar.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document is not resizable with the view, so its width stays whatever
    // documentWidthForGraphRange sets.
    setWidgetResizable(false);
    // The strip follows the chart's range; it has no keys of its own.
    setFocusPolicy(Qt::NoFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    viewport()->setPalette(black);
    viewport()->setAutoFillBackground(true);
    scrollContentView_ = new QWidget;
    scrollContentView_->resize(0, 0);
    scrollContentView_->setPalette(black);
    scrollContentView_->setAutoFillBackground(true);
    setWidget(scrollContentView_);
    noVideoLabel_ = new QLabel(QString::fromLatin1(kNoVideoText), this);
    noVideoLabel_->setAlignment(Qt::AlignCenter);
    noVideoLabel_->setFont(MVHelper::BigTextFont());
    QPalette text = noVideoLabel_->palette();
    text.setColor(QPalette::WindowText, MVHelper::Gui::BrightColorOnBackground());
    noVideoLabel_->setPalette(text);
    noVideoLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    noVideoLabel_->hide();
    // valueChanged also fires for scrolls set by program, so every move of the strip passes
    // through boundsDidChange.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { boundsDidChange(); });
}

MVChartThumbnailView::~MVChartThumbnailView() {
    // The timer is cancelled and the observer token dropped first, so that no delayed generation
    // or arriving frame calls back into a view being destroyed.
    generationTimer_.cancel();
    generatorToken_.reset();
}

double MVChartThumbnailView::documentWidthForGraphRange(const MVPlotRange& range,
                                                        double max) const {
    // The length is reduced to float precision before it is compared with max. For example, max
    // 100, length 25 and a strip 400 wide give a document 1600 wide, while a length equal to max
    // gives the strip's own width.
    const auto length = static_cast<double>(static_cast<float>(range.length));
    const double strip = width();
    if (length != max && length > 0.0 && max > 0.0 && std::isfinite(max / length)) {
        return max / length * strip;
    }
    return strip;
}

void MVChartThumbnailView::updateContentViewWithGraphRange(const MVPlotRange& range, double max,
                                                           std::vector<MVThumbnailInfo> infos) {
    infos_ = std::move(infos);
    // The strip's width at this point is the window width that startGeneratingThumbanils uses to
    // find the visible slots.
    contentWidth_ = width();
    const double documentWidth = documentWidthForGraphRange(range, max);
    scrollContentView_->resize(static_cast<int>(std::lround(documentWidth)), height());
    startFetchThumbnails();
}

void MVChartThumbnailView::startFetchThumbnails() {
    isGenerating_ = true;
    generateThumbnails();
}

void MVChartThumbnailView::generateThumbnails() {
    // With no infos, no generator is made and nothing is scheduled, although isGenerating_ is
    // already set.
    if (infos_.empty()) return;
    // The generator and its single observer are made once and reused; later calls only hand it new
    // infos.
    if (!generator_) {
        generator_ = std::make_unique<MVThumbnailsGenerator>(defaults_, folder_);
        generatorToken_ = generator_->observeArrayOfImageAndIndex(
            [this](const auto&, const MVThumbnailImageAndIndex& frame) { frameArrived(frame); });
    }
    generator_->setInfos(infos_);
    scheduleGeneration();
}

void MVChartThumbnailView::scheduleGeneration() {
    // Cancelling before starting means that calls arriving within kGenerationDelay of each other
    // lead to a single generation.
    generationTimer_.cancel();
    generationTimer_.start(kGenerationDelay, false, platform::mainQueue(),
                           [this] { startGeneratingThumbanils(); });
}

double MVChartThumbnailView::getCurrentScrollViewWidth() const {
    return scrollContentView_ ? scrollContentView_->width() : 0.0;
}

void MVChartThumbnailView::setShowsNoVideoMessage(bool shown) {
    noVideoLabel_->setGeometry(rect());
    noVideoLabel_->setVisible(shown);
    if (shown) noVideoLabel_->raise();
}

bool MVChartThumbnailView::showsNoVideoMessage() const {
    return !noVideoLabel_->isHidden();
}

void MVChartThumbnailView::updateSubviewsWithGraphRange(const MVPlotRange& range, double max) {
    const auto length = static_cast<double>(static_cast<float>(range.length));
    if (length != max && length > 0.0) {
        // The scroll offset matches the document scale: a location of 50 with a length of 25 on a
        // strip 400 wide scrolls to 800.
        scrollThumbnailByPoint(range.location * width() / length);
    } else {
        scrollThumbnailByPoint(0.0);
    }
}

void MVChartThumbnailView::scrollThumbnailByPoint(double x) {
    if (!std::isfinite(x)) return;
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(x)));
}

void MVChartThumbnailView::removeThumbnails() {
    isGenerating_ = false;
    for (QWidget* child :
         scrollContentView_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    // Clearing shown_ lets the same slots be placed again after the next fetch.
    shown_.clear();
}

void MVChartThumbnailView::startGeneratingThumbanils() {
    const double x = std::abs(static_cast<double>(horizontalScrollBar()->value()));
    // For example, with a scroll of 500, a window 400 wide and slots 160 wide, start is 3 and end
    // is ceil(900/160) = 6, so slots 3 to 5 are asked for.
    const auto start = static_cast<std::int64_t>(std::floor(x / kSlotWidth));
    // Every slot the window shows a part of, the one cut at its right edge too.
    const auto end = static_cast<std::int64_t>(std::ceil((contentWidth_ + x) / kSlotWidth));
    currentStartIndex_ = start;
    if (start >= end || !generator_) return;
    for (const MVThumbnailInfo& info : infos_) {
        const auto slot = static_cast<std::int64_t>(info.index);
        // A single request covers the whole window, and it is made only when at least one info's
        // slot in the window is not yet on screen.
        if (slot >= start && slot < end && !shown_.count(slot)) {
            ++generationRequests_;
            generator_->startGeneratingThumnailsAtStartIndex(start, end);
            return;
        }
    }
}

// Slot k lies at k x 160 in the document, wherever the window was when the frame was asked for.
void MVChartThumbnailView::frameArrived(const MVThumbnailImageAndIndex& frame) {
    if (!isGenerating_ || infos_.empty()) return;
    const auto last = static_cast<std::int64_t>(infos_.back().index);
    // Frames are dropped if they arrive after removeThumbnails, lie past the last info's slot, or
    // belong to a slot left of the current window start.
    if (frame.index < 0 || frame.index > last || frame.index < currentStartIndex_) return;
    if (!shown_.insert(frame.index).second) return;  // already on screen
    auto* imageView = new QLabel(scrollContentView_);
    imageView->setPixmap(QPixmap::fromImage(frame.image));
    imageView->setGeometry(static_cast<int>(frame.index * kSlotWidth), 0, frame.image.width(),
                           frame.image.height());
    imageView->show();
}

void MVChartThumbnailView::boundsDidChange() {
    const double origin = horizontalScrollBar()->value();
    // Moves of less than one pixel are neither published nor used to reschedule generation.
    if (std::abs(scrollMoveOffset_.get() - origin) < 1.0) return;
    scrollMoveOffset_.set(origin);
    if (isGenerating_ && generator_) scheduleGeneration();
}

// Turning the wheel towards the user (or a swipe to the left) asks for a later moment.
void MVChartThumbnailView::wheelEvent(QWheelEvent* event) {
    event->accept();
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas, as from a trackpad, are preferred over wheel angle deltas, and the horizontal
    // part is used first when it is non-zero.
    const QPoint delta = pixels.isNull() ? event->angleDelta() : pixels;
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    if (step != 0) scrollRequest_.set(-static_cast<double>(step));
}

void MVChartThumbnailView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The document is never narrower than the strip: before the first slots arrive its width is
    // what the slot count is worked out from.
    scrollContentView_->resize(std::max(scrollContentView_->width(), width()), height());
    noVideoLabel_->setGeometry(rect());
}
