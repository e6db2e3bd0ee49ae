/*
 * A widget for placing start and finish gates by clicking on the whole-session map. Every paint,
 * click and label layout builds a fresh viewport from the current size and whole map, so this view
 * has no zoom or pan of its own. A click is unprojected to metres, matched to an index along the
 * route, turned into a gate by MVStartFinish and stored in the track record. setTrackInfo then
 * recomputes the flag points and the lap count and emits trackInfoChanged. The gate width from
 * settings sets both the sector stroke width and the rounding used for the lap count.
 */
#include "views/MVTrackWizardView.h"

#include "views/MVTrackMapLayers.h"

#include "widgets/MVHelperColors.h"
#include "widgets/MVTextField.h"

#include "session/MVGLDFileManager.h"
#include "session/MVHelperGeometry.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVStartFinish.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineF>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Messages go to this category, which shows info and above by default, so the qCDebug traces below
// appear only when debug output is enabled for it.
Q_LOGGING_CATEGORY(wizardLog, "gridlark.trackwizard", QtInfoMsg)

std::optional<MVPoint> pointOfGate(const MVPreviousNextLocationPtr& gate,
                                   const MVGLDFileManager& manager) {
    // Returns nothing for a null gate or for a location that gives no segment on the manager's
    // base location.
    if (!gate) return std::nullopt;
    const MV2DSegmentPtr at =
        MVStartFinish::segmentFromLocation(gate->nextLocation().get(), manager.baseLocation());
    if (!at) return std::nullopt;
    return at->point();
}

// The whole-file lap of the first loaded file; null when there is none.
const MVLap* firstWholeFileLap(const MVGLDFileManager& manager) {
    const auto& whole = manager.arrayOfWholeFileMVLaps();
    // Returns null when there are no whole-file laps, when the first entry is null, or when it
    // holds no laps; otherwise it returns lap 0 of the first entry.
    if (whole.empty() || !whole.front() || whole.front()->count() == 0) return nullptr;
    return whole.front()->lapAtIndex(0).get();
}

}  // namespace

MVTrackWizardView::MVTrackWizardView(MVGLDFileManager& manager, QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      gateWidth_(static_cast<double>(MVOptionsAndSettings::sharedManager().gateWidth())) {
    setObjectName(QStringLiteral("trackWizardView"));
    informationLabel();
}

void MVTrackWizardView::informationLabel() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    // The stretch above the rows pushes them to the bottom, and each row's own stretch pushes its
    // label to the right.
    column->addStretch(1);
    for (const char* text :
         {"Left Click to set Start/Finish", "Shift + Left Click to set Finish (Optional)"}) {
        auto* label = new MVTextField(this);
        label->setText(QString::fromUtf8(text));
        // The sheet's only instructions: dark blue on the light blue chip (white there reads at
        // about 3:1), in the regular weight.
        label->setTextColor(MVHelper::Gui::DarkBlueColor());
        QFont font = MVHelper::SmallTextFont();
        font.setWeight(QFont::Normal);
        label->setFont(font);
        label->setContentsMargins(4, 2, 4, 2);
        MVHelper::addColorLayerWithColor(MVHelper::Gui::LightBlueColor(), label);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        row->addWidget(label);
        column->addLayout(row);
    }
}

void MVTrackWizardView::setWholeMap(MVMapPtr map) {
    wholeMap_ = std::move(map);
    update();
}

void MVTrackWizardView::setBestMap(MVMapPtr map) {
    bestMap_ = std::move(map);
    update();
}

void MVTrackWizardView::setTrackBorderArray(std::vector<MV2DSegmentPtr> border) {
    border_ = std::move(border);
    update();
}

void MVTrackWizardView::setGateWidth(double metres) {
    // The comparison is exact, so setting the same width again triggers no recount.
    const bool changed = metres != gateWidth_;
    gateWidth_ = metres;
    // The count follows the width, so that the user sees what a width does before Yes.
    if (changed && trackInfo_) countLaps();
    update();
}

void MVTrackWizardView::countLaps() {
    // A null record gives null gates, and the count still runs with them.
    const MVPreviousNextLocationPtr start = trackInfo_ ? trackInfo_->sfLocations() : nullptr;
    const MVPreviousNextLocationPtr finish = trackInfo_ ? trackInfo_->sfLocations2() : nullptr;
    lapDetected_ = MVStartFinish::quickCheckLapsNumber(
        start.get(), finish.get(), manager_.recordAt(0), std::llround(gateWidth_));
    labelString_ = QStringLiteral("%1 Laps detected").arg(lapDetected_);
    // Without a gate the message stands at the plane's origin (the session's first fix).
    labelSegment_ = flagSegment2_ ? flagSegment2_ : flagSegment_.value_or(MVPoint{});
}

std::optional<MVPoint> MVTrackWizardView::labelPoint() const {
    // Empty text means no label point, so labelRect returns nothing and paint draws no text.
    return labelString_.isEmpty() ? std::nullopt : labelSegment_;
}

std::optional<MVPoint> MVTrackWizardView::flagPoint() const {
    return flagSegment_;
}

std::optional<MVPoint> MVTrackWizardView::flagPoint2() const {
    return flagSegment2_;
}

void MVTrackWizardView::setTrackInfo(MVTrackInfoPtr record) {
    // The old points are cleared first, so a record without gates leaves no stale flags.
    flagSegment_.reset();
    flagSegment2_.reset();
    labelSegment_.reset();
    labelString_.clear();
    trackInfo_ = std::move(record);
    const MVPreviousNextLocationPtr start = trackInfo_ ? trackInfo_->sfLocations() : nullptr;
    const MVPreviousNextLocationPtr finish = trackInfo_ ? trackInfo_->sfLocations2() : nullptr;
    flagSegment_ = pointOfGate(start, manager_);
    // The finish point is looked up only for a finish gate that is present.
    if (finish) flagSegment2_ = pointOfGate(finish, manager_);
    countLaps();
    update();
    // The signal is sent even when the same record is passed again, which the shift-click path
    // relies on after changing the record in place.
    emit trackInfoChanged(trackInfo_);
}

void MVTrackWizardView::showMessage(const QString& text, std::optional<MVPoint> at) {
    labelString_ = text;
    labelSegment_ = at;
    update();
}

const MVMapPoints* MVTrackWizardView::route() const {
    // The route is the first sector list of the whole map; it is null without a map or without any
    // lists.
    if (!wholeMap_ || wholeMap_->sectorSegments().empty()) return nullptr;
    return &wholeMap_->sectorSegments().front();
}

// A fit-to-view, centred viewport is built each time, so a click and the paint at the same size
// share one transform.
MVTrackMapViewport MVTrackWizardView::viewport() const {
    MVTrackMapViewport viewport;
    viewport.setViewSize(width(), height());
    if (wholeMap_) {
        viewport.setMapBox(wholeMap_->xMin(), wholeMap_->yMin(), wholeMap_->width(),
                           wholeMap_->height());
    }
    viewport.resetScale();
    viewport.setCentre(viewport.viewCentre());
    return viewport;
}

// Finds the first run of consecutive points within the threshold and returns the closest point of
// that run once the run ends. For example, if points 40–43 lie at 5, 3, 4 and 6 and point 44 lies
// beyond the threshold, the result is 41. Later runs are ignored even if closer. No run, or a run
// lasting to the end of the route, returns 0.
std::int64_t MVTrackWizardView::findSegmentAtWholeLap(const MVMapPoints& route, MVPoint clicked,
                                                      double threshold) {
    MV2DSegment at;
    at.setPoint(clicked);
    bool inRun = false;
    std::int64_t best = 0;
    double bestDistance = 0;
    for (size_t i = 0; i < route.size(); ++i) {
        const MV2DSegment point = route[i];
        const double d = MVHelper::calculateDistance(point, at);
        if (d < threshold) {
            qCDebug(wizardLog, "+++Index:%zu (%f, %f) %3.2f", i, point.point().x, point.point().y,
                    d);
            if (!inRun || d < bestDistance) {
                best = static_cast<std::int64_t>(i);
                bestDistance = d;
            }
            inRun = true;
        } else if (inRun) {
            // Indices below 10 become 0, which clickAt treats as no gate.
            const std::int64_t chosen = best < 10 ? 0 : best;
            qCDebug(wizardLog, "---Chosen Index:%lld", static_cast<long long>(chosen));
            return chosen;
        }
    }
    qCDebug(wizardLog, "---Chosen Index:0");
    return 0;
}

void MVTrackWizardView::clickAt(QPointF widgetPoint, bool shift) {
    const MVTrackMapViewport vp = viewport();
    const MVPoint clicked = vp.unproject(vp.fromScreen({widgetPoint.x(), widgetPoint.y()}));
    qCDebug(wizardLog, "---------(%f, %f)", clicked.x, clicked.y);
    std::int64_t index = 0;
    if (const auto* points = route(); points != nullptr && vp.isDrawable()) {
        // The threshold is 2% of the map's smaller side: a 500×300 m map gives 6 m.
        const double threshold = 0.02 * std::min(wholeMap_->width(), wholeMap_->height());
        index = findSegmentAtWholeLap(*points, clicked, threshold);
    }
    const MVLap* first = firstWholeFileLap(manager_);
    const MVPreviousNextLocationPtr gate =
        index > 0 && first ? MVStartFinish::findSFLocationsWithIndexOfFirstGLDFile(
                                 index, first, manager_.recordOf(first))
                           : nullptr;
    if (!gate) {
        // A refusal is shown at the clicked point, and the record is left untouched.
        showMessage(QString::fromUtf8(kNotValid), clicked);
        return;
    }
    if (shift) {
        qCDebug(wizardLog, "Clicked shift key");
        if (!trackInfo_) {
            // No circuit to add a finish gate to: nothing is made, the count stays 0.
            lapDetected_ = 0;
            showMessage(QStringLiteral("0 Laps detected"), clicked);
            return;
        }
        // The shared record is changed in place, then passed through setTrackInfo again to
        // recompute the flags and count and to notify listeners.
        trackInfo_->setSfLocations2(gate);
        setTrackInfo(trackInfo_);
        return;
    }
    // A plain click reuses the current record or makes a new one, and it clears any finish gate so
    // the new start stands alone.
    MVTrackInfoPtr record = trackInfo_ ? trackInfo_ : MVTrackInfo::instance();
    record->setSfLocations(gate);
    record->setSfLocations2(nullptr);
    setTrackInfo(record);
}

void MVTrackWizardView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Gates are set on release of the left button only; the press does nothing.
    clickAt(event->position(), event->modifiers().testFlag(Qt::ShiftModifier));
}

void MVTrackWizardView::paintEvent(QPaintEvent* event) {
    const MVTrackMapViewport vp = viewport();
    // The whole map's ratio is updated during the paint so it matches this view's scale.
    if (wholeMap_) wholeMap_->setRatio(vp.scale());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(event->rect(), MVHelper::Gui::DarkBlueColor());
    if (!vp.isDrawable()) return;
    if (const auto* points = route()) {
        painter.setPen(QPen(MVHelper::Gui::FasterColor(), 1));
        painter.drawPolyline(MVTrackMapLayers::polyline(vp, *points, true));
    }
    // The sector stroke is the gate width in metres times the viewport scale, so a wider gate
    // shows as a thicker line.
    MVTrackMapLayers::drawSectors(painter, vp, bestMap_.get(), gateWidth_ * vp.scale());
    MVTrackMapLayers::drawBorder(painter, vp, border_);
    const double side = 0.15 * vp.side();
    auto screen = [&vp](MVPoint p) {
        const MVViewPoint s = vp.toScreen(vp.project(p));
        return QPointF(s.x, s.y);
    };
    if (flagSegment_) {
        MVTrackMapLayers::drawFlagImage(painter, screen(*flagSegment_), side,
                                        QStringLiteral("flag"));
    }
    if (flagSegment2_) {
        MVTrackMapLayers::drawFlagImage(painter, screen(*flagSegment2_), side,
                                        QStringLiteral("flag2"));
    }
    // The text is drawn last so it lies over the flags and the route.
    const std::optional<QRectF> box = labelRect();
    if (!box) return;
    painter.setFont(MVHelper::BigTextBoldFont());
    painter.setPen(messageColor());
    painter.drawText(*box, Qt::AlignCenter, labelString_);
}

// A refusal in the light red of refusals: pure red on the map's dark blue reads at under 4:1.
QColor MVTrackWizardView::messageColor() const {
    return isRefusal() ? MVHelper::Gui::RefusalColor() : QColor(Qt::white);
}

bool MVTrackWizardView::isRefusal() const {
    // A refusal is recognised by its text: the not-valid message or a zero count. A count of 0
    // from countLaps therefore also shows in the refusal colour.
    return labelString_ == QLatin1String(kNotValid) ||
           labelString_ == QLatin1String("0 Laps detected");
}

namespace {

// Whether the drawn route passes through `box`.
bool crossesRoute(const QRectF& box, const QPolygonF& route) {
    const QLineF edges[] = {{box.topLeft(), box.topRight()},
                            {box.topRight(), box.bottomRight()},
                            {box.bottomRight(), box.bottomLeft()},
                            {box.bottomLeft(), box.topLeft()}};
    for (qsizetype i = 0; i < route.size(); ++i) {
        // A vertex inside the box counts at once. Otherwise each leg is tested against all four
        // edges, which catches a leg that passes straight through the box.
        if (box.contains(route[i])) return true;
        if (i == 0) continue;
        const QLineF leg(route[i - 1], route[i]);
        for (const QLineF& edge : edges) {
            if (leg.intersects(edge) == QLineF::BoundedIntersection) return true;
        }
    }
    return false;
}

}  // namespace

// The text stands on the point (a lap count 20 points right of and below it): its lower left
// corner there, moved back inside the map where it would stand out over an edge. Where the route
// runs through it there, it goes to the nearest place round the point, right or left of it, below
// or above, where the route leaves it clear (and stays where it was if there is none).
std::optional<QRectF> MVTrackWizardView::labelRect() const {
    const std::optional<MVPoint> point = labelPoint();
    if (!point) return std::nullopt;
    const MVTrackMapViewport vp = viewport();
    if (!vp.isDrawable()) return std::nullopt;
    const MVViewPoint s = vp.toScreen(vp.project(*point));
    const QPointF p(s.x, s.y);
    // The text is measured on one line in the same font used to draw it.
    const QSizeF size = QFontMetricsF(MVHelper::BigTextBoldFont()).size(0, labelString_);
    const QRectF bounds = QRectF(rect());
    const auto inside = [&](QPointF topLeft) {
        QRectF box(topLeft, size);
        // The upper bound is never below the lower one, so a box wider or taller than the widget
        // sticks to the left or top edge.
        box.moveLeft(std::clamp(box.left(), bounds.left(),
                                std::max(bounds.left(), bounds.right() - box.width())));
        box.moveTop(std::clamp(box.top(), bounds.top(),
                               std::max(bounds.top(), bounds.bottom() - box.height())));
        return box;
    };
    // A refusal stands on the point, while a lap count is offset 20 right and 20 down.
    const QPointF at = isRefusal() ? p : p + QPointF(20, 20);
    // The top is set one text height up, so the lower left corner lands on at.
    const QRectF first = inside(QPointF(at.x(), at.y() - size.height()));
    const MVMapPoints* points = route();
    if (points == nullptr) return first;
    const QPolygonF drawn = MVTrackMapLayers::polyline(vp, *points, true);
    if (!crossesRoute(first, drawn)) return first;
    const double w = size.width();
    const double h = size.height();
    // The distance grows ring by ring, and each ring tries below-right, above-right, below-left
    // and above-left. With p at (100, 100), text 80×20 and d 8, the top-left corners tried are
    // (108, 108), (108, 72), (12, 108) and (12, 72).
    for (const double d : {8.0, 20.0, 40.0, 70.0, 110.0}) {
        for (const QPointF topLeft :
             {QPointF(p.x() + d, p.y() + d), QPointF(p.x() + d, p.y() - d - h),
              QPointF(p.x() - d - w, p.y() + d), QPointF(p.x() - d - w, p.y() - d - h)}) {
            const QRectF box = inside(topLeft);
            if (!crossesRoute(box, drawn)) return box;
        }
    }
    // If no candidate is clear of the route, the label keeps its first placement.
    return first;
}
