/*
 * Either borrows the session's points at hand, when they span the lap, with offset 0 so that
 * sample indexes read them directly, or builds a copy of only the lap's samples with `offset_` =
 * `first_`, so that sample `first_` sits in slot 0.
 */
#include "session/MVLapPoints.h"

#include <algorithm>
#include <vector>

MVLapPoints::MVLapPoints(const MVSessionValues& values, const MVLap& lap,
                         const MVPlanePoints* atHand)
    : first_(MVSessionValues::signedIndex(lap.indexStart())),
      last_(std::max(first_, MVSessionValues::signedIndex(lap.indexEnd()))) {
    if (atHand && first_ >= 0 && static_cast<std::uint64_t>(last_) < atHand->size()) {
        points_ = atHand;
        return;
    }
    std::vector<MV2DSegmentPtr> segments;
    segments.reserve(static_cast<std::size_t>(last_ - first_) + 1);
    for (std::int64_t i = first_; i <= last_; ++i) {
        segments.push_back(values.segmentWithSampleIndex(i, lap));
    }
    own_ = std::make_unique<MVPlanePoints>(segments);
    points_ = own_.get();
    offset_ = first_;
}
