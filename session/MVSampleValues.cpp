/*
 * Resolves laps and session files to the manager's data. Each value lookup reads the record of the
 * lap's session. Each lap lookup turns a file name into the manager's index and reads the
 * per-session lists, giving nullptr for an unknown name or an index past a list.
 */
#include "session/MVSampleValues.h"

#include "session/MVGLDFileManager.h"

namespace {

const MVLaps* lapsAt(const std::vector<MVLapsPtr>& list, std::optional<std::size_t> index) {
    // An empty index, or one at or past the list's end, gives nullptr. A name the manager knows
    // whose lap list is shorter therefore reads as not loaded.
    return index && *index < list.size() ? list[*index].get() : nullptr;
}

}  // namespace

MVSessionValues MVSampleValues::of(const MVLap* lap) const {
    return MVSessionValues(manager_.recordOf(lap));
}

std::optional<std::size_t> MVSampleValues::indexOfFile(const std::string& gldFileName) const {
    return manager_.indexOfGLDFileName(gldFileName);
}

MVLapPtr MVSampleValues::fastestLapWithGLDURL(const std::filesystem::path& url) const {
    // The address /logs/race.gld looks up the session named "race".
    const MVLaps* laps = lapsAt(manager_.arrayOfMVLaps(), indexOfFile(url.stem().string()));
    return laps ? laps->findFastestLap() : nullptr;
}

MVLapsPtr MVSampleValues::wholeLapWithGLDURL(const std::filesystem::path& url) const {
    const auto index = indexOfFile(url.stem().string());
    const auto& list = manager_.arrayOfWholeFileMVLaps();
    if (!index || *index >= list.size()) return nullptr;
    return list[*index];
}

MVLapPtr MVSampleValues::lapWithGLDFileName(const std::string& gldFileName,
                                            std::int64_t index) const {
    const MVLaps* laps = lapsAt(manager_.arrayOfMVLaps(), indexOfFile(gldFileName));
    return laps ? laps->lapAtIndex(index) : nullptr;
}
