// The per-lap analysis that follows lap cutting.
#include "session/MVLapCutter.h"
#include "session/MVLapMapData.h"
#include "session/MVPositionAlignment.h"
#include "session/MVSampleValues.h"
#include "session/MVSectorBuilder.h"
#include "session/MVVideoLinks.h"

namespace MVLapCutter {

std::vector<MVPreviousNextLocationPtr> referenceSectorGates(const MVLapPtr& referenceLap,
                                                            MVGLDFileManager& manager) {
    return MVSectorBuilder(manager).fetchBestSpeedStartFinishWithLap(referenceLap);
}

MVPlanePointsPtr lapPoints(const MVLap& lap, const MVGLDFileManager& manager) {
    if (lap.map()) {
        for (const MVMapPoints& list : lap.map()->sectorSegments()) {
            const MVPlanePointsPtr& points = list.planePoints();
            if (points && points->ofSamples() && lap.indexEnd() < points->size()) return points;
        }
    }
    const MVSampleValues values(manager);
    std::vector<MV2DSegmentPtr> points;
    if (lap.indexEnd() < lap.indexStart()) return std::make_shared<MVPlanePoints>(points);
    points.resize(static_cast<std::size_t>(lap.indexEnd()) + 1);
    for (std::uint64_t i = lap.indexStart(); i <= lap.indexEnd(); ++i) {
        points[i] = values.segmentWithSampleIndex(static_cast<std::int64_t>(i), lap);
    }
    return std::make_shared<MVPlanePoints>(points);
}

void runFollowUp(MVLap& lap, const std::vector<MVPreviousNextLocationPtr>& gates,
                 const MVPlanePoints* referencePoints, const MVLapCutInput& input,
                 MVGLDFileManager& manager,
                 const std::vector<MVSectorBuilder::GatePoints>* gatePoints) {
    lap.setTopSpeedKilometresPerHour(MVSampleValues(manager).topSpeedKilometresPerHour(lap));
    const MVLapPtr& reference = manager.referenceLap();
    MVSectorBuilder sectors(manager);
    sectors.setPointsAtHand(input.points.get());
    sectors.setGatePointsAtHand(gatePoints);
    // The gates are the reference lap's.
    sectors.setGatesOfThisSession(reference && reference->gldFile() == lap.gldFile());
    sectors.fetchSectorsWithReferenceSectors(gates, lap);
    MVVideoLinks videos(manager);
    videos.fetchVideosWithLap(lap, input.aviSection, input.videoIndexRuns, input.url);
    MVLapMapData::fetchMapDataWithLap(lap, manager, input.points);
    if (reference) {
        MVPositionAlignment::fetchPositionIndexWithReferenceLap(
            *reference, lap, manager, input.points.get(), referencePoints);
    }
    videos.fetchVideoTimestampForStartAndEnd(lap);
}

void runWholeFileFollowUp(MVLap& wholeFileLap, const MVLapCutInput& input,
                          MVGLDFileManager& manager) {
    wholeFileLap.setTopSpeedKilometresPerHour(
        MVSampleValues(manager).topSpeedKilometresPerHour(wholeFileLap));
    MVVideoLinks videos(manager);
    videos.fetchVideosWithLap(wholeFileLap, input.aviSection, input.videoIndexRuns, input.url);
    MVLapMapData::fetchMapDataWithWholeFileLap(wholeFileLap, manager, input.points);
    videos.fetchVideoTimestampForStartAndEnd(wholeFileLap);
}

}  // namespace MVLapCutter
