#pragma once

#include "session/MV2DSegment.h"
#include "session/MVLap.h"
#include "session/MVLocation.h"
#include "session/MVPlanePoints.h"
#include "session/MVSessionRecord.h"
#include "session/MVTrackInfo.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// A lap's map geometry (its points on the plane about the base location, one list per sector,
// and their bounding box), read from the record of the lap's session (MVSessionRecord), and the
// reading of circuit outline files (".cir"). One thread at a time per lap; reading an outline file
// is safe from any thread.
namespace MVLapMapData {

// Replaces lap.map(): one point list per pair of neighbouring sector boundaries (neighbouring
// sectors share their boundary sample). Samples without a fix (latitude or longitude exactly 0)
// become (0, 0) points and are left out of the bounding box.
void fetchMapDataWithLap(MVLap& lap, const MVSessionRecord& session);

// With the plane points of the lap's session at hand, by sample index (MVStartFinish::
// samplePoints): the map's lists are runs of those very points, read in place, instead of
// points converted again for every sample. Missing or too short points are read as above.
void fetchMapDataWithLap(MVLap& lap, const MVSessionRecord& session,
                         const MVPlanePointsPtr& atHand);
// Replaces the whole-file lap's map(): one list holding every sample of the lap.
void fetchMapDataWithWholeFileLap(MVLap& lap, const MVSessionRecord& session);
void fetchMapDataWithWholeFileLap(MVLap& lap, const MVSessionRecord& session,
                                  const MVPlanePointsPtr& atHand);

// The circuit outline of a circuit record on the plane about `base`: the user's own outline file
// when set, else the database outline named after the circuit, else a shipped one. Empty (and a
// diagnostic log line) when there is no circuit, no file, or the file cannot be read.
std::vector<MV2DSegmentPtr> mapDataCalculation(const MVTrackInfo* track, const MVLocation& base);

// Reads a circuit outline file: "[header]" (channel names, one a line) and "[data]" (rows of
// blank-separated fields) sections, latitude and longitude in minutes of arc (longitude west
// positive, "," or "." as decimal mark). Every channel name and every row is read, whatever the
// line ends. nullopt when a marker or one of the two channels is missing or a row cannot be read.
std::optional<std::vector<MVLocation>> readCircuitOutline(const std::filesystem::path& file);
// The same for the file's text already in memory.
std::optional<std::vector<MVLocation>> readCircuitOutlineText(std::string_view text);

}  // namespace MVLapMapData
