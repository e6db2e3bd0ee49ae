/*
 * Stateless drawing helpers that turn map-metre points into widget points and paint one layer each
 * onto the caller's painter. Each point goes through the viewport's project and then toScreen, so
 * every layer lines up with the others under the same viewport. polyline collects a list's points
 * in order, and each draw pass returns early while the viewport is not drawable. drawRoute joins
 * all of a lap's sector lists into one path, while drawSectors strokes each list separately in its
 * own colour.
 */
#include "views/MVTrackMapLayers.h"

#include "views/MVTrackIcons.h"
#include "views/MVTrackMapViewport.h"

#include "widgets/MVHelperColors.h"

#include "session/MVGLDFileManager.h"
#include "session/MVStartFinish.h"
#include "session/MVTrackInfo.h"

#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace MVTrackMapLayers {

namespace {

// The comparison is exact: only a point at precisely (0, 0) counts as having no fix, so a real
// point a hair off the origin is still drawn.
bool isOrigin(const MV2DSegment& segment) {
    return segment.point().x == 0.0 && segment.point().y == 0.0;
}

// project maps metres into the viewport's frame, and toScreen maps that into the widget's y-down
// frame; every pass uses this same chain.
QPointF screenPoint(const MVTrackMapViewport& viewport, MVPoint p) {
    const MVViewPoint s = viewport.toScreen(viewport.project(p));
    return {s.x, s.y};
}

// The first drawable point of the list, if any.
std::optional<MV2DSegment> firstDrawable(const MVMapPoints& list) {
    for (const MV2DSegment& segment : list) {
        if (!isOrigin(segment)) return segment;
    }
    return std::nullopt;
}

// A list's points, a missing one left out.
const MV2DSegment* pointOf(const MV2DSegmentPtr& segment) {
    return segment.get();
}
const MV2DSegment* pointOf(const MV2DSegment& segment) {
    return &segment;
}

// Space is reserved for the whole list, though skipped points leave the polygon shorter.
template <typename List>
QPolygonF polylineOf(const MVTrackMapViewport& viewport, const List& list, bool skipOrigin) {
    QPolygonF points;
    points.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& item : list) {
        const MV2DSegment* segment = pointOf(item);
        // Null pointers are always dropped, but origin points are dropped only with skipOrigin, so
        // a border or sector list passed with false keeps its (0, 0) points.
        if (!segment || (skipOrigin && isOrigin(*segment))) continue;
        points << screenPoint(viewport, segment->point());
    }
    return points;
}

}  // namespace

QPolygonF polyline(const MVTrackMapViewport& viewport, const std::vector<MV2DSegmentPtr>& list,
                   bool skipOrigin) {
    return polylineOf(viewport, list, skipOrigin);
}

QPolygonF polyline(const MVTrackMapViewport& viewport, const MVMapPoints& list, bool skipOrigin) {
    return polylineOf(viewport, list, skipOrigin);
}

void drawSectors(QPainter& painter, const MVTrackMapViewport& viewport, const MVMap* bestMap,
                 double lineWidth) {
    if (bestMap == nullptr || !viewport.isDrawable()) return;
    const QVector<QColor>& colours = MVHelper::Gui::ColorArray();
    qsizetype k = 0;
    for (const auto& list : bestMap->sectorSegments()) {
        if (list.empty()) continue;
        // k advances only for non-empty lists, and the modulo wraps once the lists outnumber the
        // colours. For lists of sizes 3, 0 and 5, the third list takes colour 1, not 2.
        QColor colour = colours[k % colours.size()];
        colour.setAlphaF(0.7f);
        painter.setPen(QPen(colour, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(polyline(viewport, list, false));
        ++k;
    }
}

void drawBorder(QPainter& painter, const MVTrackMapViewport& viewport,
                const std::vector<MV2DSegmentPtr>& border) {
    if (border.empty() || !viewport.isDrawable()) return;
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(polyline(viewport, border, false));
}

void drawFlagImage(QPainter& painter, QPointF centre, double side, const QString& name) {
    const QImage image = MVTrackIcons::image(name);
    // An image that fails to load, or a side of zero or less, draws nothing.
    if (image.isNull() || side <= 0) return;
    // save and restore keep the composition mode and opacity set here from leaking into later
    // passes on the same painter.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), image);
    painter.restore();
}

void drawFlags(QPainter& painter, const MVTrackMapViewport& viewport, const MVTrackInfo* track,
               const MVGLDFileManager& manager, double side) {
    if (track == nullptr || !viewport.isDrawable()) return;
    auto drawGate = [&](const MVPreviousNextLocationPtr& gate, const QString& name) {
        // A missing gate, or one whose next location gives no segment on the manager's base
        // location, is skipped without a flag.
        if (!gate) return;
        const MV2DSegmentPtr at =
            MVStartFinish::segmentFromLocation(gate->nextLocation().get(), manager.baseLocation());
        if (!at) return;
        drawFlagImage(painter, screenPoint(viewport, at->point()), side, name);
    };
    drawGate(track->sfLocations(), QStringLiteral("flag"));
    if (track->sfLocations2()) drawGate(track->sfLocations2(), QStringLiteral("flag2"));
}

void drawRoute(QPainter& painter, const MVTrackMapViewport& viewport, const MVLap& lap,
               const QColor& color) {
    if (!viewport.isDrawable() || !lap.map()) return;
    const auto& lists = lap.map()->sectorSegments();
    // An unfinished lap looks for its start in list 1 and a finished lap in list 0. If that index
    // is out of range or its list has only origin points, the loop below takes the first drawable
    // point of any list from 0 on.
    const size_t startList = lap.isUnfinishedLap() ? 1 : 0;
    std::optional<MV2DSegment> start =
        startList < lists.size() ? firstDrawable(lists[startList]) : std::nullopt;
    for (size_t i = 0; !start && i < lists.size(); ++i) start = firstDrawable(lists[i]);
    if (!start) return;
    QPainterPath path(screenPoint(viewport, start->point()));
    // After the start point, the path runs through every list again from list 0 in order.
    for (const auto& list : lists) {
        for (const MV2DSegment& segment : list) {
            if (isOrigin(segment)) continue;
            path.lineTo(screenPoint(viewport, segment.point()));
        }
    }
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void drawRoutes(QPainter& painter, const MVTrackMapViewport& viewport,
                const std::vector<MVLapPtr>& laps) {
    // The slower lap is drawn second, so it ends up on top where the routes overlap. A null entry
    // in a pair skips only that lap.
    if (laps.size() == 2) {
        if (laps.back()) drawRoute(painter, viewport, *laps.back(), MVHelper::Gui::FasterColor());
        if (laps.front()) drawRoute(painter, viewport, *laps.front(), MVHelper::Gui::SlowerColor());
    } else if (laps.size() == 1 && laps.front()) {
        drawRoute(painter, viewport, *laps.front(), MVHelper::Gui::FasterColor());
    }
}

void drawMarker(QPainter& painter, QPointF centre, const QColor& color) {
    // With kMarkerSide 15, h is 7.5, so the strokes run from (-7.5, 7.5) to (7.5, -7.5) and from
    // (-7.5, -7.5) to (7.5, 7.5) around the centre.
    const double h = kMarkerSide / 2;
    painter.setPen(QPen(color, 3));
    painter.drawLine(centre + QPointF(-h, h), centre + QPointF(h, -h));
    painter.drawLine(centre + QPointF(-h, -h), centre + QPointF(h, h));
}

}  // namespace MVTrackMapLayers
