#pragma once

#include "session/MV2DSegment.h"
#include "session/MVLap.h"
#include "session/MVPlanePoints.h"
#include "session/MVPreviousNextLocation.h"
#include "session/MVSessionRecord.h"

#include <cstdint>
#include <vector>

class MVLapPoints;

// The program's own sector gates and the sector boundary times of every lap. One gate sits at
// each clear speed peak of the reference lap (the fastest lap of the first loaded session); every
// lap of every session is then timed through those gates. A builder reads one session: the
// record given (MVSessionRecord), through its value lookups (MVSessionValues); the laps handed to
// it are that session's (the reference lap for the gates, the timed lap for the sectors). Plane
// points are about the record's base location.
//
// One thread at a time, where the record's series are not being written: the loading thread for
// the gates, the per-lap follow-up for the sectors. Each operation writes one "%s executed %fs"
// timing line to standard error.
class MVSectorBuilder {
  public:
    // A peak needs this many seconds of the lap before and after it, and is the highest speed
    // within this many seconds on either side.
    static constexpr double kPeakWindowSeconds = 5.0;
    // A gate runs from the sample this many samples before the peak to the peak; the crossing
    // search steps over windows of this many samples. In logs sparser than 5 rows a second
    // (MVDerivedSeries::isSparseStep of the lap's typical step) both span the rows of about
    // kSparseSpanSeconds instead (at least one), as 10 rows do at 10 Hz, and a window crosses a
    // gate when it passes through it (MVHelper::interpolateTimeThroughGate): ten rows of a 1 Hz
    // log are ten seconds, which put boundaries seconds off or gave empty sectors.
    static constexpr std::int64_t kGateSpan = 10;
    static constexpr double kSparseSpanSeconds = 1.0;

    explicit MVSectorBuilder(MVSessionRecord session) : session_(std::move(session)) {}

    // The sector gates of the reference lap, in the order it meets them (possibly none; none for
    // a null lap). Walking the lap's samples, sample i is a peak when it lies at least 5 s after
    // the lap's start and 5 s before its end, its speed v is strictly above both neighbours' and
    // strictly above the speeds at 5 s before and after it, and no sample within those 5 s on
    // either side is faster (equal speeds do not disqualify). A peak's gate runs from the
    // location of sample i - 10 (never before the lap's first sample) to that of sample i; the
    // walk goes on two samples past the window's end.
    std::vector<MVPreviousNextLocationPtr> fetchBestSpeedStartFinishWithLap(
        const MVLapPtr& referenceLap) const;

    // Replaces the lap's sectors with [timestampStart, one crossing time per gate, timestampEnd].
    // Each gate is searched from the sample after the previous gate's window, over steps from
    // sample j to sample j + 10 (plane points of samples past the lap's end are its last one's);
    // the first step that crosses the gate line within `gateWidth` metres of the gate, the way the
    // lap's session drives through the gates (setDrivenAlong), gives the interpolated time. A
    // gate the lap does not cross repeats the last boundary (a sector of length 0, "gate not
    // found"), so every lap has gates + 2 boundaries.
    void fetchSectorsWithReferenceSectors(const std::vector<MVPreviousNextLocationPtr>& gates,
                                          MVLap& lap, std::int64_t gateWidth) const;
    // The same with the gate width of the shared options object.
    void fetchSectorsWithReferenceSectors(const std::vector<MVPreviousNextLocationPtr>& gates,
                                          MVLap& lap) const;
    // The plane points of the lap's session already at hand, by sample index (the loading
    // pipeline's MVStartFinish::samplePoints about the base location): the search reads
    // them instead of converting the lap's samples again. Null (the default): converted here.
    void setPointsAtHand(const MVPlanePoints* points) { pointsAtHand_ = points; }
    // The plane points of each gate's two ends about the base location, in the gates'
    // order (null for a null gate): worked out once for a file's laps.
    struct GatePoints {
        MV2DSegmentPtr start;
        MV2DSegmentPtr end;
    };
    std::vector<GatePoints> pointsOfGates(
        const std::vector<MVPreviousNextLocationPtr>& gates) const;
    // Those points already at hand for the gates the sectors are timed through (pointsOfGates of
    // the same gates, about the same base location). Null (the default): converted here.
    void setGatePointsAtHand(const std::vector<GatePoints>* points) { gatePointsAtHand_ = points; }
    // The way the laps' session drives through the gates: the gates' own way (from the sample
    // before the peak to the peak), as the session whose lap made them does (the default), or
    // the other way, as a session driven the other way round the circuit does. Only a pass that
    // way crosses a gate: a lap passing beside a gate only the other way (an in-lap leaving the
    // track before it, past a hairpin's return, a drop-out's straight line across the infield)
    // does not time it, whichever session it belongs to. The way is the whole session's
    // (MVLapCutter::runFollowUp), never a single lap's.
    void setDrivenAlong(bool drivenAlong) { drivenAlong_ = drivenAlong; }

    // Replaces the lap's gForces with one lateral/longitudinal pair (g) per sample from
    // indexStart to indexEnd, from the headings and the stored km/h speeds of each sample and
    // the one before it, at the session's own step there. The session's first sample reads 0 g;
    // a channel the session lacks reads 0 g. Nothing in the program runs it.
    void fetchGForceWithLap(MVLap& lap) const;

  private:
    struct Span {
        std::int64_t samples = kGateSpan;
        bool sparse = false;
    };
    // The gate and window span of the lap's log.
    Span spanOf(const MVLap& lap) const;
    // The windows j to j + span of the lap (j up to `last`) that may pass through a gate whose
    // end point is `gateEnd`, in order: all of a sparse log's, else those with an end within the
    // gate's width of that point.
    static std::vector<std::int64_t> stepsToTest(const MVLapPoints& points,
                                                 const MV2DSegment& gateEnd, std::int64_t gateWidth,
                                                 const Span& span, std::int64_t last);

    MVSessionRecord session_;
    const MVPlanePoints* pointsAtHand_ = nullptr;
    const std::vector<GatePoints>* gatePointsAtHand_ = nullptr;
    bool drivenAlong_ = true;
};
