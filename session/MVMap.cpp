/*
 * Builds, copies and describes a lap's map record: the gate pair, the five drawing numbers and the
 * per-sector point lists. setSectorSegments wraps each given list in its own MVMapPoints.
 * makeACopy duplicates the record, but its lists still read the same plane points. description
 * renders it all as text through MVDescription.
 */
#include "session/MVMap.h"

#include "session/MVDescription.h"

void MVMap::setSfLocations(MVPreviousNextLocationPtr gate) {
    // A null gate is replaced by a fresh pair, so sfLocations_ is never null; makeACopy and
    // description dereference it without a check.
    sfLocations_ = gate ? std::move(gate) : MVPreviousNextLocation::instance();
}

void MVMap::setSectorSegments(const std::vector<std::vector<MV2DSegmentPtr>>& segments) {
    std::vector<MVMapPoints> lists;
    lists.reserve(segments.size());
    for (const auto& list : segments) lists.emplace_back(list);
    sectorSegments_ = std::move(lists);
}

MVMapPtr MVMap::makeACopy() const {
    auto copy = instance();
    copy->sfLocations_ = sfLocations_->makeACopy();
    copy->width_ = width_;
    copy->height_ = height_;
    copy->ratio_ = ratio_;
    copy->xMin_ = xMin_;
    copy->yMin_ = yMin_;
    copy->sectorSegments_ = sectorSegments_;  // new lists, same points
    return copy;
}

std::string MVMap::description() const {
    using MVDescription::shortestDouble;
    std::vector<std::string> sectors;
    sectors.reserve(sectorSegments_.size());
    for (const auto& sector : sectorSegments_) {
        std::vector<std::string> points;
        points.reserve(sector.size());
        for (std::size_t i = 0; i < sector.size(); ++i) {
            // Each point is named by identity(i), the address of its slot in the shared plane
            // points, so two lists holding the same point print the same name.
            points.push_back("\"" + MVDescription::objectText("MV2DSegment", sector.identity(i)) +
                             "\"");
        }
        sectors.push_back(MVDescription::listText(points, 1));
    }
    return "sfLocations: " +
           MVDescription::objectText("MVPreviousNextLocation", sfLocations_.get()) +
           " width: " + shortestDouble(width_) + " height: " + shortestDouble(height_) +
           " ratio: " + shortestDouble(ratio_) + " xMin: " + shortestDouble(xMin_) +
           " yMin: " + shortestDouble(yMin_) +
           " sectorSegments: " + MVDescription::listText(sectors);
}
