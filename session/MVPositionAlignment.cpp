/*
 * Aligns a lap with a reference lap by position and derives delta time and delta speed from that
 * alignment. fetchPositionIndexWithReferenceLap gives the lap one timestamp per reference sample:
 * the time at which the lap passed nearest that reference point. It finds these times with a
 * forward scan that resumes at the last match. The two delta functions read those timestamps, so
 * the alignment must be fetched first.
 */
#include "session/MVPositionAlignment.h"

#include "session/MVHelperGeometry.h"
#include "session/MVHelperKeys.h"
#include "session/MVLapPoints.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVSessionValues.h"

#include <algorithm>

namespace MVPositionAlignment {

void fetchPositionIndexWithReferenceLap(const MVLap& referenceLap,
                                        const MVSessionRecord& referenceSession, MVLap& lap,
                                        const MVSessionRecord& lapSession) {
    fetchPositionIndexWithReferenceLap(referenceLap, referenceSession, lap, lapSession, nullptr,
                                       nullptr);
}

void fetchPositionIndexWithReferenceLap(const MVLap& referenceLap,
                                        const MVSessionRecord& referenceSession, MVLap& lap,
                                        const MVSessionRecord& lapSession,
                                        const MVPlanePoints* lapPoints,
                                        const MVPlanePoints* referencePoints) {
    const MVSessionValues ofReferenceSession(referenceSession);
    const std::string& timeKey = MVHelper::Key_Time();
    auto positions = MVPositionIndexes::instance();
    const auto refStart = static_cast<std::int64_t>(referenceLap.indexStart());
    const auto refEnd = static_cast<std::int64_t>(referenceLap.indexEnd());
    // One value per reference sample (at least the lap's start and end).
    positions->reserve(static_cast<std::size_t>(std::max<std::int64_t>(refEnd - refStart + 1, 2)));

    // The lap itself, or an identical one, takes the reference's sample times directly, with the
    // first and last entries set to the exact start and end timestamps.
    if (&lap == &referenceLap || lap.checkIdentical(referenceLap)) {
        for (std::int64_t r = refStart; r <= refEnd; ++r) {
            if (r == refStart) {
                positions->addValue(referenceLap.timestampStart());
            } else if (r == refEnd) {
                positions->addValue(referenceLap.timestampEnd());
            } else {
                positions->addValue(
                    ofReferenceSession.floatValueWithSamplesIndex(r, timeKey, &referenceLap));
            }
        }
        lap.setPositionIndexes(std::move(positions));
        return;
    }

    const double gateWidth = static_cast<double>(MVOptionsAndSettings::sharedManager().gateWidth());
    const auto lapEnd = static_cast<std::int64_t>(lap.indexEnd());

    // The first and last entries are the lap's own start and end times, with one entry for each
    // inner reference sample between them. A reference of at least two samples thus gets exactly
    // refEnd - refStart + 1 entries.
    positions->addValue(lap.timestampStart());
    double last = lap.timestampStart();
    const auto lapStart = static_cast<std::int64_t>(lap.indexStart());
    std::int64_t n = lapStart;
    // Read in place from the points at hand.
    const MVLapPoints ofReference(ofReferenceSession, referenceLap, referencePoints);
    const MVLapPoints ofLap(MVSessionValues(lapSession), lap, lapPoints);
    // The search for each reference point starts at n, where the previous match was found, so the
    // lap is scanned forward rather than from its start each time.
    for (std::int64_t r = refStart + 1; r < refEnd; ++r) {
        const MVPoint& p = ofReference.point(r);
        for (std::int64_t a = n; a < lapEnd; ++a) {
            // Compares the distance to p at sample a with the distances two samples before and two
            // after it.
            const double dB = MVHelper::distanceOfPoints(ofLap.point(a - 2), p);
            const double dA = MVHelper::distanceOfPoints(ofLap.point(a), p);
            const double dE = MVHelper::distanceOfPoints(ofLap.point(a + 2), p);
            if (dB == dA && dA == dE) {  // standing still, or clamped at the lap's end
                last = ofLap.time(a - 2);
                n = a;
                break;
            }
            // A candidate is a local nearest sample within the gate width. The passing time
            // between b and e is interpolated from the triangle of distances; a result after e's
            // time means the passing lies further on, so the scan goes on.
            if (dB >= dA && dE >= dA && dA <= gateWidth) {
                const MV2DSegment b = ofLap(a - 2);
                const MV2DSegment e = ofLap(a + 2);
                const double u = MVHelper::interpolateTimeUsingSSSTriangles(ofReference(r), b, e);
                if (u > e.time()) continue;
                if (u < b.time()) {
                    // Look again a little earlier for the next place, but never before the lap.
                    n = std::max<std::int64_t>(a - 10, lapStart);
                    continue;
                }
                last = u;
                n = a;
                break;
            }
        }
        // Without a match for r, last still holds the previous match (or the lap's start time), so
        // that time is repeated and the list keeps one entry per reference point.
        positions->addValue(last);
    }
    positions->addValue(lap.timestampEnd());
    lap.setPositionIndexes(std::move(positions));
}

double floatValueOfDeltaTWithIndex(std::int64_t k, const MVLap& lap, const MVLap& referenceLap) {
    const auto& p = *lap.positionIndexes();
    const auto& q = *referenceLap.positionIndexes();
    // Each lap's elapsed time to position k from its own first entry. Example: lap (42.3 - 10.0 =
    // 32.3) minus reference (41.8 - 5.0 = 36.8) gives -4.5, meaning the lap reached k 4.5 s
    // sooner.
    return (p.valueAtIndex(k) - p.valueAtIndex(0)) - (q.valueAtIndex(k) - q.valueAtIndex(0));
}

double floatValueOfDeltaSWithIndex(std::int64_t k, const MVLap& lap,
                                   const MVSessionRecord& lapSession, const MVLap& referenceLap,
                                   const MVSessionRecord& referenceSession) {
    auto speedAt = [&](const MVLap& l, const MVSessionRecord& session) {
        const MVSessionValues values(session);
        // Position k is turned into a time offset from the lap's start, then into the sample at
        // that time, whose speed is read; the result is the lap's speed minus the reference's.
        const double t = l.timestampStart() + l.calculatePositionTimestamp(static_cast<double>(k));
        const std::int64_t i = values.indexOfSamplesFromTimestamp(l, t);
        return values.floatValueWithSamplesIndex(i, MVHelper::Key_Speed(), &l);
    };
    return speedAt(lap, lapSession) - speedAt(referenceLap, referenceSession);
}

}  // namespace MVPositionAlignment
