/*
 * Implements MVLap's setters that keep object fields present, conversions between elapsed seconds,
 * position indexes and map points, and the equality test and logging text. calculatePositionIndex
 * and calculatePositionTimestamp both count time from the first position value, so they map
 * between seconds and indexes over the same positionIndexes; calculateSegment works on the map's
 * sector point lists instead.
 */
#include "session/MVLap.h"

#include "session/MVDescription.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

void MVLap::setSectors(MVSectorsPtr value) {
    sectors_ = value ? std::move(value) : MVSectors::instance();
}

void MVLap::setSectors2(MVSectorsPtr value) {
    sectors2_ = value ? std::move(value) : MVSectors::instance();
}

void MVLap::setMap(MVMapPtr value) {
    map_ = value ? std::move(value) : MVMap::instance();
}

void MVLap::setPositionIndexes(MVPositionIndexesPtr value) {
    positionIndexes_ = value ? std::move(value) : MVPositionIndexes::instance();
}

std::int64_t MVLap::calculatePositionIndex(double seconds) const {
    const auto& p = positionIndexes_->values();
    if (p.empty()) return -1;
    if (seconds <= p[0] - p[0]) return 0;
    // A linear scan. Example: p = [10, 10.5, 11, 11.5] and 0.7 seconds give 2, since 0.7 <= 11 -
    // 10; 5 seconds gives the last index, 3.
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (seconds <= p[i] - p[0]) return static_cast<std::int64_t>(i);
    }
    return static_cast<std::int64_t>(p.size() - 1);
}

double MVLap::calculatePositionTimestamp(double position) const {
    if (std::isnan(position)) return 0.0;
    const auto& p = *positionIndexes_;
    // Reads are clamped, so bounding the index to [-1, count] changes no result; it keeps the
    // conversion to an integer index defined for huge and infinite arguments.
    const double upper = static_cast<double>(p.count());
    const double x = std::clamp(position, -1.0, upper);
    const double f = std::floor(x);
    const double g = std::ceil(x);
    const double pf = p.valueAtIndex(static_cast<std::int64_t>(f));
    const double pg = p.valueAtIndex(static_cast<std::int64_t>(g));
    const double p0 = p.valueAtIndex(0);
    // Example: p = [10, 10.5, 11] at position 1.25 gives f 1, g 2, so 0.5 + 0.5 * 0.25 = 0.625; a
    // whole index has f == g and reads one value.
    return (pf - p0) + (pg - pf) * (x - f);
}

MV2DSegmentPtr MVLap::calculateSegment(double time) const {
    const auto& sectors = map_->sectorSegments();
    const MVMapPoints* lastSector = nullptr;
    // The last non-empty sector is kept as the answer for times after every point.
    for (auto it = sectors.rbegin(); it != sectors.rend() && !lastSector; ++it) {
        if (!it->empty()) lastSector = &*it;
    }
    if (!lastSector) return MV2DSegment::instance();

    for (const auto& sector : sectors) {
        // Sectors that end before time are skipped; the first one whose last point is at or after
        // time holds it.
        if (sector.empty() || !(sector.back().time() >= time)) continue;
        std::size_t j = 0;
        while (!(time <= sector[j].time())) ++j;  // ends at the last point at the latest
        if (j == 0) return std::make_shared<MV2DSegment>(sector[0]);
        const MV2DSegment a = sector[j - 1];
        const MV2DSegment b = sector[j];
        // Here a.time() < time <= b.time(), so the divisor is positive. Example: times 10 and 12
        // with time 10.5 give r 0.25.
        const double r = (time - a.time()) / (b.time() - a.time());
        auto result = MV2DSegment::instance();
        result->setPoint({a.point().x + r * (b.point().x - a.point().x),
                          a.point().y + r * (b.point().y - a.point().y)});
        result->setTime(time);
        return result;
    }
    return std::make_shared<MV2DSegment>(lastSector->back());
}

bool MVLap::checkIdentical(const MVLap& other) const {
    // Sample counts are compared as index differences, so laps at different positions in their
    // sessions can still be identical.
    return indexEnd_ - indexStart_ == other.indexEnd_ - other.indexStart_ &&
           duration_ == other.duration_ && timestampStart_ == other.timestampStart_ &&
           timestampEnd_ == other.timestampEnd_;
}

std::string MVLap::description() const {
    using MVDescription::shortestDouble;
    const auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    return "isWholeFileLap: " + flag(isWholeFileLap_) + " gldFile: " + gldFile_ +
           " isQuarto: " + flag(isQuarto_) + " number: " + std::to_string(number_) +
           " indexStart: " + std::to_string(indexStart_) +
           " indexEnd: " + std::to_string(indexEnd_) + " duration: " + shortestDouble(duration_) +
           " distance: " + shortestDouble(distance_) +
           " isUnfinishedLap: " + flag(isUnfinishedLap_);
}
