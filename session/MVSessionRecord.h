#pragma once

#include "session/MVDistances.h"
#include "session/MVFakeIndexes.h"
#include "session/MVLocation.h"
#include "session/MVOptionValues.h"
#include "session/MVSampleRow.h"
#include "session/MVSpeeds.h"

#include <cstdint>
#include <string>
#include <vector>

// What the lap math reads of one loaded session: its series (channel names, rows, km/h speeds,
// elapsed times, distances), with what every session shares: the base location, origin of all
// plane points, and the display units the value lookups answer in. The session-file manager
// holds the series and hands out one record per step (MVGLDFileManager::recordOf); the lap math
// never looks a session up by itself.
//
// A view, not an owner: the series stay the manager's and must outlive the record, unchanged.
// A series the session lacks (or does not hold yet) is null; a record of a session that is not
// loaded has `loaded` false and reads as its lookups say (MVSessionValues). One thread at a time,
// where the manager's lists are not being written (the loading thread for the session it loads,
// the main thread after loading).
struct MVSessionRecord {
    bool loaded = false;
    const std::vector<std::string>* headers = nullptr;
    const MVSampleRows* rows = nullptr;
    const MVSpeeds* speeds = nullptr;
    const MVFakeIndexes* fakeIndexes = nullptr;
    const MVDistances* distances = nullptr;

    // Shared by every session: null when there is none (the origin is used then).
    MVLocationPtr baseLocation;
    // The numbers of MVSpeedUnit, MVDistanceUnit and MVHeightUnit.
    std::int32_t speedUnit = 0;
    std::int32_t distanceUnit = 0;
    std::int32_t heightUnit = 0;

    bool uses(MVSpeedUnit unit) const { return speedUnit == storedOptionValue(unit); }
    bool uses(MVDistanceUnit unit) const { return distanceUnit == storedOptionValue(unit); }
    bool uses(MVHeightUnit unit) const { return heightUnit == storedOptionValue(unit); }
    // The base location, or the origin when there is none.
    MVLocation baseLocationOrOrigin() const { return baseLocation ? *baseLocation : MVLocation(); }
};
