#pragma once

#include "session/MV2DSegment.h"
#include "session/MVFakeIndexes.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// Plane points held compactly, one x, y pair each: a session's samples about the manager's base
// location (their times read from the session's elapsed times, which are shared, not copied;
// speed 0), or a list of given map points (their own times and speeds). A sample without a
// position fix (latitude or longitude 0) keeps its converted point and reads as not located.
// Filled once; after that only setPoint changes it. Reads are safe from any thread while
// nothing changes it.
class MVPlanePoints {
  public:
    // A session's points: `located` has one flag per point (true for all when empty), `times`
    // at least one value per point.
    MVPlanePoints(std::vector<MVPoint> points, std::vector<bool> located,
                  std::shared_ptr<const MVFakeIndexes> times);
    // The given map points, in order; a null one reads as an empty point.
    explicit MVPlanePoints(const std::vector<MV2DSegmentPtr>& segments);
    MVPlanePoints(const MVPlanePoints&) = delete;
    MVPlanePoints& operator=(const MVPlanePoints&) = delete;

    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    const MVPoint& point(std::size_t i) const { return points_[i]; }
    double time(std::size_t i) const { return times_[i]; }
    double speed(std::size_t i) const { return speeds_.empty() ? 0.0 : speeds_[i]; }
    bool located(std::size_t i) const { return located_.empty() || located_[i]; }
    // Speed, time and point of point i.
    MV2DSegment segment(std::size_t i) const {
        MV2DSegment s;
        s.setSpeed(speed(i));
        s.setTime(time(i));
        s.setPoint(points_[i]);
        return s;
    }
    // As the map draws point i: the point itself when located, else an empty one at (0, 0).
    MV2DSegment mapPoint(std::size_t i) const { return located(i) ? segment(i) : MV2DSegment(); }
    // Moves point i; every map that shows it sees the move. Not while others read.
    void setPoint(std::size_t i, MVPoint p) { points_[i] = p; }
    // True for a session's points (indexed by sample), false for given map points.
    bool ofSamples() const { return ofSamples_; }
    // Heap bytes held of its own (the shared times are not counted).
    std::size_t byteSize() const;

  private:
    std::vector<MVPoint> points_;
    std::vector<bool> located_;
    std::shared_ptr<const MVFakeIndexes> sharedTimes_;
    std::vector<double> ownTimes_;
    std::vector<double> speeds_;  // empty: all 0
    const double* times_ = nullptr;
    bool ofSamples_ = false;
};

using MVPlanePointsPtr = std::shared_ptr<MVPlanePoints>;

// One sector's map points: a run of points of a shared MVPlanePoints, read as the map draws them
// (MVPlanePoints::mapPoint), by value. Copies share the points.
class MVMapPoints {
  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MV2DSegment;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MV2DSegment;

        const_iterator() = default;
        const_iterator(const MVMapPoints* list, std::size_t at) : list_(list), at_(at) {}
        MV2DSegment operator*() const { return (*list_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

      private:
        const MVMapPoints* list_ = nullptr;
        std::size_t at_ = 0;
    };

    MVMapPoints() = default;
    // Points first .. first + count - 1 of `points`.
    MVMapPoints(MVPlanePointsPtr points, std::size_t first, std::size_t count)
        : points_(std::move(points)), first_(first), count_(count) {}
    // A list of the given points (its own MVPlanePoints).
    explicit MVMapPoints(const std::vector<MV2DSegmentPtr>& segments);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    MV2DSegment operator[](std::size_t i) const { return points_->mapPoint(first_ + i); }
    MV2DSegment front() const { return (*this)[0]; }
    MV2DSegment back() const { return (*this)[count_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count_}; }
    // Moves point i in the shared points: every list that holds it sees the move.
    void setPoint(std::size_t i, MVPoint p) const { points_->setPoint(first_ + i, p); }
    // An address that tells point i apart from every other point (for descriptions).
    const void* identity(std::size_t i) const { return &points_->point(first_ + i); }
    // The points the run is of, and where it starts in them.
    const MVPlanePointsPtr& planePoints() const { return points_; }
    std::size_t first() const { return first_; }

  private:
    MVPlanePointsPtr points_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};
