// The run of the fast summary parse: reading, series, videos and candidate circuits. The circuit
// choice and the laps are in MVGLDFileManagerFastOperationLaps.cpp.
#include "session/MVGLDFileManagerFastOperation.h"

#include "session/MVDerivedSeries.h"
#include "session/MVDescription.h"
#include "session/MVFastParseLog.h"
#include "session/MVGLDFormat.h"
#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"
#include "session/MVSessionFileRename.h"
#include "session/MVStepTimer.h"
#include "session/MVXMLParser.h"
#include "session/ZORFileLog.h"

#include "platform/DiagnosticLines.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// The user default that says the videos live in the documents folder.
constexpr const char* kVideosInDocumentsKey = "urlsData";

using MVDescription::formatted;

}  // namespace

// Holds a reference to the defaults, so the defaults object must outlive the operation; the URL
// and the circuit database path are moved in.
MVGLDFileManagerFastOperation::MVGLDFileManagerFastOperation(std::filesystem::path url,
                                                             platform::UserDefaults& defaults,
                                                             std::filesystem::path circuitDatabase)
    : url_(std::move(url)), defaults_(defaults), circuitDatabase_(std::move(circuitDatabase)) {}

// Guarded by stateMutex_ because main() writes trackInfo_ after the circuit choice; a reader on
// another thread gets either null or the chosen track.
MVTrackInfoPtr MVGLDFileManagerFastOperation::trackInfo() const {
    std::lock_guard lock(stateMutex_);
    return trackInfo_;
}

MVLocationPtr MVGLDFileManagerFastOperation::baseLocation() const {
    std::lock_guard lock(stateMutex_);
    return baseLocation_;
}

// Returns a copy, or a default MVLocation when no first fix was stored, which is the case after a
// read error or when there are no rows.
MVLocation MVGLDFileManagerFastOperation::base() const {
    std::lock_guard lock(stateMutex_);
    return baseLocation_ ? *baseLocation_ : MVLocation();
}

// The steps run in a fixed order: speeds need speedUnitScale_, which is set while the header is
// read, and distances need both speeds and indexes. Every cancel check returns before finish(), so
// a cancelled run posts no GLDParsingFastDidFinish and writes no timing.
void MVGLDFileManagerFastOperation::main() {
    const auto started = std::chrono::steady_clock::now();
    // The log is asked once: with it off, no line of the run is made.
    log_ = ZORFileLogRun::shared();
    // Captures `started` by reference, so the timing written is the time from the start of main()
    // to the moment finish() runs.
    const auto finish = [&] {
        platform::NotificationCenter::defaultCenter().post(GLDParsingFastDidFinish, this);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        MVStepTimer::writeTiming("MVGLDFileManagerFastOperation::main", elapsed.count());
    };

    const Text text = fetchArrayOfLinesWithURL(url_);
    if (isCancelled()) return;
    const MVGLDHeader header = fetchHeadersWithArrayOfLines(text.lines);
    if (isCancelled()) return;
    const MVGLDSamples samples = fetchDataWithArrayOfLines(text.lines, header);
    // A read error and a file with zero data rows take the same path: the empty results are set
    // and the finish notification is still posted.
    if (samples.error != MVGLDReadError::None || samples.rows.empty()) {
        if (isCancelled()) return;
        platform::writeDiagnosticLine(platform::DiagnosticArea::Loading, "No data");
        setNoDataResults();
        if (isCancelled()) return;
        finish();
        return;
    }
    if (isCancelled()) return;

    const ChannelNames& headers = header.names;
    const MVSampleRows& rows = samples.rows;
    const MVSpeedsPtr speeds =
        MVDerivedSeries::fetchSpeedsWithArrayOfHeader(headers, rows, speedUnitScale_);
    log_.write(
        [&] { return formatted("fast fetchSpeedsWithArrayOfHeader Count: %zu", speeds->count()); });
    if (isCancelled()) return;

    // The indexes are kept as a member; the whole duration is the last index value, for example
    // 312.5 when the last row's index is 312.5, or 0.0 when there are none.
    fakeIndexes_ = MVDerivedSeries::fetchIndexesWithArrayOfHeader(headers, rows);
    MVFastParseLog::writeIndexLines(log_, headers, rows, *fakeIndexes_);
    setWholeDuration(fakeIndexes_->empty() ? 0.0 : fakeIndexes_->values().back());
    if (isCancelled()) return;

    const MVDistancesPtr distances =
        MVDerivedSeries::fetchDistancesWithSamples(rows, *speeds, *fakeIndexes_);
    log_.write(
        [&] { return formatted("fast fetchDistancesWithSamples: %zu", distances->count()); });
    if (isCancelled()) return;

    setArrayOfVideoURLs(fetchVideoURLsWithArrayOfLines(text.lines, headers, rows));
    if (isCancelled()) return;

    const TrackList tracks = fetchAvailableTracksWithArrayOfHeader(headers, rows, *fakeIndexes_);
    if (isCancelled()) return;

    // The same step points feed both the circuit choice and the lap cutting, so they are computed
    // once here.
    const StepPoints points = stepPoints(headers, rows, *fakeIndexes_);
    MVTrackInfoPtr track = chooseCircuit(text.lines, points, *distances, tracks);
    {
        // Only the assignment is locked; chooseCircuit runs outside the mutex.
        std::lock_guard lock(stateMutex_);
        trackInfo_ = track;
    }
    // Without a track no laps are set in this run, and a track with an empty name still gets
    // kNoPlaceName.
    if (!track) {
        setPlaceName(kNoPlaceName);
    } else {
        setPlaceName(track->trackName().empty() ? std::string(kNoPlaceName) : track->trackName());
        if (isCancelled()) return;
        setLaps(cutLaps(*track, points, *distances));
    }
    if (isCancelled()) return;
    finish();
}

// Gives every result the operation publishes a defined empty value: no place, zero duration, no
// video list (nullopt rather than an empty list) and null laps.
void MVGLDFileManagerFastOperation::setNoDataResults() {
    setPlaceName(kNoPlaceName);
    setWholeDuration(0.0);
    setArrayOfVideoURLs(std::nullopt);
    setLaps(nullptr);
}

// On a read error the text stays empty but is still split, so the later steps receive the lines of
// an empty text rather than a failure.
MVGLDFileManagerFastOperation::Text MVGLDFileManagerFastOperation::fetchArrayOfLinesWithURL(
    const std::filesystem::path& url) const {
    const MVStepTimer timer("MVGLDFileManagerFastOperation::fetchArrayOfLinesWithURL");
    log_.write([&] { return "fast fetchArrayOfLinesWithURL url: " + url.string(); });
    Text result;
    MVGLDText read = MVGLDReader::readGLDText(url);
    if (read.error != MVGLDReadError::None) {
        // An empty, unreadable or non-ASCII file goes on with no text: it ends without rows.
        platform::writeDiagnosticLine(platform::DiagnosticArea::Loading, "eror: " + read.message);
        log_.write([&] { return "fast fetchArrayOfLinesWithURL ERROR: " + read.message; });
    } else {
        result.text = std::move(read.text);
    }
    result.lines = MVGLDReader::splitGLDLines(result.text);
    log_.write(
        [&] { return formatted("fast fetchArrayOfLinesWithURL Count: %zu", result.lines.size()); });
    return result;
}

// Stores the speed unit scale as a side effect, which fetchSpeedsWithArrayOfHeader relies on later
// in main(). std::erase removes every entry equal to the combined-g key, not only the first.
MVGLDHeader MVGLDFileManagerFastOperation::fetchHeadersWithArrayOfLines(const Lines& lines) {
    MVGLDHeader header = MVGLDReader::fetchHeadersWithArrayOfLines(lines);
    speedUnitScale_ = header.speedUnitScale;
    // The summary derives no combined g; the other derived names stay for the lookups by name.
    std::erase(header.names, MVHelper::Key_CombinedG());
    log_.write([&] {
        return "fast fetchHeadersWithArrayOfLines: " +
               MVDescription::lineListText(header.names, [](const std::string& n) { return n; });
    });
    return header;
}

// The per-rate trace is requested only when the run log is on, which matches the rule that no line
// is made with the log off.
MVGLDSamples MVGLDFileManagerFastOperation::fetchDataWithArrayOfLines(const Lines& lines,
                                                                      const MVGLDHeader& header) {
    log_.write([&] {
        return formatted("fast fetchDataWithArrayOfLines arrayOfLines Count: %zu", lines.size());
    });
    // The rows of the full load (decimal commas, drop-out filling and thinning), except that
    // runs of spaces are not collapsed: two spaces give an empty field.
    MVGLDSamples samples = MVGLDReader::fetchDataWithArrayOfLines(
        lines, header, MVGLDReader::SpaceRuns::EachSpace, 0,
        log_.isOn() ? MVGLDReader::RateTrace::On : MVGLDReader::RateTrace::Off);
    MVFastParseLog::writeDataLines(log_, lines, header, samples);
    // The base location is set only when rows exist and there is no error, so base() stays at its
    // default otherwise.
    if (samples.error == MVGLDReadError::None && !samples.rows.empty()) {
        // The session's own first fix is the origin of its plane.
        auto first = MVLocation::location(header.names, samples.rows.front());
        std::lock_guard lock(stateMutex_);
        baseLocation_ = std::move(first);
    }
    return samples;
}

// The lowercase section head is tried first, then the uppercase one. nextText started at end()
// stays at end(), so a missing head also makes both following lines end().
MVGLDFileManagerFastOperation::VideoURLs
MVGLDFileManagerFastOperation::fetchVideoURLsWithArrayOfLines(const Lines& lines,
                                                              const ChannelNames& headers,
                                                              const MVSampleRows& samples) const {
    const MVStepTimer timer("MVGLDFileManagerFastOperation::fetchVideoURLsWithArrayOfLines");
    // The section head, then the next two lines that are not empty.
    auto head = std::find(lines.begin(), lines.end(), MVGLDFormat::kAviSection);
    if (head == lines.end()) {
        head = std::find(lines.begin(), lines.end(), MVGLDFormat::kAviSectionUpper);
    }
    const auto nextText = [&](Lines::const_iterator from) {
        return std::find_if(from == lines.end() ? from : from + 1, lines.end(),
                            [](std::string_view line) { return !line.empty(); });
    };
    const auto baseLine = nextText(head);
    const auto extensionLine = nextText(baseLine);

    // The folder defaults to the session file's own folder and is replaced below when the
    // documents-folder default is present.
    std::filesystem::path folder = url_.parent_path();
    std::vector<std::filesystem::path> urls;
    // Without a section, or with a section that names no base, the session links no video.
    if (baseLine == lines.end()) {
        // With no base line the list holds one fixed no-video name instead of being empty; with a
        // base line but no video index column, the list comes out empty.
        urls.push_back(folder / MVGLDFormat::kNoVideoFileName);
    } else {
        const std::string_view baseName = *baseLine;
        // A missing extension line falls back to kAviExtension.
        const std::string extension = extensionLine == lines.end()
                                          ? std::string(MVGLDFormat::kAviExtension)
                                          : MVGLDFormat::aviExtension(*extensionLine);
        // The distinct video numbers, in order of first appearance.
        std::vector<std::string> numbers;
        const std::ptrdiff_t column = MVHelper::ColumnOfKey(headers, MVHelper::Key_VideoIndex());
        if (column >= 0) {
            const auto at = static_cast<std::size_t>(column);
            // Rows too short to hold the column are skipped. The check against the last number
            // skips the common run of equal values before the full search; for example, the values
            // 1,1,2,1,3 give the numbers 1, 2, 3.
            for (const MVSampleRowView row : samples) {
                if (at >= row.size()) continue;
                const std::string_view number = row[at];
                if (!numbers.empty() && numbers.back() == number) continue;
                if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
                    numbers.emplace_back(number);  // the row's text lives only as long as `row`
                }
            }
        }
        // The presence of any value under the key is enough to switch folders; its content is only
        // dumped, with invalid UTF-8 replaced, and only when diagnostic lines are enabled.
        if (const auto stored = defaults_.objectForKey(kVideosInDocumentsKey)) {
            if (platform::diagnosticLinesEnabled()) {
                platform::writeDiagnosticLine(
                    platform::DiagnosticArea::Loading,
                    stored->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            }
            const std::string fileName = url_.filename().string();
            // The subfolder is the file name cut at its first dot, so "run.a.gld" gives "run". A
            // name without a dot makes find return npos, and substr then keeps the whole name.
            folder = platform::folders::documents() / fileName.substr(0, fileName.find('.'));
        }
        for (const std::string& number : numbers) {
            urls.push_back(folder / MVGLDFormat::videoFileName(baseName, number, extension));
        }
    }
    log_.write([&] {
        return "fast fetchVideoURLsWithArrayOfLines: " +
               MVDescription::lineListText(
                   urls, [](const std::filesystem::path& url) { return url.string(); });
    });
    return urls;
}

// The circuit database is queried at the location of the middle row only; for example, 101 rows
// give row 50. With no rows, or when the parser holds no track list, the result is empty.
MVGLDFileManagerFastOperation::TrackList
MVGLDFileManagerFastOperation::fetchAvailableTracksWithArrayOfHeader(
    const ChannelNames& headers, const MVSampleRows& samples,
    const MVFakeIndexes& fakeIndexes) const {
    const MVStepTimer timer("MVGLDFileManagerFastOperation::fetchAvailableTracksWithArrayOfHeader");
    TrackList tracks;
    if (!samples.empty()) {
        const auto middle = static_cast<std::int64_t>(samples.size() / 2);
        const auto location = MVLocation::location(middle, headers, samples, fakeIndexes);
        MVXMLParser parser(circuitDatabase_);
        parser.parseXMLTrack(*location);
        if (parser.getAllTracks()) tracks = *parser.getAllTracks();
    }
    log_.write([&] {
        return "fast fetchAvailableTracksWithArrayOfHeader: " +
               MVDescription::lineListText(
                   tracks, [](const MVTrackInfoPtr& track) { return track->description(); });
    });
    return tracks;
}

// The current list is read twice, once for its value and once to tell nullopt apart from an empty
// list.
void MVGLDFileManagerFastOperation::changeFileName(const std::string& newName) {
    auto videos = arrayOfVideoURLs().value_or(std::vector<std::filesystem::path>{});
    const bool hadVideos = arrayOfVideoURLs().has_value();
    const auto result = MVSessionFileRename::changeFileName(newName, url_, videos);
    // The list handed to the rename is stored back only after a successful rename of a session
    // that had a list, so a session whose list was nullopt keeps nullopt.
    if (result.status == MVSessionFileRename::Status::Renamed && hadVideos) {
        setArrayOfVideoURLs(std::move(videos));
    }
}
