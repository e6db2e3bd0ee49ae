/*
 * Builds the compact point store in one of two ways. A session's points borrow their times from
 * the shared elapsed-time list. Given map segments are copied along with their own times and
 * speeds. MVMapPoints reads runs of either kind.
 */
#include "session/MVPlanePoints.h"

MVPlanePoints::MVPlanePoints(std::vector<MVPoint> points, std::vector<bool> located,
                             std::shared_ptr<const MVFakeIndexes> times)
    : points_(std::move(points)),
      located_(std::move(located)),
      sharedTimes_(std::move(times)),
      ofSamples_(true) {
    // With enough times, the shared list's buffer is read in place and sharedTimes_ keeps it
    // alive. Otherwise the values are copied into ownTimes_ and the share is dropped, so times_
    // always points at a buffer this object keeps alive.
    if (sharedTimes_ && sharedTimes_->count() >= points_.size()) {
        times_ = sharedTimes_->values().data();
        return;
    }
    // Too few times: each point reads its time as the list's clamped read gives it.
    ownTimes_.resize(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) {
        ownTimes_[i] = sharedTimes_ ? sharedTimes_->valueAtIndex(static_cast<std::int64_t>(i)) : 0;
    }
    sharedTimes_.reset();
    times_ = ownTimes_.data();
}

MVPlanePoints::MVPlanePoints(const std::vector<MV2DSegmentPtr>& segments) {
    points_.reserve(segments.size());
    ownTimes_.reserve(segments.size());
    speeds_.reserve(segments.size());
    for (const MV2DSegmentPtr& s : segments) {
        const MV2DSegment empty;
        const MV2DSegment& given = s ? *s : empty;
        points_.push_back(given.point());
        ownTimes_.push_back(given.time());
        speeds_.push_back(given.speed());
    }
    times_ = ownTimes_.data();
}

std::size_t MVPlanePoints::byteSize() const {
    // A vector<bool> packs its flags as bits, so capacity / 8 approximates its bytes. times_
    // points into a buffer that is already counted or shared, so it adds nothing.
    return points_.capacity() * sizeof(MVPoint) + located_.capacity() / 8 +
           (ownTimes_.capacity() + speeds_.capacity()) * sizeof(double);
}

MVMapPoints::MVMapPoints(const std::vector<MV2DSegmentPtr>& segments)
    : points_(std::make_shared<MVPlanePoints>(segments)), first_(0), count_(segments.size()) {}
