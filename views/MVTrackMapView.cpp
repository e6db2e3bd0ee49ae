/*
 * A Qt widget that owns the circuit data and a viewport, and paints the map through that viewport.
 * Data setters store and repaint. Cursor, zoom, pan, lock and reset changes go to the viewport
 * first and then to applied(), which keeps the whole map's ratio at the viewport's scale and
 * schedules a repaint. Painting is cached: layersKey gathers everything the layers under the
 * markers depend on, and while it matches the stored key the kept image is reused and only the
 * markers are drawn again. Until layoutSubtreeIfNeeded sets built_, only the zoom box is painted.
 */
#include "views/MVTrackMapView.h"

#include "views/MVTrackMapLayers.h"

#include "widgets/MVHelperColors.h"

#include "session/MVGLDFileManager.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

MVTrackMapView::MVTrackMapView(MVMapPtr bestMap, MVMapPtr wholeMap,
                               std::vector<MV2DSegmentPtr> border, std::vector<MVLapPtr> laps,
                               MVGLDFileManager& manager, QWidget* parent)
    : QWidget(parent),
      bestMap_(std::move(bestMap)),
      wholeMap_(std::move(wholeMap)),
      border_(std::move(border)),
      laps_(std::move(laps)),
      manager_(manager) {
    setObjectName(QStringLiteral("trackMapView"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setCursor(Qt::ArrowCursor);
    // Without a whole map, the viewport keeps whatever map box it starts with.
    if (wholeMap_) {
        viewport_.setMapBox(wholeMap_->xMin(), wholeMap_->yMin(), wholeMap_->width(),
                            wholeMap_->height());
    }
    // The viewport calls this back to learn where the markers belong. It captures this, which
    // stays valid because the viewport is a member of the view.
    viewport_.setMarkerSource([this] { return markerTargets(); });
}

MVTrackMapView::~MVTrackMapView() = default;

// The size is set before the scale is reset, and the centre is set last, so each step works from
// the one before it. built_ is set before applied() so that the repaint it schedules draws the
// layers.
void MVTrackMapView::layoutSubtreeIfNeeded() {
    viewport_.setViewSize(width(), height());
    viewport_.resetScale();
    viewport_.setCentre(viewport_.viewCentre());
    built_ = true;
    applied();
}

void MVTrackMapView::applied() {
    if (wholeMap_) wholeMap_->setRatio(viewport_.scale());
    update();
}

MVPoint MVTrackMapView::lapPosition(const MVLap& lap) const {
    // In time mode the cursor is already seconds into the lap; in position mode the lap converts
    // it. Either way it is added to the lap's start: a lap starting at 100 s with a cursor of 12.5
    // looks up the segment at 112.5.
    const double t = isTimebased_ ? currentValue_ : lap.calculatePositionTimestamp(currentValue_);
    const MV2DSegmentPtr at = lap.calculateSegment(lap.timestampStart() + t);
    // If no segment is found, the marker target is the default MVPoint.
    return at ? at->point() : MVPoint{};
}

MVTrackMapViewport::MarkerTargets MVTrackMapView::markerTargets() const {
    MVTrackMapViewport::MarkerTargets targets;
    // The last lap is the faster and the first the slower, matching drawRoutes. A pair holding a
    // null lap leaves count at 0, so neither marker gets a target.
    if (laps_.size() == 2 && laps_.front() && laps_.back()) {
        targets.count = 2;
        targets.faster = lapPosition(*laps_.back());
        targets.slower = lapPosition(*laps_.front());
    } else if (laps_.size() == 1 && laps_.front()) {
        targets.count = 1;
        targets.faster = lapPosition(*laps_.front());
    }
    return targets;
}

void MVTrackMapView::updateTrackMapWithArrayOfSelectedLaps(std::vector<MVLapPtr> laps) {
    // The markers are not recomputed here; the viewport asks for new targets only at the next
    // cursor update.
    laps_ = std::move(laps);
    update();
}

void MVTrackMapView::updateTrackMapWithTrackBorderArray(std::vector<MV2DSegmentPtr> border) {
    border_ = std::move(border);
    update();
}

void MVTrackMapView::updatePositionWithTime(double seconds) {
    // The mode and value must be stored before updateVehicles, because the viewport's callback
    // reads them through markerTargets.
    isTimebased_ = true;
    currentValue_ = seconds;
    viewport_.updateVehicles();
    applied();
}

void MVTrackMapView::updatePositionWithPosition(double position) {
    isTimebased_ = false;
    currentValue_ = position;
    viewport_.updateVehicles();
    applied();
}

void MVTrackMapView::setSectorFlag(bool flag) {
    sectorFlag_ = flag;
    update();
}

void MVTrackMapView::setLocked(bool locked) {
    viewport_.setLocked(locked);
    applied();
}

void MVTrackMapView::resetTrack() {
    viewport_.resetTrack();
    applied();
}

void MVTrackMapView::zoomIn() {
    viewport_.zoomIn();
    resetZoomBox();
    applied();
}

void MVTrackMapView::zoomOut() {
    viewport_.zoomOut();
    resetZoomBox();
    applied();
}

QPointF MVTrackMapView::fasterVehicleCentre() const {
    const MVViewPoint p = viewport_.toScreen(viewport_.fasterMarker());
    return {p.x, p.y};
}

QPointF MVTrackMapView::slowerVehicleCentre() const {
    const MVViewPoint p = viewport_.toScreen(viewport_.slowerMarker());
    return {p.x, p.y};
}

bool MVTrackMapView::isFasterVehicleShown() const {
    // The faster marker needs placed markers and at least one lap; the slower marker needs two
    // laps.
    return viewport_.markersPlaced() && !laps_.empty();
}

bool MVTrackMapView::isSlowerVehicleShown() const {
    return viewport_.markersPlaced() && laps_.size() >= 2;
}

MVTrackMapView::LayersKey MVTrackMapView::layersKey() const {
    LayersKey key;
    key.size = size();
    // The device pixel ratio is part of the key, so moving to a screen with another ratio redraws
    // the layers at its resolution.
    key.ratio = devicePixelRatioF();
    // Two projected points fix the map's scale and offset.
    key.origin = viewport_.project(MVPoint{0.0, 0.0});
    // Together these two points catch any zoom or pan. A pan moves origin, and a zoom changes the
    // distance between origin and unit.
    key.unit = viewport_.project(MVPoint{1.0, 1.0});
    key.sectorFlag = sectorFlag_;
    key.bestMap = bestMap_.get();
    // The vectors compare element by element, which for shared pointers means by address.
    // Replacing the laps or the border with different objects therefore counts as a change.
    key.border = border_;
    key.laps = laps_;
    if (const MVTrackInfoPtr& track = manager_.trackInfo()) {
        key.track = track.get();
        key.gate = track->sfLocations().get();
        key.gate2 = track->sfLocations2().get();
    }
    return key;
}

void MVTrackMapView::renderLayers(LayersKey key) {
    const qreal ratio = key.ratio;
    // Each side is at least 1 so the image never has zero size. For example, 300×200 at ratio 2
    // gives a 600×400 image, which is reallocated only when that pixel size changes.
    const QSize pixels(std::max(1, width()), std::max(1, height()));
    if (layers_.size() != pixels * ratio) {
        layers_ = QImage(pixels * ratio, QImage::Format_ARGB32_Premultiplied);
    }
    layers_.setDevicePixelRatio(ratio);
    // The image is cleared to transparent, so the zoom box painted beneath it shows through
    // everywhere except on the lines.
    layers_.fill(Qt::transparent);
    QPainter painter(&layers_);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = viewport_.side();
    // Sectors are hidden in route mode. Line widths follow the viewport side: a side of 400 gives
    // sector strokes of 12 and flags 60 across.
    if (!sectorFlag_) {
        MVTrackMapLayers::drawSectors(painter, viewport_, bestMap_.get(), 0.03 * side);
    }
    MVTrackMapLayers::drawBorder(painter, viewport_, border_);
    MVTrackMapLayers::drawFlags(painter, viewport_, manager_.trackInfo().get(), manager_,
                                0.15 * side);
    MVTrackMapLayers::drawRoutes(painter, viewport_, laps_);
    // The key is stored only after drawing, so the next paint with an equal key skips
    // renderLayers.
    layersKey_ = std::move(key);
    ++layerRenders_;
}

void MVTrackMapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The zoom box is painted first and before the built_ check, so a drag shows even before
    // layout.
    if (!zoomBox_.isEmpty()) painter.fillRect(zoomBox_, QColor(255, 255, 255, 128));
    if (!built_) return;
    LayersKey key = layersKey();
    // The layers are redrawn when there is no stored key yet or anything in the key differs.
    if (!layersKey_ || !(*layersKey_ == key)) renderLayers(std::move(key));
    painter.drawImage(QPointF(0, 0), layers_);
    if (isFasterVehicleShown()) {
        MVTrackMapLayers::drawMarker(painter, fasterVehicleCentre(), MVHelper::Gui::FasterColor());
    }
    if (isSlowerVehicleShown()) {
        MVTrackMapLayers::drawMarker(painter, slowerVehicleCentre(), MVHelper::Gui::SlowerColor());
    }
}

void MVTrackMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setCursor(Qt::PointingHandCursor);
        // Both corners start at the press point, so a release without a move finds an empty box
        // and only clears it.
        startPointZoomBox_ = event->position().toPoint();
        endPointZoomBox_ = startPointZoomBox_;
    } else if (event->button() == Qt::RightButton) {
        setCursor(Qt::ClosedHandCursor);
        lastRightDrag_ = event->position().toPoint();
    }
}

void MVTrackMapView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton) {
        endPointZoomBox_ = at;
        // The rectangle is normalised for any drag direction. A start of (100, 80) with the mouse
        // at (60, 120) gives x 60, y 80, width 40 and height 40.
        zoomBox_ = QRect(
            std::min(startPointZoomBox_.x(), at.x()), std::min(startPointZoomBox_.y(), at.y()),
            std::abs(at.x() - startPointZoomBox_.x()), std::abs(at.y() - startPointZoomBox_.y()));
        update();
    } else if (event->buttons() & Qt::RightButton) {
        const QPoint delta = at - lastRightDrag_;
        // The last point is updated even while locked, so unlocking during a drag does not make
        // the map jump by the locked distance.
        lastRightDrag_ = at;
        if (viewport_.locked()) return;
        // The map follows the mouse: screen y grows downwards, the map's y upwards.
        viewport_.applyOffset({double(delta.x()), double(-delta.y())});
        applied();
    }
}

void MVTrackMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        setCursor(Qt::OpenHandCursor);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setCursor(Qt::OpenHandCursor);
    // A click, or a drag along only one axis, leaves zero width or height; that just clears the
    // box.
    if (zoomBox_.width() <= 0 || zoomBox_.height() <= 0) {
        resetZoomBox();
        return;
    }
    // Only a drag ending right of and below its start zooms; any other direction returns to the
    // whole circuit.
    const bool rightAndDown = endPointZoomBox_.x() > startPointZoomBox_.x() &&
                              endPointZoomBox_.y() > startPointZoomBox_.y();
    if (rightAndDown) {
        zoomToDraggedBox();
    } else {
        viewport_.resetTrack();
    }
    resetZoomBox();
    applied();
}

void MVTrackMapView::zoomToDraggedBox() {
    // The viewport's y runs upwards, so the box's bottom edge is flipped. In a view 400 high, a
    // box at y 50 with height 100 has its bottom at 150 and passes 250.
    const double bottom = zoomBox_.y() + zoomBox_.height();
    viewport_.zoomToBox(zoomBox_.x(), viewport_.viewHeight() - bottom, zoomBox_.width(),
                        zoomBox_.height());
}

void MVTrackMapView::resetZoomBox() {
    zoomBox_ = QRect();
    startPointZoomBox_ = endPointZoomBox_ = QPoint();
    update();
}

void MVTrackMapView::wheelEvent(QWheelEvent* event) {
    event->accept();
    switch (event->phase()) {
        // A classic wheel has no phase. It zooms even while locked, taking its direction from
        // angleDelta and falling back to pixelDelta when the angle is 0.
        case Qt::NoScrollPhase:
            if (event->angleDelta().y() > 0 ||
                (event->angleDelta().y() == 0 && event->pixelDelta().y() > 0)) {
                zoomIn();
            } else {
                zoomOut();
            }
            return;
        // Momentum events after the fingers lift are ignored, so panning stops with the gesture.
        case Qt::ScrollMomentum:
            return;
        default:
            break;
    }
    if (viewport_.locked()) return;
    if (event->phase() == Qt::ScrollBegin) {
        setCursor(Qt::ClosedHandCursor);
    } else if (event->phase() == Qt::ScrollUpdate) {
        const QPoint d =
            event->pixelDelta().isNull() ? event->angleDelta() / 8 : event->pixelDelta();
        // y is negated for the same reason as in the right drag.
        viewport_.applyOffset({double(d.x()), double(-d.y())});
        applied();
    } else if (event->phase() == Qt::ScrollEnd) {
        setCursor(Qt::OpenHandCursor);
    }
}

bool MVTrackMapView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Only the sign of the pinch counts; each event is one zoom step, and returning true
            // keeps it from reaching QWidget.
            if (gesture->value() > 0) {
                zoomIn();
            } else {
                zoomOut();
            }
            return true;
        }
    }
    return QWidget::event(event);
}

void MVTrackMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!built_) return;
    // A side of zero or less means the previous size left nothing drawn, so the whole circuit is
    // shown right away.
    const bool wasEmpty = viewport_.side() <= 0;
    viewport_.setViewSize(width(), height());
    if (wasEmpty) {
        // The first real size: the whole circuit at once, nothing to wait for.
        resetTrack();
        return;
    }
    // Cancelling before each start restarts the wait, so the reset runs only 500 ms after the last
    // of a series of resizes.
    resetAfterResize_.cancel();
    resetAfterResize_.start(std::chrono::milliseconds(500), false, platform::mainQueue(),
                            [this] { resetTrack(); });
}
