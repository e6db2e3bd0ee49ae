#pragma once

#include "session/MV2DSegment.h"
#include "session/MVLap.h"
#include "session/MVPlanePoints.h"
#include "session/MVSessionValues.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

// The plane points of a lap's samples, for the searches that read them many times (sector gates,
// position alignment): read in place from the session's points at hand when they cover the lap,
// else worked out once from the samples (MVSessionValues::segmentWithSampleIndex of the lap's
// session). Read by sample index, clamped into the lap as the sample lookups clamp. Valid while the
// points at hand live. One thread at a time.
class MVLapPoints {
  public:
    MVLapPoints(const MVSessionValues& values, const MVLap& lap, const MVPlanePoints* atHand);

    // The point of sample `index`, clamped into the lap (time and point; speed 0).
    MV2DSegment operator()(std::int64_t index) const { return points_->segment(at(index)); }
    // Its plane point and its time alone.
    const MVPoint& point(std::int64_t index) const { return points_->point(at(index)); }
    double time(std::int64_t index) const { return points_->time(at(index)); }
    // The lap's plane points in sample order, its first sample's first.
    std::span<const MVPoint> all() const {
        return {&points_->point(static_cast<std::size_t>(first_ - offset_)),
                static_cast<std::size_t>(last_ - first_) + 1};
    }
    std::int64_t first() const { return first_; }
    std::int64_t last() const { return last_; }

  private:
    std::size_t at(std::int64_t index) const {
        return static_cast<std::size_t>(std::clamp(index, first_, last_) - offset_);
    }

    std::int64_t first_;
    std::int64_t last_;        // never before first_
    std::int64_t offset_ = 0;  // the sample index of points_'s first point
    const MVPlanePoints* points_ = nullptr;
    std::unique_ptr<MVPlanePoints> own_;  // when the points at hand do not cover the lap
};
