// The second half of the fast summary parse: the coarse gate-crossing search, the choice of the
// session's circuit and its complete laps.
#include "session/MVDerivedSeries.h"
#include "session/MVDescription.h"
#include "session/MVGLDFileManagerFastOperation.h"
#include "session/MVHelperGeometry.h"
#include "session/MVSessionValues.h"
#include "session/MVStepTimer.h"
#include "session/ZORFileLog.h"

#include "platform/DiagnosticLines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The circuit when it has a start gate (logged), else none.
MVTrackInfoPtr withStartGate(MVTrackInfoPtr track, const ZORFileLogRun& log) {
    // Gives null both for a missing record and for a record whose start gate is empty; the log
    // text is built inside the lambda, so a description is made only when the run's log writes.
    if (!track || !MVStartFinish::hasGate(track->sfLocations())) return nullptr;
    log.write([&] { return "fast fetchSFWithArrayOfLines: " + track->description(); });
    return track;
}

}  // namespace

std::vector<double> MVGLDFileManagerFastOperation::arrayOfNumbersWithSample(
    const std::vector<std::string>& fields) {
    // Shares the full load's field parser, so a "[laptiming]" line yields the same numbers in both
    // loads.
    return MVSessionValues::arrayOfNumbersWithSample(fields);
}

std::size_t MVGLDFileManagerFastOperation::crossingStepRows(const MVFakeIndexes& fakeIndexes) {
    // The typical elapsed-time step over every row, from index 0 to the last; an empty series
    // passes -1 as the last index.
    const double step = MVDerivedSeries::typicalStep(
        fakeIndexes, 0, static_cast<std::int64_t>(fakeIndexes.count()) - 1);
    // Dense logs always step by kCrossingStep rows, whatever their rate.
    if (!MVDerivedSeries::isSparseStep(step)) return kCrossingStep;
    // Sparse logs take the row count nearest half a second, with at least one row. Example: a 0.25
    // s step gives floor(2 + 0.5) = 2 rows, a 0.4 s step floor(1.25 + 0.5) = 1 row, and a 2 s step
    // floor(0.75) = 0, raised to 1.
    return static_cast<std::size_t>(std::max(1.0, std::floor(kCrossingStepSeconds / step + 0.5)));
}

MVGLDFileManagerFastOperation::StepPoints MVGLDFileManagerFastOperation::stepPoints(
    const ChannelNames& headers, const MVSampleRows& samples,
    const MVFakeIndexes& fakeIndexes) const {
    StepPoints points;
    // No rows gives no points, and then no crossings further on.
    if (samples.empty()) return points;
    const MVLocation origin = base();
    const std::size_t stride = crossingStepRows(fakeIndexes);
    // The plane point of a row, unless the row has no position (0, 0), which lies nowhere near
    // the line.
    const auto add = [&](std::size_t row) {
        const auto location =
            MVLocation::location(static_cast<std::int64_t>(row), headers, samples, fakeIndexes);
        // A row is passed over when either coordinate is exactly zero, not only when both are.
        if (location->latitude() == 0 || location->longitude() == 0) return false;
        points.rows.push_back(row);
        points.points.push_back(MVHelper::convertLocationToSegment(*location, origin));
        return true;
    };
    // One point per step plus the final row: ceil(n / stride) is at most n / stride + 1, so + 2
    // leaves room for both.
    points.rows.reserve(samples.size() / stride + 2);
    points.points.reserve(samples.size() / stride + 2);
    // Steps start at rows 0, stride, 2 stride, ... (or at the first row with a position within
    // the step); the last row with a position ends the final step.
    for (std::size_t row = 0; row < samples.size(); row += stride) {
        const std::size_t end = std::min(row + stride, samples.size());
        // The empty loop body is deliberate: the condition adds at most one row per step, the
        // first with a position, and stops there.
        for (std::size_t r = row; r < end && !add(r); ++r) {
        }
    }
    // Walks back from the last row to the last positioned row after those already added. The break
    // on r <= rows.back() keeps rows strictly increasing with no duplicate. Example: 12 rows at
    // stride 5 give rows 0, 5, 10, then 11; 10 rows give 0, 5, then 9.
    for (std::size_t r = samples.size(); r-- > 0;) {
        if (!points.rows.empty() && r <= points.rows.back()) break;
        if (add(r)) break;
    }
    return points;
}

MVStartFinish::Crossings MVGLDFileManagerFastOperation::crossings(
    const StepPoints& points, const MVPreviousNextLocation& start,
    const MVPreviousNextLocation* finish) const {
    // The search of the full load over the step points; its positions are steps, made rows.
    MVStartFinish::Crossings result =
        MVStartFinish::detectCrossings(MVPlanePoints(points.points), start, finish, base());
    for (auto* list : {&result.starts, &result.finishes}) {
        for (MVStartFinish::Crossing& c : *list) {
            c.position =
                static_cast<std::int64_t>(points.rows[static_cast<std::size_t>(c.position)]);
        }
    }
    return result;
}

std::vector<MVStartFinish::Crossing> MVGLDFileManagerFastOperation::arrayOfSFTimeWithSFLocations(
    const MVPreviousNextLocation& sfLocations, const ChannelNames& headers,
    const MVSampleRows& samples, const MVFakeIndexes& fakeIndexes) const {
    // With no finish gate, every crossing of the single gate is reported as a start.
    return crossings(stepPoints(headers, samples, fakeIndexes), sfLocations, nullptr).starts;
}

MVStartFinish::Crossings MVGLDFileManagerFastOperation::arrayOfSFTimeWithSFLocations(
    const MVPreviousNextLocation& sfLocations, const MVPreviousNextLocation& sfLocations2,
    const ChannelNames& headers, const MVSampleRows& samples,
    const MVFakeIndexes& fakeIndexes) const {
    return crossings(stepPoints(headers, samples, fakeIndexes), sfLocations, &sfLocations2);
}

double MVGLDFileManagerFastOperation::averageDistanceUsingGroupMethod(
    const std::vector<MVStartFinish::Crossing>& crossings, const MVDistances& distances) {
    return MVStartFinish::averageDistanceUsingGroupMethod(crossings, distances);
}

double MVGLDFileManagerFastOperation::averageDistanceUsingGroupMethod(
    const std::vector<MVStartFinish::Crossing>& starts,
    const std::vector<MVStartFinish::Crossing>& finishes, const MVDistances& distances) {
    return MVStartFinish::averageDistanceUsingGroupMethod(starts, finishes, distances);
}

double MVGLDFileManagerFastOperation::measuredLapDistance(const MVTrackInfo& record,
                                                          const StepPoints& points,
                                                          const MVDistances& distances) const {
    // A record without a start gate measures 0, and so competes with its whole length in
    // chooseCircuit.
    if (!MVStartFinish::hasGate(record.sfLocations())) return 0;
    if (MVStartFinish::hasGate(record.sfLocations2())) {
        const auto found = crossings(points, *record.sfLocations(), record.sfLocations2().get());
        // Split gates need at least one finish to pair with a start.
        if (found.finishes.empty()) return 0;
        return averageDistanceUsingGroupMethod(found.starts, found.finishes, distances);
    }
    const auto found = crossings(points, *record.sfLocations(), nullptr);
    // A single gate needs two crossings to close one lap.
    if (found.starts.size() <= 1) return 0;
    return averageDistanceUsingGroupMethod(found.starts, distances);
}

MVTrackInfoPtr MVGLDFileManagerFastOperation::fetchSFWithArrayOfLines(
    const Lines& lines, const ChannelNames& headers, const MVSampleRows& samples,
    const MVFakeIndexes& fakeIndexes, const MVDistances& distances, const TrackList& tracks) const {
    // Step points are built once here and shared by every candidate's crossing test.
    return chooseCircuit(lines, stepPoints(headers, samples, fakeIndexes), distances, tracks);
}

MVTrackInfoPtr MVGLDFileManagerFastOperation::chooseCircuit(const Lines& lines,
                                                            const StepPoints& points,
                                                            const MVDistances& distances,
                                                            const TrackList& tracks) const {
    const MVStepTimer timer("MVGLDFileManagerFastOperation::fetchSFWithArrayOfLines");
    const auto logCandidate = [](const MVTrackInfo& candidate, double lapDistance) {
        // The buffer holds only the numbers; the track name is appended afterwards, so a long name
        // is never cut off.
        char line[160];
        std::snprintf(line, sizeof line, "Length: %3.2f Lap: %3.2f, Diff: %3.2f, ",
                      candidate.length(), lapDistance, std::fabs(candidate.length() - lapDistance));
        platform::writeDiagnosticLine(platform::DiagnosticArea::Loading,
                                      line + candidate.trackName());
    };

    // With no candidate, this default record is what withStartGate receives.
    MVTrackInfoPtr result = MVTrackInfo::instance();
    if (MVTrackInfoPtr own = MVStartFinish::trackInfoFromLaptiming(lines)) {
        // The file's own gates, named after the candidate nearest in length.
        double lapDistance = 0;
        if (MVStartFinish::hasGate(own->sfLocations2())) {
            const auto found = crossings(points, *own->sfLocations(), own->sfLocations2().get());
            // Split file gates that are never finished give null at once; the candidates are not
            // looked at.
            if (found.finishes.empty()) return nullptr;
            lapDistance = averageDistanceUsingGroupMethod(found.starts, found.finishes, distances);
        } else {
            const auto found = crossings(points, *own->sfLocations(), nullptr);
            if (found.starts.size() <= 1) {
                // The file's gate does not cut this session: the first candidate as it stands.
                return tracks.empty() ? nullptr : withStartGate(tracks.front(), log_);
            }
            lapDistance = averageDistanceUsingGroupMethod(found.starts, distances);
        }
        // A running nearest: each candidate is compared with the length the record holds now,
        // which starts as the file's own. Example: lap 1020 m, own length 1200, candidates 1000
        // then 1030: 1000 is taken (20 < 180), then 1030 (10 < 20).
        for (const MVTrackInfoPtr& candidate : tracks) {
            logCandidate(*candidate, lapDistance);
            // A strict comparison, so on a tie the earlier name stays.
            if (std::fabs(lapDistance - candidate->length()) <
                std::fabs(lapDistance - own->length())) {
                own->setTrackName(candidate->trackName());
                own->setLength(candidate->length());
            }
        }
        return withStartGate(std::move(own), log_);
    }
    // No gate in the file: the candidate whose own gates give laps nearest its length.
    double bound = std::numeric_limits<double>::max();
    for (const MVTrackInfoPtr& candidate : tracks) {
        // Rounding to float can turn near-equal distances into exact ties, which the strict
        // comparison below settles in favour of the earlier candidate.
        const float measured =
            static_cast<float>(measuredLapDistance(*candidate, points, distances));
        logCandidate(*candidate, measured);
        const double gap = std::fabs(candidate->length() - static_cast<double>(measured));
        if (gap < bound) {
            bound = gap;
            result = candidate;
        }
    }
    return withStartGate(std::move(result), log_);
}

MVLapsPtr MVGLDFileManagerFastOperation::fetchLapsWithArrayOfLines(
    const Lines& /*lines*/, const ChannelNames& headers, const MVSampleRows& samples,
    const MVFakeIndexes& fakeIndexes, const MVDistances& distances,
    const std::filesystem::path& /*url*/) const {
    // trackInfo() reads the circuit under the state mutex. With no circuit chosen there is nothing
    // to cut.
    const MVTrackInfoPtr track = trackInfo();
    if (!track) return nullptr;
    return cutLaps(*track, stepPoints(headers, samples, fakeIndexes), distances);
}

MVLapsPtr MVGLDFileManagerFastOperation::cutLaps(const MVTrackInfo& track, const StepPoints& points,
                                                 const MVDistances& distances) const {
    const MVStepTimer timer("MVGLDFileManagerFastOperation::fetchLapsWithArrayOfLines");
    if (!MVStartFinish::hasGate(track.sfLocations())) return nullptr;
    const bool split = MVStartFinish::hasGate(track.sfLocations2());
    // A lap is cut only over the gates that count for the record: the finish gate only when it is
    // set.
    const auto found =
        crossings(points, *track.sfLocations(), split ? track.sfLocations2().get() : nullptr);

    auto laps = MVLaps::instance();
    const auto addLap = [&](const MVStartFinish::Crossing& from,
                            const MVStartFinish::Crossing& to) {
        auto lap = MVLap::instance();
        // Numbers run 1, 2, 3, ... in the order the laps are added.
        lap->setNumber(laps->count() + 1);
        lap->setIndexStart(static_cast<std::uint64_t>(from.position));
        lap->setIndexEnd(static_cast<std::uint64_t>(to.position));
        lap->setDuration(to.time - from.time);
        // The distance is the difference of the cumulative distances at the two crossing rows, so
        // it depends on the coarse step rows, not on the exact gate points.
        lap->setDistance(distances.valueAtIndex(to.position) -
                         distances.valueAtIndex(from.position));
        laps->addLap(std::move(lap));
    };
    if (split) {
        // Relies on the search's rule that a finish is kept only while a lap is open, so start k
        // exists for every finish k.
        for (std::size_t k = 0; k < found.finishes.size(); ++k) {
            addLap(found.starts[k], found.finishes[k]);
        }
    } else {
        // n crossings of a single gate give n - 1 laps; one or none give none.
        for (std::size_t k = 1; k < found.starts.size(); ++k) {
            addLap(found.starts[k - 1], found.starts[k]);
        }
    }
    log_.write([&] {
        return "fast fetchLapsWithArrayOfLines: " +
               MVDescription::lineListText(laps->data(), [](const MVLapPtr& lap) {
                   return MVDescription::formatted("%llu: %.2f s",
                                                   static_cast<unsigned long long>(lap->number()),
                                                   lap->duration());
               });
    });
    // An empty list is returned as null, which callers read as "no lap completed".
    return laps->count() == 0 ? nullptr : laps;
}
