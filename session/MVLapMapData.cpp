/*
 * Builds a lap's map geometry and reads circuit outline files. For a lap, each neighbouring pair
 * of sector boundary times becomes a run of sample indexes. `pointsOfSamples` gathers that run
 * either as a window onto the session's points at hand or as freshly converted points. `storeMap`
 * then takes the bounding box of the located points and installs a new map on the lap. For
 * outlines, `readCircuitOutlineText` finds the header and data markers, locates the latitude and
 * longitude columns by channel name, and turns each row's minutes into degrees.
 * `mapDataCalculation` picks the file and projects the outline onto the plane about a base.
 */
#include "session/MVLapMapData.h"

#include "session/MVGLDFormat.h"
#include "session/MVGLDReader.h"
#include "session/MVHelperGeometry.h"
#include "session/MVHelperKeys.h"
#include "session/MVHelperMotion.h"
#include "session/MVSessionValues.h"
#include "session/MVStepTimer.h"
#include "session/ZORFileLog.h"

#include "platform/Folders.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace MVLapMapData {

namespace {

// The bounding box starts inverted (min at +float max, max at -float max), so the first located
// point sets all four edges at once.
constexpr double kLargestFloat = std::numeric_limits<float>::max();

MV2DSegmentPtr pointOfSample(std::int64_t index, const MVSessionValues& values,
                             const MVLocation& base) {
    auto location = values.locationWithSamplesIndex(index);
    // A sample with no location, or with a latitude or longitude of exactly 0, counts as having no
    // fix and gets the default segment instead of a projected one.
    if (!location || location->latitude() == 0 || location->longitude() == 0) {
        return MV2DSegment::instance();
    }
    return MVHelper::convertLocationToSegment(*location, base);
}

// The map points of samples first to last: a run of the session's points at hand where they
// cover it (maps only read their points, so they share them), else points of their own.
MVMapPoints pointsOfSamples(std::int64_t first, std::int64_t last, const MVSessionValues& values,
                            const MVLocation& base, const MVPlanePointsPtr& atHand) {
    // An inverted run, such as boundary times that map to indexes in the wrong order, gives an
    // empty list rather than a negative count.
    if (last < first) return {};
    // The points are shared only when the whole run lies inside them. With 41 points at hand,
    // first 10 and last 40 give a 31-point window starting at 10. Last 41 would fall back to
    // converting every sample.
    if (atHand && first >= 0 && static_cast<std::uint64_t>(last) < atHand->size()) {
        return MVMapPoints(atHand, static_cast<std::size_t>(first),
                           static_cast<std::size_t>(last - first) + 1);
    }
    std::vector<MV2DSegmentPtr> list;
    list.reserve(static_cast<std::size_t>(last - first) + 1);
    for (std::int64_t s = first; s <= last; ++s) {
        list.push_back(pointOfSample(s, values, base));
    }
    return MVMapPoints(list);
}

// The lists are taken by value so that they can be moved into the map after the box is measured.
void storeMap(MVLap& lap, std::vector<MVMapPoints> lists) {
    double xMin = kLargestFloat, yMin = kLargestFloat;
    double xMax = -kLargestFloat, yMax = -kLargestFloat;
    for (const auto& list : lists) {
        if (list.empty()) continue;
        const MVPlanePoints& points = *list.planePoints();
        // Only this list's window of the shared points is scanned, not the whole session.
        for (std::size_t i = list.first(); i < list.first() + list.size(); ++i) {
            // A point without a position is drawn at (0, 0), and so is left out.
            if (!points.located(i)) continue;
            const MVPoint& p = points.point(i);
            if (p.x == 0 && p.y == 0) continue;
            xMin = std::min(xMin, p.x);
            yMin = std::min(yMin, p.y);
            xMax = std::max(xMax, p.x);
            yMax = std::max(yMax, p.y);
        }
    }
    auto map = MVMap::instance();
    if (xMax < xMin) {
        // No sample with a fix: an empty box at the origin.
        xMin = yMin = xMax = yMax = 0;
    }
    // With located x from -120 to 380 and y from 15 to 215, the map is 500 wide, 200 high, and
    // sits at xMin -120, yMin 15.
    map->setWidth(xMax - xMin);
    map->setHeight(yMax - yMin);
    map->setXMin(xMin);
    map->setYMin(yMin);
    map->setSectorSegments(std::move(lists));
    lap.setMap(std::move(map));
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127. Names and paths are
// lower-cased so that file lookups ignore case.
std::string lowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Commas become dots and one leading '+' is skipped, because std::from_chars accepts neither.
// Trailing text rejects the field. So "+3012,5" reads as 3012.5, and "12a" gives nullopt.
std::optional<double> parseMinutes(std::string_view field) {
    std::string text(field);
    std::replace(text.begin(), text.end(), ',', '.');
    double value = 0;
    const char* begin = text.data();
    if (!text.empty() && text.front() == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits on runs of whitespace and never yields empty fields: "  a \t b " gives {"a", "b"}.
std::vector<std::string_view> splitFields(std::string_view row) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < row.size()) {
        while (i < row.size() && std::isspace(static_cast<unsigned char>(row[i]))) ++i;
        size_t start = i;
        while (i < row.size() && !std::isspace(static_cast<unsigned char>(row[i]))) ++i;
        if (i > start) fields.push_back(row.substr(start, i - start));
    }
    return fields;
}

// Walks the program resources recursively for ".cir" and ".CIR" files. A filesystem error simply
// ends the walk with whatever was found so far.
std::optional<std::filesystem::path> shippedOutline(const std::string& lowerName) {
    std::error_code ec;
    std::vector<std::filesystem::path> candidates;
    for (auto it = std::filesystem::recursive_directory_iterator(
             platform::folders::programResources(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string ext = it->path().extension().string();
        if (ext == ".cir" || ext == ".CIR") candidates.push_back(it->path());
    }
    // Sorting makes the choice deterministic. The stable partition then keeps that sorted order
    // within each extension group.
    std::sort(candidates.begin(), candidates.end());
    // Lower-case extension first, as the bundle lookup asks for "cir" before "CIR".
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const auto& p) { return p.extension() == ".cir"; });
    for (const auto& p : candidates) {
        // The match is a substring of the whole lower-cased path, so a folder name containing the
        // circuit name also matches. The first candidate in order wins.
        if (lowerAscii(p.string()).find(lowerName) != std::string::npos) return p;
    }
    return std::nullopt;
}

}  // namespace

void fetchMapDataWithLap(MVLap& lap, const MVSessionRecord& session) {
    // With nothing at hand, every map point is converted from its sample.
    fetchMapDataWithLap(lap, session, nullptr);
}

void fetchMapDataWithLap(MVLap& lap, const MVSessionRecord& session,
                         const MVPlanePointsPtr& atHand) {
    const MVStepTimer timing("fetchMapDataWithLap:");
    const MVSessionValues values(session);
    const MVLocation base = session.baseLocationOrOrigin();
    // The lap must already have sectors, since they are dereferenced here. Boundaries t0, t1, t2
    // give two lists, samples j0..j1 and j1..j2, sharing sample j1.
    const auto& bounds = lap.sectors()->values();
    std::vector<MVMapPoints> lists;
    // Fewer than two boundaries give no lists, so the stored map is an empty box at the origin.
    for (size_t i = 1; i < bounds.size(); ++i) {
        const std::int64_t j = values.indexOfSamplesFromTimestamp(lap, bounds[i - 1]);
        const std::int64_t k = values.indexOfSamplesFromTimestamp(lap, bounds[i]);
        lists.push_back(pointsOfSamples(j, k, values, base, atHand));
    }
    storeMap(lap, std::move(lists));
}

void fetchMapDataWithWholeFileLap(MVLap& lap, const MVSessionRecord& session) {
    // With nothing at hand, every map point is converted from its sample.
    fetchMapDataWithWholeFileLap(lap, session, nullptr);
}

void fetchMapDataWithWholeFileLap(MVLap& lap, const MVSessionRecord& session,
                                  const MVPlanePointsPtr& atHand) {
    const MVStepTimer timing("fetchMapDataWithWholeFileLap:");
    const MVSessionValues values(session);
    const MVLocation base = session.baseLocationOrOrigin();
    std::vector<MVMapPoints> lists;
    // The whole lap from its first to its last sample becomes a single list. Its indexes are
    // unsigned in the lap and signed here, so a lap ending before it starts yields an empty list.
    lists.push_back(pointsOfSamples(static_cast<std::int64_t>(lap.indexStart()),
                                    static_cast<std::int64_t>(lap.indexEnd()), values, base,
                                    atHand));
    storeMap(lap, std::move(lists));
}

std::optional<std::vector<MVLocation>> readCircuitOutline(const std::filesystem::path& file) {
    auto text = platform::folders::readFile(file);
    // An unreadable file gives nullopt, the same as a malformed one.
    if (!text) return std::nullopt;
    return readCircuitOutlineText(*text);
}

std::optional<std::vector<MVLocation>> readCircuitOutlineText(std::string_view text) {
    const auto lines = MVGLDReader::splitGLDLines(text);
    // All lines are searched for the lower-case marker before the capitalised one is tried. Lines
    // are trimmed of spaces and tabs before comparing.
    auto find = [&](std::string_view a, std::string_view b) -> std::optional<size_t> {
        for (std::string_view marker : {a, b}) {
            for (size_t i = 0; i < lines.size(); ++i) {
                if (MVGLDFormat::trimSpacesAndTabs(lines[i]) == marker) return i;
            }
        }
        return std::nullopt;
    };
    const auto h = find("[header]", "[Header]");
    const auto d = find("[data]", "[Data]");
    // The header must come before the data; otherwise nothing between them could name the columns.
    if (!h || !d || *d <= *h) return std::nullopt;
    std::optional<size_t> latColumn, lonColumn;
    size_t column = 0;
    // Only non-empty header lines count as columns, and the first latitude or longitude wins. For
    // example, the header lines "time", "latitude", "longitude" give latitude column 1 and
    // longitude column 2.
    for (size_t i = *h + 1; i < *d; ++i) {
        const auto name = MVGLDFormat::trimSpacesAndTabs(lines[i]);
        if (name.empty()) continue;
        const std::string lower = lowerAscii(std::string(name));
        if (lower == MVHelper::Key_Latitude() && !latColumn) latColumn = column;
        if (lower == MVHelper::Key_Longitude() && !lonColumn) lonColumn = column;
        ++column;
    }
    if (!latColumn || !lonColumn) return std::nullopt;
    std::vector<MVLocation> points;
    for (size_t i = *d + 1; i < lines.size(); ++i) {
        const auto row = MVGLDFormat::trimSpacesAndTabs(lines[i]);
        if (row.empty()) continue;
        const auto fields = splitFields(row);
        // One short or unparsable row rejects the whole file rather than being skipped.
        if (fields.size() <= std::max(*latColumn, *lonColumn)) return std::nullopt;
        auto lat = parseMinutes(fields[*latColumn]);
        auto lon = parseMinutes(fields[*lonColumn]);
        if (!lat || !lon) return std::nullopt;
        MVLocation location;
        // The same conversion from minutes that sample positions use, so outlines and laps land on
        // the same plane.
        location.setLatitude(*lat / MVHelper::LATITUDE_TO_DECIMAL_MINUTES);
        location.setLongitude(*lon / MVHelper::LONGITUDE_TO_DECIMAL_MINUTES);
        points.push_back(location);
    }
    return points;
}

std::vector<MV2DSegmentPtr> mapDataCalculation(const MVTrackInfo* track, const MVLocation& base) {
    if (track == nullptr) return {};
    std::optional<std::filesystem::path> file;
    // The user's file wins over any name lookup. The name is then tried in the application support
    // folder before the shipped resources. With no name and no file, the result is the log line
    // and an empty list.
    if (track->urlFromCustomer()) {
        file = track->urlFromCustomer();
    } else if (!track->trackName().empty()) {
        const std::string lower = lowerAscii(track->trackName());
        file = MVHelper::getCIRTrackMapFilesFromAppSupportDirectoryWithFileName(lower);
        if (!file) file = shippedOutline(lower);
    }
    std::optional<std::vector<MVLocation>> outline;
    if (file) outline = readCircuitOutline(*file);
    if (!outline) {
        ZORFileLog::writeToTextFile("mapDataCalculation: Cannot find path for track!");
        return {};
    }
    std::vector<MV2DSegmentPtr> segments;
    segments.reserve(outline->size());
    for (const auto& location : *outline) {
        segments.push_back(MVHelper::convertLocationToSegment(location, base));
    }
    return segments;
}

}  // namespace MVLapMapData
