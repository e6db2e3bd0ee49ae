/*
 * Finds where a session's samples pass a track's start/finish gates, and picks the track record
 * whose gates fit a session. samplePoints turns the session rows into plane points about a base
 * location. detectCrossings walks those points step by step, collects passages through the start
 * gate and an optional separate finish gate, and pairs them into start and finish crossings. The
 * group-method averages reduce crossing positions to a typical lap distance, and
 * fetchSFWithArrayOfLines uses that distance to judge the record in use, the file's own laptiming
 * gates or a list of candidates. CrossingsMemo lets one load reuse a detection of the same points
 * and gates.
 */
#include "session/MVStartFinish.h"

#include "session/MVGLDFormat.h"
#include "session/MVGateCrossing.h"
#include "session/MVHelperGeometry.h"
#include "session/MVHelperKeys.h"
#include "session/MVLaps.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVSessionValues.h"
#include "session/ZORFileLog.h"

#include "platform/PartRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace MVStartFinish {

namespace {

// A sample is near a gate when either of its coordinates lies within this distance of the gate's
// next end. It only filters which steps get the full passage test.
constexpr double kNearGate = 50.0;

// A gate's two ends as plane segments about the same base as the sample points, so both can be
// compared directly.
struct PlaneGate {
    MV2DSegmentPtr previous;
    MV2DSegmentPtr next;
};

PlaneGate planeGate(const MVPreviousNextLocation& gate, const MVLocation& base) {
    const MVLocation empty;
    // A missing end is converted as a default-constructed location. The reference binds to the
    // local, so both segments always exist.
    const MVLocation& prev = gate.previousLocation() ? *gate.previousLocation() : empty;
    const MVLocation& next = gate.nextLocation() ? *gate.nextLocation() : empty;
    return {MVHelper::convertLocationToSegment(prev, base),
            MVHelper::convertLocationToSegment(next, base)};
}

bool near(const MVPoint& p, const PlaneGate& gate) {
    const MVPoint g = gate.next->point();
    // The test uses OR, so it admits a band along each axis rather than a box around the point.
    return std::fabs(p.x - g.x) <= kNearGate || std::fabs(p.y - g.y) <= kNearGate;
}

// Clusters lap distances and returns the mean of the largest cluster, so that out laps and partial
// laps do not skew the result. Example: 1000, 1020, 500, 990 form {1000, 1020, 990} and {500}, and
// the result is 1003.33. Empty input gives 0.
double groupMean(const std::vector<double>& lapDistances) {
    std::vector<std::vector<double>> groups;
    for (double d : lapDistances) {
        bool joined = false;
        for (auto& g : groups) {
            // The tolerance is 10% of the group's first member, not of its running mean. A group
            // whose first value is 0 or negative admits no other value.
            if (std::fabs(g.front() - d) < 0.1 * g.front()) {
                g.push_back(d);
                joined = true;
                break;
            }
        }
        if (!joined) groups.push_back({d});
    }
    const std::vector<double>* largest = nullptr;
    for (const auto& g : groups) {
        // Strict comparison: on a tie in size, the earliest group formed wins.
        if (largest == nullptr || g.size() > largest->size()) largest = &g;
    }
    if (largest == nullptr) return 0;
    double sum = 0;
    for (double d : *largest) sum += d;
    return sum / static_cast<double>(largest->size());
}

// detectCrossings with the shared options' gate width, through the load's memo when there is one.
Crossings crossingsOf(CrossingsMemo* memo, const MVPlanePoints& points,
                      const MVPreviousNextLocation& start, const MVPreviousNextLocation* finish,
                      const MVLocation& base) {
    if (memo) return memo->detect(points, start, finish, base);
    return detectCrossings(points, start, finish, base);
}

// Typical lap distance of the record's own gates on the session (0 when they give no lap).
double averageForRecord(const MVTrackInfo& record, const MVPlanePoints& points,
                        const MVDistances& distances, const MVLocation& base, CrossingsMemo* memo) {
    // Without a complete start gate there is nothing to detect, so the record gives no lap.
    if (!hasGate(record.sfLocations())) return 0;
    const bool split = hasGate(record.sfLocations2());
    const auto crossings = crossingsOf(memo, points, *record.sfLocations(),
                                       split ? record.sfLocations2().get() : nullptr, base);
    // With a separate finish gate, one finish already closes a lap. A single start gate needs two
    // starts to enclose one.
    if (split) {
        if (crossings.finishes.empty()) return 0;
        return averageDistanceUsingGroupMethod(crossings.starts, crossings.finishes, distances);
    }
    if (crossings.starts.size() < 2) return 0;
    return averageDistanceUsingGroupMethod(crossings.starts, distances);
}

}  // namespace

// Entries are matched by the address of the points object and by an exact comparison of the key. A
// different points object with equal values is therefore detected again. The search is linear over
// every stored entry.
const Crossings& CrossingsMemo::detect(const MVPlanePoints& points,
                                       const MVPreviousNextLocation& start,
                                       const MVPreviousNextLocation* finish,
                                       const MVLocation& base) {
    // The width is read on every call and put into the key, so a changed setting never returns a
    // stale detection.
    const std::int64_t width = MVOptionsAndSettings::sharedManager().gateWidth();
    // The places detectCrossings reads of the gates (a missing point reads 0, 0).
    std::vector<double> key{static_cast<double>(width), base.latitude(), base.longitude(),
                            finish != nullptr ? 1.0 : 0.0};
    const auto addGate = [&key](const MVPreviousNextLocation& gate) {
        for (const auto& location : {gate.previousLocation(), gate.nextLocation()}) {
            key.push_back(location ? location->latitude() : 0.0);
            key.push_back(location ? location->longitude() : 0.0);
        }
    };
    addGate(start);
    if (finish != nullptr) addGate(*finish);
    // Bit for bit: a NaN place never matches, and such a pair is detected afresh.
    for (const Entry& entry : entries_) {
        if (entry.points == &points && entry.key == key) {
            return entry.crossings;
        }
    }
    // The detection uses the same width that went into the key, so the stored result always
    // matches what the key describes.
    entries_.push_back(
        {std::move(key), &points, detectCrossings(points, start, finish, base, width)});
    return entries_.back().crossings;
}

// A gate counts only when both of its ends are present.
bool hasGate(const MVPreviousNextLocationPtr& gate) {
    return gate && gate->previousLocation() && gate->nextLocation();
}

MVPlanePointsPtr samplePoints(const std::vector<std::string>& headers, const MVSampleRows& samples,
                              const std::shared_ptr<const MVFakeIndexes>& fakeIndexes,
                              const MVLocation& base) {
    // The stretches of samples are worked out side by side, each into its own part of the lists.
    const std::size_t count = samples.size();
    // Example: 10000 samples make 3 parts, covering 0–4095, 4096–8191 and 8192–9999.
    constexpr std::size_t kSamplesPerPart = 4096;
    std::vector<MVPoint> points(count);
    // Bytes rather than vector<bool>. vector<bool> packs bits, so parts writing neighbouring
    // elements concurrently would race. It is converted only after all parts finish.
    std::vector<unsigned char> located(count);
    const MVLocation::Columns columns = MVLocation::positionColumns(headers, samples);
    platform::PartRunner::runShared(
        (count + kSamplesPerPart - 1) / kSamplesPerPart,
        [&](std::size_t part) {
            const std::size_t begin = part * kSamplesPerPart;
            const std::size_t end = std::min(count, begin + kSamplesPerPart);
            for (std::size_t i = begin; i < end; ++i) {
                const MVLocation location =
                    MVLocation::at(static_cast<std::int64_t>(i), columns, samples, *fakeIndexes);
                points[i] = MVHelper::convertLocationToMeter(location, base);
                // A sample counts as located only when both its latitude and longitude are
                // non-zero.
                located[i] = location.latitude() != 0 && location.longitude() != 0;
            }
        },
        platform::PartRunner::defaultThreads());
    return std::make_shared<MVPlanePoints>(
        std::move(points), std::vector<bool>(located.begin(), located.end()), fakeIndexes);
}

Crossings detectCrossings(const MVPlanePoints& points, const MVPreviousNextLocation& start,
                          const MVPreviousNextLocation* finish, const MVLocation& base,
                          std::optional<std::int64_t> gateWidth) {
    // An explicit width overrides the shared setting. CrossingsMemo passes the width it put into
    // its key.
    const std::int64_t width =
        gateWidth ? *gateWidth : MVOptionsAndSettings::sharedManager().gateWidth();
    const PlaneGate s = planeGate(start, base);
    std::optional<PlaneGate> f;
    if (finish != nullptr) f = planeGate(*finish, base);
    // Every passage through either gate, both ways; which of them are crossings is settled once
    // the session's direction through each gate is known.
    MVGatePassages startPassages(width);
    MVGatePassages finishPassages(width);
    // A sample without a position (0, 0) lies nowhere near the line: each step runs from one
    // sample with a position to the next.
    const auto located = [&](size_t i) { return points.located(i); };
    // Leading samples without a position are skipped, so the first step starts at a located
    // sample.
    size_t i = 0;
    while (i < points.size() && !located(i)) ++i;
    while (i < points.size()) {
        size_t j = i + 1;
        while (j < points.size() && !located(j)) ++j;
        // The last sample would pair with itself, which crosses nothing.
        if (j == points.size()) break;
        // However far apart the two samples lie (sparse logs), a step that passes through a gate
        // is tested: either end near the gate will do.
        const MVPoint& at = points.point(j);
        const MVPoint& before = points.point(i);
        const bool nearGate =
            near(at, s) || near(before, s) || (f && (near(at, *f) || near(before, *f)));
        if (nearGate) {
            const MV2DSegment current = points.segment(j);
            const MV2DSegment previous = points.segment(i);
            // A passage is recorded at the earlier sample of the step, i, not at j.
            const auto position = static_cast<std::int64_t>(i);
            startPassages.add(position, MVHelper::passageThroughGate(current, previous, *s.previous,
                                                                     *s.next, width, true));
            if (f) {
                finishPassages.add(position,
                                   MVHelper::passageThroughGate(current, previous, *f->previous,
                                                                *f->next, width, true));
            }
        }
        i = j;
    }

    Crossings result;
    result.startsAlong = startPassages.drivenAlong();
    const auto starts = startPassages.crossings();
    const auto finishes = finishPassages.crossings();
    // A finish crossing counts only while a lap is open; at one step the start comes first.
    auto nextFinish = finishes.begin();
    const auto finishesBefore = [&](std::int64_t position) {
        // The comparison is strict, so a finish at the same position as a start is handled after
        // that start.
        for (; nextFinish != finishes.end() && nextFinish->position < position; ++nextFinish) {
            // A finish is kept only while exactly one start is unmatched, so finish k always
            // follows start k.
            if (result.starts.size() == result.finishes.size() + 1) {
                result.finishes.push_back({nextFinish->position, nextFinish->passage.time});
            }
        }
    };
    for (const auto& c : starts) {
        finishesBefore(c.position);
        result.starts.push_back({c.position, c.passage.time});
    }
    // Flushes the finishes after the last start.
    finishesBefore(std::numeric_limits<std::int64_t>::max());
    return result;
}

// One lap for each pair of consecutive starts. n crossings give n − 1 laps, and fewer than two
// give none, which makes the result 0.
double averageDistanceUsingGroupMethod(const std::vector<Crossing>& crossings,
                                       const MVDistances& distances) {
    std::vector<double> laps;
    for (size_t k = 1; k < crossings.size(); ++k) {
        laps.push_back(distances.valueAtIndex(crossings[k].position) -
                       distances.valueAtIndex(crossings[k - 1].position));
    }
    return groupMean(laps);
}

double averageDistanceUsingGroupMethod(const std::vector<Crossing>& starts,
                                       const std::vector<Crossing>& finishes,
                                       const MVDistances& distances) {
    std::vector<double> laps;
    // Pairs the k-th start with the k-th finish. Extra starts without a finish are ignored.
    for (size_t k = 0; k < finishes.size() && k < starts.size(); ++k) {
        laps.push_back(distances.valueAtIndex(finishes[k].position) -
                       distances.valueAtIndex(starts[k].position));
    }
    return groupMean(laps);
}

// The numbers are read as next longitude, next latitude, previous longitude, previous latitude,
// and each is divided by its decimal-minutes factor. Numbers beyond the fourth are ignored here.
MVPreviousNextLocationPtr gateFromLaptimingNumbers(const std::vector<double>& numbers) {
    if (numbers.size() < 4) return nullptr;
    auto gate = MVPreviousNextLocation::instance();
    gate->nextLocation()->setLongitude(numbers[0] / MVHelper::LONGITUDE_TO_DECIMAL_MINUTES);
    gate->nextLocation()->setLatitude(numbers[1] / MVHelper::LATITUDE_TO_DECIMAL_MINUTES);
    gate->previousLocation()->setLongitude(numbers[2] / MVHelper::LONGITUDE_TO_DECIMAL_MINUTES);
    gate->previousLocation()->setLatitude(numbers[3] / MVHelper::LATITUDE_TO_DECIMAL_MINUTES);
    return gate;
}

MVTrackInfoPtr trackInfoFromLaptiming(const std::vector<std::string_view>& lines) {
    size_t i = 0;
    while (i < lines.size() && lines[i] != MVGLDFormat::kLaptimingSection) ++i;
    if (i == lines.size()) {
        ZORFileLog::writeToTextFile("GLD File doesn't provide SF locations");
        return nullptr;
    }
    std::vector<double> numbers;
    // Numbers are gathered from the lines after the header until the data section, or until a
    // finish-kind line has been added. Lines of kind Other contribute nothing.
    for (++i; i < lines.size() && lines[i] != MVGLDFormat::kDataSection; ++i) {
        if (lines[i].empty()) continue;
        const auto parsed = MVGLDFormat::parseLaptimingLine(lines[i]);
        if (parsed.kind == MVGLDFormat::LaptimingLine::Kind::Other) continue;
        numbers.insert(numbers.end(), parsed.numbers.begin(), parsed.numbers.end());
        if (parsed.kind == MVGLDFormat::LaptimingLine::Kind::Finish) break;
    }
    if (numbers.size() < 4) return nullptr;
    auto record = MVTrackInfo::instance();
    record->setSfLocations(gateFromLaptimingNumbers(numbers));
    // A second gate is built only for exactly eight numbers. Five, six or seven numbers give the
    // first gate alone.
    if (numbers.size() == 8) {
        record->setSfLocations2(
            gateFromLaptimingNumbers(std::vector<double>(numbers.begin() + 4, numbers.end())));
    }
    return record;
}

// Copies the lines from the laptiming header through the data header, both included. Without a
// data header the copy runs to the end, and without a laptiming header it is empty.
std::vector<std::string> laptimingLines(const std::vector<std::string_view>& lines) {
    auto first = std::find(lines.begin(), lines.end(), MVGLDFormat::kLaptimingSection);
    if (first == lines.end()) return {};
    auto last = std::find(first + 1, lines.end(), MVGLDFormat::kDataSection);
    if (last != lines.end()) ++last;
    return std::vector<std::string>(first, last);
}

MVTrackInfoPtr fetchSFWithArrayOfLines(const std::vector<std::string_view>& lines,
                                       const MVPlanePoints& points, const MVDistances& distances,
                                       const std::vector<MVTrackInfoPtr>& candidates,
                                       const CircuitInUse& circuit, CrossingsMemo* memo) {
    const MVLocation& base = circuit.base;
    MVTrackInfoPtr result;

    // Three sources are tried in order. First comes the record in use, then the file's own
    // laptiming gates, and last the best-fitting candidate.
    if (const auto& inUse = circuit.record) {
        // A further file must fit the record in use.
        if (!hasGate(inUse->sfLocations())) return MVTrackInfo::blank();
        const bool split = hasGate(inUse->sfLocations2());
        const auto crossings = crossingsOf(memo, points, *inUse->sfLocations(),
                                           split ? inUse->sfLocations2().get() : nullptr, base);
        double a = 0;
        if (split) {
            // blank() is returned when the fit cannot be judged. nullptr is returned when it is
            // judged and fails.
            if (crossings.finishes.empty()) return MVTrackInfo::blank();
            a = averageDistanceUsingGroupMethod(crossings.starts, crossings.finishes, distances);
        } else {
            if (crossings.starts.size() < 2) return MVTrackInfo::blank();
            a = averageDistanceUsingGroupMethod(crossings.starts, distances);
        }
        const auto& fastest = circuit.firstFastestLap;
        if (!fastest) return MVTrackInfo::blank();
        // The record in use is kept when the average lap lies within 10% of the first fastest lap.
        // Example: a fastest lap of 2000 accepts an average of 2150 (gap 150 ≤ 200) and rejects
        // 2300.
        if (std::fabs(fastest->distance() - a) <= 0.1 * fastest->distance()) return inUse;
        return nullptr;
    }

    if (auto own = trackInfoFromLaptiming(lines)) {
        const bool split = hasGate(own->sfLocations2());
        const auto crossings = crossingsOf(memo, points, *own->sfLocations(),
                                           split ? own->sfLocations2().get() : nullptr, base);
        double a = 0;
        if (split) {
            if (crossings.finishes.empty()) return nullptr;
            a = averageDistanceUsingGroupMethod(crossings.starts, crossings.finishes, distances);
        } else if (crossings.starts.size() < 2) {
            result = candidates.empty() ? nullptr : candidates.front();
            return result && hasGate(result->sfLocations()) ? result : nullptr;
        } else {
            a = averageDistanceUsingGroupMethod(crossings.starts, distances);
        }
        // Compares against own's current length, which each adoption updates, so own ends with the
        // name and length of the closest candidate, keeping its own gates. Example: a = 1500, own
        // length 0, candidates 1400 and 1520: 1400 is adopted, then 1520.
        for (const auto& c : candidates) {
            if (std::fabs(a - own->length()) > std::fabs(a - c->length())) {
                own->setTrackName(c->trackName());
                own->setLength(c->length());
            }
        }
        return own;
    }

    double bestGap = 0;
    for (const auto& c : candidates) {
        // Candidates whose own gates give no lap read 0 and are passed over. The average is
        // narrowed to single precision before the length gap is taken.
        const float a = static_cast<float>(averageForRecord(*c, points, distances, base, memo));
        if (a == 0) continue;
        const double gap = std::fabs(c->length() - a);
        // Strict comparison: on an equal gap, the earlier candidate stays.
        if (!result || gap < bestGap) {
            result = c;
            bestGap = gap;
        }
    }
    return result && hasGate(result->sfLocations()) ? result : nullptr;
}

std::int64_t quickCheckLapsNumber(const MVPreviousNextLocation* start,
                                  const MVPreviousNextLocation* finish,
                                  const MVSessionRecord& firstSession,
                                  std::optional<std::int64_t> gateWidth) {
    // Without a start gate or without the session's rows, headers or elapsed times, the count is
    // 0.
    if (start == nullptr || !firstSession.rows || !firstSession.headers ||
        !firstSession.fakeIndexes) {
        return 0;
    }
    const MVLocation base = firstSession.baseLocationOrOrigin();
    // The points live only here, so they may share the record's elapsed times without owning
    // them.
    const std::shared_ptr<const MVFakeIndexes> times(std::shared_ptr<const MVFakeIndexes>(),
                                                     firstSession.fakeIndexes);
    const auto points = samplePoints(*firstSession.headers, *firstSession.rows, times, base);
    const auto crossings = detectCrossings(*points, *start, finish, base, gateWidth);
    // With a finish gate, each kept finish is a lap. With one gate, laps are the gaps between
    // starts, never below 0.
    if (finish != nullptr) return static_cast<std::int64_t>(crossings.finishes.size());
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(crossings.starts.size()) - 1);
}

// Builds a gate from the location ten samples before n to the location at n. The lap is only
// checked for presence.
MVPreviousNextLocationPtr findSFLocationsWithIndexOfFirstGLDFile(
    std::int64_t n, const MVLap* firstWholeFileLap, const MVSessionRecord& firstSession) {
    if (!firstWholeFileLap) return nullptr;
    const MVSessionValues values(firstSession);
    auto gate = MVPreviousNextLocation::instance();
    // For n below 10 the index is negative, and MVSessionValues reads it as sample 0.
    gate->setPreviousLocation(values.locationWithSamplesIndex(n - 10));
    gate->setNextLocation(values.locationWithSamplesIndex(n));
    return gate;
}

// Gives nullptr when either the location or the base is missing.
MV2DSegmentPtr segmentFromLocation(const MVLocation* location, const MVLocationPtr& base) {
    if (location == nullptr || !base) return nullptr;
    return MVHelper::convertLocationToSegment(*location, *base);
}

}  // namespace MVStartFinish
