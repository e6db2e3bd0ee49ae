// The per-lap analysis that follows lap cutting.
#include "session/MVLapCutter.h"
#include "session/MVLapMapData.h"
#include "session/MVPositionAlignment.h"
#include "session/MVSectorBuilder.h"
#include "session/MVSessionValues.h"
#include "session/MVVideoLinks.h"

namespace MVLapCutter {

// The gates are built by a sector builder over the reference lap's own session record. Callers
// compute them once and pass them to every lap's `runFollowUp`.
std::vector<MVPreviousNextLocationPtr> referenceSectorGates(const Reference& reference) {
    return MVSectorBuilder(reference.session).fetchBestSpeedStartFinishWithLap(reference.lap);
}

MVPlanePointsPtr lapPoints(const MVLap& lap, const MVSessionRecord& session) {
    // Points the lap's map already holds are reused when a sector list is indexed by sample and
    // reaches past the lap's last sample. The shared pointer is returned, not a copy.
    if (lap.map()) {
        for (const MVMapPoints& list : lap.map()->sectorSegments()) {
            const MVPlanePointsPtr& points = list.planePoints();
            if (points && points->ofSamples() && lap.indexEnd() < points->size()) return points;
        }
    }
    const MVSessionValues values(session);
    std::vector<MV2DSegmentPtr> points;
    // A lap ending before it starts gives an empty point set.
    if (lap.indexEnd() < lap.indexStart()) return std::make_shared<MVPlanePoints>(points);
    // The vector is sized so that it reads by sample index: indexStart 100 and indexEnd 250 give
    // 251 slots, with 0 to 99 left null.
    points.resize(static_cast<std::size_t>(lap.indexEnd()) + 1);
    for (std::uint64_t i = lap.indexStart(); i <= lap.indexEnd(); ++i) {
        points[i] = values.segmentWithSampleIndex(static_cast<std::int64_t>(i), lap);
    }
    return std::make_shared<MVPlanePoints>(points);
}

void runFollowUp(MVLap& lap, const std::vector<MVPreviousNextLocationPtr>& gates,
                 const MVPlanePoints* referencePoints, const MVLapCutInput& input,
                 const Reference& reference, bool sessionStartsAlong,
                 const std::vector<MVSectorBuilder::GatePoints>* gatePoints) {
    lap.setTopSpeedKilometresPerHour(MVSessionValues(input.session).topSpeedKilometresPerHour(lap));
    MVSectorBuilder sectors(input.session);
    sectors.setPointsAtHand(input.points.get());
    sectors.setGatePointsAtHand(gatePoints);
    // The gates are the reference lap's, which its session drives through their own way.
    sectors.setDrivenAlong(sessionStartsAlong == reference.startsAlong);
    // This fetch must come before the map data, because `fetchMapDataWithLap` cuts the map at the
    // lap's sector boundaries.
    sectors.fetchSectorsWithReferenceSectors(gates, lap);
    MVVideoLinks videos(input.session);
    videos.fetchVideosWithLap(lap, input.aviSection, input.videoIndexRuns, input.url);
    MVLapMapData::fetchMapDataWithLap(lap, input.session, input.points);
    // The reference lap is null when no session has had a complete lap yet; alignment is then
    // skipped.
    if (reference.lap) {
        MVPositionAlignment::fetchPositionIndexWithReferenceLap(
            *reference.lap, reference.session, lap, input.session, input.points.get(),
            referencePoints);
    }
    // Runs after `fetchVideosWithLap`, using the same `videos` object that found the lap's videos.
    videos.fetchVideoTimestampForStartAndEnd(lap);
}

// The same steps as the per-lap follow-up without sectors or alignment. The map is one list over
// every sample.
void runWholeFileFollowUp(MVLap& wholeFileLap, const MVLapCutInput& input) {
    wholeFileLap.setTopSpeedKilometresPerHour(
        MVSessionValues(input.session).topSpeedKilometresPerHour(wholeFileLap));
    MVVideoLinks videos(input.session);
    videos.fetchVideosWithLap(wholeFileLap, input.aviSection, input.videoIndexRuns, input.url);
    MVLapMapData::fetchMapDataWithWholeFileLap(wholeFileLap, input.session, input.points);
    videos.fetchVideoTimestampForStartAndEnd(wholeFileLap);
}

}  // namespace MVLapCutter
