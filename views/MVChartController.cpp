/*
 * Runs the chart pane: it subscribes to the shared synchronization object and the notification
 * center at construction, then builds the chart view inside a pane it is given. On each rebuild it
 * makes fresh per-plot cursor controllers, a sector strip controller and a thumbnail strip
 * controller, and hands each the x extent (xMax, xShift, xMove), the reference lap and the last
 * published visible range. Data arrives through the locked setters and is read back through the
 * getters whenever a view is built or updated. Cursor and shift notifications update fields and
 * the tool bar labels, and width changes re-apply the visible range after a delay. Menu cursor
 * moves go to the first plot controller, and zoom steps rescale the published range.
 */
#include "views/MVChartController.h"

#include "views/MVChartPlotStackView.h"
#include "views/MVChartPlotView.h"
#include "views/MVChartSectorView.h"
#include "views/MVChartToolBarView.h"
#include "views/MVChartView.h"
#include "views/MVLapVideo.h"
#include "views/MVPlotController.h"
#include "views/MVPopOverInfoViewController.h"
#include "views/MVSectorController.h"
#include "views/MVThumbnailController.h"

#include "widgets/MVButton.h"
#include "widgets/MVTextField.h"

#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"
#include "session/ZORFileLog.h"

#include <QObject>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

MVChartController::MVChartController(MVChartShared shared) : shared_(shared) {
    setUp();
}

MVChartController::~MVChartController() {
    // The pending align is cancelled first because its callback calls back into this object.
    // channelChooser_ is a QPointer, so it is null once the chooser has closed and deleted itself,
    // and deleting it then does nothing.
    alignTimer_.cancel();
    observers_.clear();
    plotControllers_.clear();
    sectorController_.reset();
    thumbnailController_.reset();
    delete channelChooser_;
}

void MVChartController::setUp() {
    MVSynchronization& sync = *shared_.sync;
    // Sync time, position index and graph x selection all move the same cursor value, taken from
    // the second argument, so one handler serves all three.
    const auto cursor = [this](double, double v) {
        graphXSelection_ = v;
        updateLabels();
    };
    observers_.push_back(sync.observeSyncTime(cursor));
    observers_.push_back(sync.observeSyncIndexOfPosition(cursor));
    observers_.push_back(sync.observeGraphXSelection(cursor));
    observers_.push_back(sync.observeSyncShift([this](double, double v) {
        // A shift equal to the current one is ignored. Otherwise the move becomes minus half the
        // shift: a shift of 4 gives a move of -2.
        if (v == xShift()) return;
        setXShift(v);
        setXMove(-v / 2);
        updateLabels();
    }));
    observers_.push_back(sync.observeGraphCurrentRange(
        [this](const std::optional<MVPlotRange>&, const std::optional<MVPlotRange>& r) {
            // Only stored here; the range is handed to the controllers made on the next rebuild
            // and to those made in resetPlotController.
            graphCurrentRange_ = r;
        }));
    // A burst of width changes aligns the plots once, half a second after the last one.
    observers_.push_back(shared_.center->addObserver(
        MVNotificationBoundsDidChanged, nullptr, [this](const platform::Notification&) {
            // Before initSubviews has built anything there is nothing to align.
            if (!chartView_ || !chartView_->hasSubviews()) return;
            alignTimer_.cancel();
            // The delay is given in seconds as a double and converted to the platform duration;
            // alignChart then runs on the main queue.
            alignTimer_.start(std::chrono::duration_cast<platform::Duration>(
                                  std::chrono::duration<double>(MVHelper::FunctionDelayTime())),
                              false, platform::mainQueue(), [this] { alignChart(); });
        }));
    // The strip is filled half a second after it opened and emptied when it closes.
    observers_.push_back(shared_.center->addObserver(
        MVNotificationThumbnailShowed, nullptr, [this](const platform::Notification&) {
            // Notifications that arrive before a rebuild, or after removeSubviews, have no strip
            // controller and are ignored.
            if (!thumbnailController_) return;
            thumbnailController_->updateShift(xShift(), xMove(), xMax());
            thumbnailController_->scheduleGenerateArrayOfThumbnailInfos();
        }));
    observers_.push_back(shared_.center->addObserver(
        MVNotificationThumbnailHided, nullptr, [this](const platform::Notification&) {
            if (!thumbnailController_) return;
            thumbnailController_->cancelGenerateArrayOfThumbnailInfos();
            thumbnailController_->removeThumbnailViews();
        }));
}

void MVChartController::setChartView(QWidget* pane) {
    if (!pane) return;
    // The pane's existing layout is reused, else a vertical one is made; zero margins let the
    // chart fill the pane.
    auto* layout = pane->layout() ? pane->layout() : new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    chartView_ = new MVChartView(shared_, pane);
    layout->addWidget(chartView_);
}

MVSharedPlotSeries MVChartController::plotData() const {
    MVSharedPlotSeries data = dataForPlots_.get();
    // An empty series stands in when setDataForPlots got nullopt, so the views never receive a
    // null pointer.
    return data ? data : std::make_shared<const MVPlotSeries>();
}

void MVChartController::initSubviews() {
    if (!chartView_) return;
    // The order matters: old controllers are dropped and the align cancelled, the view gets all
    // its data before it builds its children, and only then are the tool bar and strip controllers
    // attached to those new children. Labels come last because toolBarView_ is only set in
    // setToolBarView.
    removeSubviews();
    chartView_->setArrayOfSelectedKeys(arrayOfSelectedKeys());
    chartView_->setArrayOfSelectedLaps(arrayOfSelectedLaps());
    chartView_->setDataForPlots(plotData());
    chartView_->setXMax(xMax());
    chartView_->setXMove(xMove());
    chartView_->setXShift(xShift());
    chartView_->setReferenceLap(referenceLap());
    chartView_->initSubviewsWithHideThumbnail(thumbnailClosed());
    chartView_->layOut();
    setToolBarView(chartView_->toolBarView());
    sectorController_ = std::make_unique<MVSectorController>(shared_);
    sectorController_->setSectorView(chartView_->sectorView());
    sectorController_->updateShift(xShift(), xMove(), xMax());
    // The range is only forwarded once one has been published.
    if (graphCurrentRange_) sectorController_->updateGraphLocation(*graphCurrentRange_, xMax());
    makeThumbnailController();
    resetPlotController();
    updateLabels();
}

// Made, like the sector strip's, on every rebuild, on the new strip and reference lap.
void MVChartController::makeThumbnailController() {
    thumbnailController_ = std::make_unique<MVThumbnailController>(shared_);
    thumbnailController_->setThumbnailView(chartView_->thumbnailView());
    thumbnailController_->setLap(referenceLap());
    thumbnailController_->updateShift(xShift(), xMove(), xMax());
    if (graphCurrentRange_) {
        thumbnailController_->updateGraphLocation(*graphCurrentRange_, xMax());
    }
    // Thumbnails are generated only while the strip has height, that is, while it is shown.
    if (chartView_->thumbnailHeight() > 0.0) {
        thumbnailController_->scheduleGenerateArrayOfThumbnailInfos();
    }
}

void MVChartController::setToolBarView(MVChartToolBarView* toolBar) {
    toolBarView_ = toolBar;
    if (!toolBar) return;
    // The tool bar is the connection context, so these connections end with it, and each rebuild
    // connects the new tool bar's buttons.
    QObject::connect(toolBar->defaultButton(), &MVButton::clicked, toolBar,
                     [this] { defaultButtonPressed(); });
    QObject::connect(toolBar->editButton(), &MVButton::clicked, toolBar,
                     [this] { editButtonPressed(); });
    // A fresh tool bar is built with the strip, so a strip that should be closed is hidden here.
    if (thumbnailClosed() && chartView_) chartView_->hideOrShowThumbnailView(false);
}

void MVChartController::defaultButtonPressed() {
    if (sectorController_) sectorController_->resetToFull();
    ZORFileLog::writeToTextFile("CharController Default button");
}

void MVChartController::editButtonPressed() {
    ZORFileLog::writeToTextFile("CharController edit button");
    if (!chartView_ || !toolBarView_) return;
    // Only one chooser is open at a time: the previous one is deleted before a new one opens.
    delete channelChooser_;
    auto* chooser = new MVPopOverInfoViewController(*shared_.global, chartView_);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setChartView(chartView_);
    chooser->setArrayOfHeaders(arrayOfAllKeys());
    chooser->setArrayOfSelectedKeys(arrayOfSelectedKeys());
    chooser->awakeFromNib();
    channelChooser_ = chooser;
    chooser->showRelativeTo(toolBarView_->editButton());
}

void MVChartController::updateSubviewsBySelectedKeys() {
    if (!chartView_ || !chartView_->plotStackView()) return;
    // Each old controller was given one of the old plot views, so all are dropped before the stack
    // rebuilds its views; resetPlotController then makes new ones for the new views.
    plotControllers_.clear();
    chartView_->plotStackView()->updatePlotStackViewWithArrayOfGLDPropertyKeys(
        arrayOfSelectedKeys(), plotData());
    resetPlotController();
}

void MVChartController::updateSubviewsBySelectedLaps() {
    if (!chartView_ || !chartView_->plotStackView()) return;
    // The new extent is handed on before the stack rebuilds, so the new curves are laid out on the
    // new reference lap's length.
    handOnXExtent();
    chartView_->plotStackView()->updatePlotStackViewWithArrayOfSelectedLaps(arrayOfSelectedLaps(),
                                                                            plotData());
    if (sectorController_) sectorController_->updateSectorViewWithLap(referenceLap());
    if (thumbnailController_) {
        thumbnailController_->setLap(referenceLap());
        if (chartView_->thumbnailHeight() > 0.0) {
            thumbnailController_->scheduleGenerateArrayOfThumbnailInfos();
        }
    }
    // Laps with video open the strip the user left open; laps without close it.
    const bool open = !thumbnailClosed();
    // A height above zero means the strip is shown; the strip is toggled only when that differs
    // from the wanted state.
    if (open != (chartView_->thumbnailHeight() > 0.0)) chartView_->hideOrShowThumbnailView(open);
}

bool MVChartController::thumbnailClosed() const {
    return shared_.options->isThumbnailClosed() || !anyLapHasVideoFile(arrayOfSelectedLaps());
}

// Other laps may bring a reference lap of another length: the chart area, the plots (at their
// refresh that follows), their cursor controllers, the sector strip and the thumbnail strip all
// take the new x extent, so the whole reference lap stays reachable and nothing is clamped to
// the old one.
void MVChartController::handOnXExtent() {
    chartView_->setXMax(xMax());
    chartView_->setXShift(xShift());
    chartView_->setXMove(xMove());
    chartView_->setReferenceLap(referenceLap());
    if (MVChartPlotStackView* stack = chartView_->plotStackView()) {
        stack->setXExtent(xMax(), xShift(), xMove());
    }
    for (const std::unique_ptr<MVPlotController>& controller : plotControllers_) {
        // Each plot controller re-applies its own current range against the new xMax.
        controller->updateSubviewsWithGraphCurrentRange(controller->graphCurrentRange(), xMax());
    }
    if (sectorController_) sectorController_->updateShift(xShift(), xMove(), xMax());
    if (thumbnailController_) thumbnailController_->updateShift(xShift(), xMove(), xMax());
    updateLabels();
}

void MVChartController::updateSubviewsByChangeUnit() {
    if (!chartView_ || !chartView_->plotStackView()) return;
    chartView_->plotStackView()->updatePlotStackViewWithDataForPlots(plotData());
}

// The strip controller goes with its strip.
void MVChartController::removeSubviews() {
    // Cancelled so that a pending align cannot run between the teardown and the rebuild.
    alignTimer_.cancel();
    plotControllers_.clear();
    sectorController_.reset();
    thumbnailController_.reset();
    if (chartView_) chartView_->removeSubviews();
}

void MVChartController::scaleGraphToFitScreen() {
    if (chartView_ && chartView_->plotStackView()) chartView_->plotStackView()->scaleToFit();
}

void MVChartController::resetPlotController() {
    plotControllers_.clear();
    const std::size_t keys = arrayOfSelectedKeys().size();
    if (keys == 0 || !chartView_ || !chartView_->plotStackView()) return;
    const std::vector<MVChartPlotView*>& plots = chartView_->plotStackView()->arrayOfPlotViews();
    // One controller per plot view, up to the smaller of the key and view counts: 3 keys and 2
    // views give 2 controllers.
    for (std::size_t i = 0; i < keys && i < plots.size(); ++i) {
        auto controller = std::make_unique<MVPlotController>(shared_);
        // Extent and range are given before the view is attached.
        controller->updateShift(xShift(), xMove(), xMax());
        if (graphCurrentRange_) {
            controller->updateSubviewsWithGraphCurrentRange(graphCurrentRange_, xMax());
        }
        controller->setPlotView(plots[i]);
        plotControllers_.push_back(std::move(controller));
    }
}

void MVChartController::moveLeft() {
    // With no keys selected there are no controllers, and the move does nothing.
    if (!plotControllers_.empty()) plotControllers_.front()->moveLeft();
}
void MVChartController::moveLeftSlightly() {
    if (!plotControllers_.empty()) plotControllers_.front()->moveLeftSlightly();
}
void MVChartController::moveRight() {
    if (!plotControllers_.empty()) plotControllers_.front()->moveRight();
}
void MVChartController::moveRightSlightly() {
    if (!plotControllers_.empty()) plotControllers_.front()->moveRightSlightly();
}

void MVChartController::zoomBy(double factor) {
    const std::optional<MVPlotRange> range = shared_.sync->graphCurrentRange();
    // The `>` test also rejects a NaN length. The location is kept and only the length is scaled:
    // location 10 with length 40 and factor 1.02 becomes length 40.8.
    if (!range || !(range->length > 0.0)) return;
    shared_.sync->setGraphCurrentRange(MVPlotRange{range->location, range->length * factor});
}

void MVChartController::moveUp() {
    zoomBy(1.02);
}

void MVChartController::moveDown() {
    zoomBy(0.98);
}

void MVChartController::alignChart() {
    // A factor of 1 publishes the same range again, so every listener applies it once more.
    zoomBy(1.0);
}

void MVChartController::showOrHideThumbnailFromButtonClick(bool) {
    // Flips the stored user choice.
    const bool closed = !shared_.options->isThumbnailClosed();
    shared_.options->setIsThumbnailClosed(closed);
    // The shown state still depends on videos, so toggling the strip open shows nothing while no
    // selected lap has a video.
    if (chartView_) chartView_->hideOrShowThumbnailView(!thumbnailClosed());
}

void MVChartController::updateLabels() {
    if (!toolBarView_) return;
    // The option's mode is read as an axis mode; any other mode leaves the labels unchanged.
    switch (MVXAxisMode{shared_.options->mode()}) {
        case MVXAxisMode::Time:
            toolBarView_->currentTimeTextField()->setText(
                QString::asprintf("Current Time: %3.2fs", graphXSelection_));
            toolBarView_->maxTimeTextField()->setText(QString::asprintf("Total: %3.2fs", xMax()));
            break;
        case MVXAxisMode::Position: {
            // The position axis counts the reference lap's samples: the place where it took its
            // n-th sample.
            const double position = std::isfinite(graphXSelection_) ? graphXSelection_ : 0.0;
            // Non-finite values show as 0. The current position is truncated while the total is
            // rounded: 150.9 shows as "sample 150" and as "Total: 151 samples".
            const double total = std::isfinite(xMax()) ? xMax() : 0.0;
            toolBarView_->currentTimeTextField()->setText(QString::asprintf(
                "Current Position: sample %lld", static_cast<long long>(position)));
            toolBarView_->maxTimeTextField()->setText(
                QString::asprintf("Total: %lld samples", std::llround(total)));
            break;
        }
        default:
            break;
    }
}
