#pragma once

#include "session/MVLap.h"
#include "session/MVLaps.h"
#include "session/MVPlanePoints.h"
#include "session/MVPreviousNextLocation.h"
#include "session/MVSectorBuilder.h"
#include "session/MVSessionRecord.h"
#include "session/MVStartFinish.h"
#include "session/MVTrackInfo.h"
#include "session/MVVideoLinks.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// What lap cutting needs of one session being loaded: its record (series, base location, units)
// and what the load read of it once.
struct MVLapCutInput {
    const std::vector<std::string_view>* lines = nullptr;
    MVSessionRecord session;
    // Plane points of every sample about the base location (MVStartFinish::samplePoints), which
    // the laps' maps go on reading.
    MVPlanePointsPtr points;
    std::filesystem::path url;
    std::optional<MVAviSection> aviSection;  // the file's video section, read once
    MVVideoIndexRuns videoIndexRuns;         // the samples' video indexes, read once
    bool isQuarto = false;
    // The crossings the circuit choice detected on `points`, when the load kept them.
    MVStartFinish::CrossingsMemo* crossings = nullptr;
};

// Cuts a session into laps at the crossings of the circuit record's gates.
namespace MVLapCutter {

// The lap every lap is aligned with and timed against (the fastest lap of the first session with
// laps), with the record of its session; `lap` null when there is none.
struct Reference {
    MVLapPtr lap;
    MVSessionRecord session;
    // The way the reference lap's session drives through the start gate
    // (MVStartFinish::Crossings::startsAlong).
    bool startsAlong = true;
};

// Complete laps (numbered from 1) followed by the unfinished last lap, or nullptr when there is
// no complete lap, cut at the gates of `circuit` (none without a start gate). Fills the
// whole-file lap's sector lists with the crossing times. With `choosesReference` (no session
// before this one was cut into laps) and a complete lap, the fastest complete lap becomes the
// reference lap: `reference` is set to it and this session's record. Each lap's follow-up
// (sectors, videos, map, alignment, video times) runs here against `reference`, once every lap
// is cut: on the loading thread and the process's part threads side by side, one lap at a time
// each.
MVLapsPtr fetchLaps(const MVLapCutInput& input, MVLap& wholeFileLap, const MVTrackInfoPtr& circuit,
                    bool choosesReference, Reference& reference);

// The sector gates of the reference lap, computed once per file.
std::vector<MVPreviousNextLocationPtr> referenceSectorGates(const Reference& reference);

// The per-lap follow-up: sectors from the reference sector gates, video links, map data,
// alignment with the reference lap, video times.
// `referencePoints`: the reference lap's plane points by sample index, or nullptr;
// `sessionStartsAlong`: the way the lap's session drives through the start gate
// (MVStartFinish::Crossings::startsAlong). A session drives the circuit the way the reference
// lap's session does when it drives through the start gate the same way, and then through every
// sector gate the gate's own way; otherwise it drives the circuit the other way round, and
// through every sector gate the other way (MVSectorBuilder::setDrivenAlong). One rule for every
// session, the reference lap's own and a second load of the same file alike.
// `gatePoints`: the plane points of the gates' ends (MVSectorBuilder::pointsOfGates), or nullptr.
void runFollowUp(MVLap& lap, const std::vector<MVPreviousNextLocationPtr>& referenceSectorGates,
                 const MVPlanePoints* referencePoints, const MVLapCutInput& input,
                 const Reference& reference, bool sessionStartsAlong,
                 const std::vector<MVSectorBuilder::GatePoints>* gatePoints = nullptr);

// The plane points of a loaded lap's samples, by sample index: those of its session that its map
// reads, else worked out from its session's record (0, 0 before the lap's start).
MVPlanePointsPtr lapPoints(const MVLap& lap, const MVSessionRecord& session);

// The whole-file lap's follow-up on the loading thread: video links, map data, video times.
void runWholeFileFollowUp(MVLap& wholeFileLap, const MVLapCutInput& input);

}  // namespace MVLapCutter
