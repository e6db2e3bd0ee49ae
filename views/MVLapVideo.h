#pragma once

#include "session/MVLap.h"

#include <filesystem>
#include <system_error>
#include <vector>

// Whether a lap's video can be shown: its first video file is there. Safe from any thread (these
// ask only the file system).
inline bool lapHasVideoFile(const MVLapPtr& lap) {
    if (!lap || !lap->videoURLs() || lap->videoURLs()->empty()) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(lap->videoURLs()->front(), error);
}

// Whether any of the laps shown has a video to show.
inline bool anyLapHasVideoFile(const std::vector<MVLapPtr>& laps) {
    for (const MVLapPtr& lap : laps) {
        if (lapHasVideoFile(lap)) return true;
    }
    return false;
}
