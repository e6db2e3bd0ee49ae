/*
 * Places sector gates at the speed peaks of a reference lap and times laps through them, reading
 * one session record through MVSessionValues. fetchBestSpeedStartFinishWithLap gives the gates,
 * and pointsOfGates turns their ends into plane points about the base location; callers may hand
 * those points back through setGatePointsAtHand. fetchSectorsWithReferenceSectors then searches
 * the gates in order, over the windows stepsToTest picks with the span from spanOf.
 * fetchGForceWithLap fills per-sample acceleration pairs and does not use the gates.
 */
#include "session/MVSectorBuilder.h"

#include "session/MVDerivedSeries.h"
#include "session/MVGateCrossing.h"
#include "session/MVHelperGeometry.h"
#include "session/MVHelperKeys.h"
#include "session/MVLapPoints.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVSessionValues.h"
#include "session/MVStepTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

// Gives window starts in ascending order, each once. near is indexed by k - first, so entry 0
// belongs to points.first().
std::vector<std::int64_t> MVSectorBuilder::stepsToTest(const MVLapPoints& points,
                                                       const MV2DSegment& gateEnd,
                                                       std::int64_t gateWidth, const Span& span,
                                                       std::int64_t last) {
    std::vector<std::int64_t> steps;
    const std::int64_t first = points.first();
    // A sparse log tests every window from first to last, because a long window can pass through
    // the gate with both of its ends far from it.
    if (span.sparse) {
        for (std::int64_t j = first; j <= last; ++j) steps.push_back(j);
        return steps;
    }
    // The step from j to j + span (its end held at the lap's last point) is tested when either
    // end lies within the gate's width of its end point.
    const std::vector<char> near = MVHelper::withinGateWidth(points.all(), gateEnd, gateWidth);
    const std::int64_t lastPoint = points.last();
    for (std::int64_t k = first; k <= lastPoint; ++k) {
        // A near point k is both the start of window k and the end of window k - span, and each
        // window is kept only when its start lies in first..last. With span 10, first 0 and last
        // 90, near point 5 adds window 5 only, and near point 95 adds window 85 only.
        if (!near[static_cast<std::size_t>(k - first)]) continue;
        if (k <= last) steps.push_back(k);
        if (k - span.samples >= first && k - span.samples <= last) {
            steps.push_back(k - span.samples);
        }
    }
    // Windows running past the lap end at its last point. When that point is near, every window
    // from lastPoint - span up to last ends there and is tested.
    if (near[static_cast<std::size_t>(lastPoint - first)]) {
        for (std::int64_t j = std::max(first, lastPoint - span.samples); j <= last; ++j) {
            steps.push_back(j);
        }
    }
    // Sorting and dropping duplicates leaves each window once, even when both of its ends are
    // near.
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

MVSectorBuilder::Span MVSectorBuilder::spanOf(const MVLap& lap) const {
    // With no fakeIndexes series, or a step that is not sparse, the default span of kGateSpan
    // dense samples is used.
    if (!session_.fakeIndexes) return {};
    const double step = MVDerivedSeries::typicalStep(*session_.fakeIndexes,
                                                     MVSessionValues::signedIndex(lap.indexStart()),
                                                     MVSessionValues::signedIndex(lap.indexEnd()));
    if (!MVDerivedSeries::isSparseStep(step)) return {};
    // rows = round(kSparseSpanSeconds / step). A 0.4 s step gives floor(2.5 + 0.5) = 3 rows and a
    // 1 s step gives 1; any step over 2 s rounds to 0, which the max raises to 1.
    const auto rows = static_cast<std::int64_t>(std::floor(kSparseSpanSeconds / step + 0.5));
    return {std::max<std::int64_t>(1, rows), true};
}

std::vector<MVPreviousNextLocationPtr> MVSectorBuilder::fetchBestSpeedStartFinishWithLap(
    const MVLapPtr& referenceLap) const {
    const MVStepTimer timer("MVSectorBuilder::fetchBestSpeedStartFinishWithLap");
    std::vector<MVPreviousNextLocationPtr> gates;
    if (!referenceLap) return gates;
    const MVLap& lap = *referenceLap;
    const MVSessionValues values(session_);
    const auto speed = [&](std::int64_t i) {
        return values.floatValueWithSamplesIndex(i, MVHelper::Key_Speed(), &lap);
    };
    const std::int64_t first = MVSessionValues::signedIndex(lap.indexStart());
    const std::int64_t last = MVSessionValues::signedIndex(lap.indexEnd());
    // The gate span follows the log's sampling, so in a sparse log a gate's back end lies span
    // rows, about kSparseSpanSeconds, before the peak.
    const std::int64_t span = spanOf(lap).samples;

    std::int64_t i = first;
    while (i <= last) {
        // Samples in the lap's first 5 s are stepped over one by one. Once less than 5 s of the
        // lap remains, no later sample can qualify, so the walk ends.
        if (values.durationFromIndexStart(first, i, lap) < kPeakWindowSeconds) {
            ++i;
            continue;
        }
        if (values.durationFromIndexStart(i, last, lap) < kPeakWindowSeconds) break;
        const double v = speed(i);
        // The cheap neighbour test comes before the timestamp lookups.
        if (!(v > speed(i - 1) && v > speed(i + 1))) {
            ++i;
            continue;
        }
        const double t = values.floatValueWithSamplesIndex(i, MVHelper::Key_Time(), &lap);
        // before and after are the samples indexOfSamplesFromTimestamp finds for t - 5 s and t + 5
        // s. The peak must beat both strictly. The loop below then rejects it only when a sample
        // in between is strictly faster, so a run of equal speeds does not disqualify it.
        const std::int64_t before = values.indexOfSamplesFromTimestamp(lap, t - kPeakWindowSeconds);
        const std::int64_t after = values.indexOfSamplesFromTimestamp(lap, t + kPeakWindowSeconds);
        if (!(v > speed(before) && v > speed(after))) {
            ++i;
            continue;
        }
        bool overtaken = false;
        for (std::int64_t m = before; m <= after && !overtaken; ++m) overtaken = speed(m) > v;
        if (overtaken) {
            ++i;
            continue;
        }
        auto gate = MVPreviousNextLocation::instance();
        // The max keeps the gate's start at or after the lap's first sample. With span 10, first
        // 100 and a peak at 105, the gate runs from sample 100 to 105.
        gate->setPreviousLocation(values.locationWithSamplesIndex(std::max(i - span, first)));
        gate->setNextLocation(values.locationWithSamplesIndex(i));
        gates.push_back(std::move(gate));
        // Resuming at after + 2 skips the rest of this peak's window, so the next peak lies beyond
        // its 5 s. i + 1 keeps the walk moving if after lies before i.
        i = std::max(after + 2, i + 1);
    }
    return gates;
}

std::vector<MVSectorBuilder::GatePoints> MVSectorBuilder::pointsOfGates(
    const std::vector<MVPreviousNextLocationPtr>& gates) const {
    static const MVLocation kOrigin;
    // With no base location, the plane points are taken about a default-constructed MVLocation,
    // built once.
    const MVLocation& base = session_.baseLocation ? *session_.baseLocation : kOrigin;
    std::vector<GatePoints> points;
    points.reserve(gates.size());
    for (const MVPreviousNextLocationPtr& gate : gates) {
        // An entry is added even for a null gate, leaving both of its ends null, so the result
        // stays index-aligned with gates.
        GatePoints& ends = points.emplace_back();
        if (!gate) continue;
        ends.start = MVHelper::convertLocationToSegment(*gate->previousLocation(), base);
        ends.end = MVHelper::convertLocationToSegment(*gate->nextLocation(), base);
    }
    return points;
}

void MVSectorBuilder::fetchSectorsWithReferenceSectors(
    const std::vector<MVPreviousNextLocationPtr>& gates, MVLap& lap, std::int64_t gateWidth) const {
    const MVStepTimer timer("MVSectorBuilder::fetchSectorsWithReferenceSectors");
    const MVSessionValues values(session_);
    const MVLapPoints points(values, lap, pointsAtHand_);
    std::vector<GatePoints> converted;
    const std::vector<GatePoints>* gatePoints = gatePointsAtHand_;
    // Points set through setGatePointsAtHand are used only when there is one entry per gate;
    // otherwise the gates are converted here.
    if (!gatePoints || gatePoints->size() != gates.size()) {
        converted = pointsOfGates(gates);
        gatePoints = &converted;
    }
    const std::int64_t last = MVSessionValues::signedIndex(lap.indexEnd());
    const Span span = spanOf(lap);
    // The windows that may cross a gate searched from `from`: up to the last one with room for a
    // whole window, or to the lap's end when the search starts later than that.
    const auto searched = [&](std::int64_t j, std::int64_t from) {
        return j >= from && (from > last - span.samples || j < last - span.samples);
    };

    auto sectors = MVSectors::instance();
    // The boundaries start with the lap's start time, so sectors->values().back() below always has
    // a value.
    sectors->addValue(lap.timestampStart());
    std::int64_t searchStart = MVSessionValues::signedIndex(lap.indexStart());
    for (std::size_t g = 0; g < gates.size(); ++g) {
        double crossing = 0.0;
        if (gates[g]) {
            const MV2DSegmentPtr& gateStart = (*gatePoints)[g].start;
            const MV2DSegmentPtr& gateEnd = (*gatePoints)[g].end;
            // Every window's passage through the gate, both ways; windows of a sparse log are
            // long: a window that passes through the gate counts, however far from the gate's
            // point its ends lie.
            // A step of a dense log with neither end within the gate's width of its end point
            // passes nowhere: that is tested once per sample, and the whole passage worked out
            // only for the steps near the gate.
            MVGatePassages passages(gateWidth);
            for (const std::int64_t j : stepsToTest(points, *gateEnd, gateWidth, span, last)) {
                // Each tested window's passage is stored with its start position j. points(j +
                // span) of a window running past the lap is the lap's last point.
                passages.add(
                    j, MVHelper::passageThroughGate(points(j + span.samples), points(j), *gateStart,
                                                    *gateEnd, gateWidth, span.sparse));
            }
            // The first passage, in passages.all() order, that starts in the searched range and
            // goes the session's way gives the crossing. The next gate is then searched from the
            // end of that window, so crossings follow the gates' order.
            for (const auto& passage : passages.all()) {
                if (!searched(passage.position, searchStart) ||
                    passage.passage.along != drivenAlong_) {
                    continue;
                }
                crossing = passage.passage.time;
                searchStart = passage.position + span.samples;
                break;
            }
        }
        // A gate this lap does not pass gives a sector of length 0.
        sectors->addValue(crossing != 0.0 ? crossing : sectors->values().back());
    }
    sectors->addValue(lap.timestampEnd());
    lap.setSectors(std::move(sectors));
}

void MVSectorBuilder::fetchSectorsWithReferenceSectors(
    const std::vector<MVPreviousNextLocationPtr>& gates, MVLap& lap) const {
    fetchSectorsWithReferenceSectors(gates, lap, MVOptionsAndSettings::sharedManager().gateWidth());
}

void MVSectorBuilder::fetchGForceWithLap(MVLap& lap) const {
    const MVStepTimer timer("MVSectorBuilder::fetchGForceWithLap");
    const MVSessionValues values(session_);
    const auto known = [](double value) {
        // kNotAvailable, from a channel or sample with no value, becomes 0 g.
        return value == MVSessionValues::kNotAvailable ? 0.0 : value;
    };
    std::vector<MVGGForcePtr> forces;
    const std::int64_t last = MVSessionValues::signedIndex(lap.indexEnd());
    // One force is made per sample, from indexStart to indexEnd inclusive; a lap whose end index
    // is before its start gets an empty list.
    for (std::int64_t i = MVSessionValues::signedIndex(lap.indexStart()); i <= last; ++i) {
        auto force = MVGGForce::instance();
        force->setXAis(known(values.lateralAccelerationWithSamplesIndex(i)));
        force->setYAis(known(values.longitudinalAccelerationWithSamplesIndex(i)));
        forces.push_back(std::move(force));
    }
    lap.setGForces(std::move(forces));
}
