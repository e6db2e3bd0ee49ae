#pragma once

#include "session/MV2DSegment.h"
#include "session/MVLap.h"
#include "session/MVLaps.h"
#include "session/MVLocation.h"
#include "session/MVSessionValues.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MVGLDFileManager;

// Per-sample values of the loaded sessions, for the views: each lookup asks the manager for the
// record of the lap's session (its `gldFile`; with no lap, nullptr, the last loaded session) and
// reads it as MVSessionValues does, in the manager's display units; a lap whose session is not
// loaded reads as "N/A" and kNotAvailable. The lap math reads one session's record through
// MVSessionValues and never comes here.
//
// The object only reads the manager it is given; it is cheap to make for each use. It takes no
// locks: use it where the manager's lists are not being written (the main thread after loading,
// or the loading thread for the session it loads).
class MVSampleValues {
  public:
    static constexpr double kNotAvailable = MVSessionValues::kNotAvailable;
    static constexpr std::string_view kNotAvailableText = MVSessionValues::kNotAvailableText;
    static constexpr double kKilometresPerMile = MVSessionValues::kKilometresPerMile;
    static constexpr double kFeetPerMetre = MVSessionValues::kFeetPerMetre;
    static constexpr double kMilesPerMetre = MVSessionValues::kMilesPerMetre;
    static constexpr std::int64_t kSatelliteMask = MVSessionValues::kSatelliteMask;

    static constexpr std::int64_t signedIndex(std::uint64_t index) {
        return MVSessionValues::signedIndex(index);
    }

    explicit MVSampleValues(const MVGLDFileManager& manager) : manager_(manager) {}

    // The values of the lap's session (the last loaded session for nullptr).
    MVSessionValues of(const MVLap* lap) const;

    // The lookups of MVSessionValues, on the lap's session.
    double floatValueWithSamplesIndex(std::int64_t index, const std::string& key,
                                      const MVLap* lap) const {
        return of(lap).floatValueWithSamplesIndex(index, key, lap);
    }
    std::string stringValueWithSamplesIndex(std::int64_t index, const std::string& key,
                                            const MVLap* lap) const {
        return of(lap).stringValueWithSamplesIndex(index, key, lap);
    }
    double vmaxWithLap(const MVLap& lap) const { return of(&lap).vmaxWithLap(lap); }
    double topSpeedKilometresPerHour(const MVLap& lap) const {
        return of(&lap).topSpeedKilometresPerHour(lap);
    }
    double durationFromIndexStart(std::int64_t indexStart, std::int64_t indexEnd,
                                  const MVLap& lap) const {
        return of(&lap).durationFromIndexStart(indexStart, indexEnd, lap);
    }
    std::int64_t indexOfSamplesFromTimestamp(const MVLap& lap, double timestamp) const {
        return of(&lap).indexOfSamplesFromTimestamp(lap, timestamp);
    }
    MVLocationPtr locationWithSamplesIndex(std::int64_t index, const MVLap& lap) const {
        return of(&lap).locationWithSamplesIndex(index);
    }
    void forEachRawField(const MVLap& lap, const std::string& key, std::int64_t first,
                         std::int64_t last,
                         const std::function<void(std::optional<std::string_view>)>& each) const {
        of(&lap).forEachRawField(key, first, last, each);
    }
    MV2DSegmentPtr segmentWithSampleIndex(std::int64_t index, const MVLap& lap) const {
        return of(&lap).segmentWithSampleIndex(index, lap);
    }
    // Kept with the other lookups of this class; nothing in the program calls it yet.
    std::optional<std::size_t> indexOfKey(const std::string& key, const MVLap* lap) const {
        return of(lap).indexOfKey(key);
    }
    double lateralAccelerationWithSamplesIndex(std::int64_t index, const MVLap& lap) const {
        return of(&lap).lateralAccelerationWithSamplesIndex(index);
    }
    double longitudinalAccelerationWithSamplesIndex(std::int64_t index, const MVLap& lap) const {
        return of(&lap).longitudinalAccelerationWithSamplesIndex(index);
    }
    static std::vector<double> arrayOfNumbersWithSample(const std::vector<std::string>& fields) {
        return MVSessionValues::arrayOfNumbersWithSample(fields);
    }

    // Position of the session with that display name.
    std::optional<std::size_t> indexOfFile(const std::string& gldFileName) const;

    // Laps by session. The session of an address is its file name without the extension; the
    // session of a name is the one with that display name. nullptr when it is not loaded (or
    // holds no such lap). The two lookups by address are kept with the one by name; nothing in
    // the program calls them yet.
    MVLapPtr fastestLapWithGLDURL(const std::filesystem::path& url) const;
    // The session's entry of arrayOfWholeFileMVLaps (an MVLaps holding its whole-file lap).
    MVLapsPtr wholeLapWithGLDURL(const std::filesystem::path& url) const;
    // Lap `index` (from 0) of the named session's complete laps.
    MVLapPtr lapWithGLDFileName(const std::string& gldFileName, std::int64_t index) const;

  private:
    const MVGLDFileManager& manager_;
};
