/*
 * Links a session's laps to their video files and video times. MVVideoIndexRuns compresses each
 * row's video index text into runs, where a new run starts only when the text or its presence
 * changes. The runs can come from a lap's rows through the value lookups, from raw rows read in
 * parallel stretches, or from runs the row reader noted. indexesOfRows binary-searches the run
 * holding a range's first row and walks forward. MVVideoLinks reads the "[avi]" section, clips
 * each lap to the session's rows, and turns every distinct numeric index into a path; it also
 * reads the lap's video sync times.
 */
#include "session/MVVideoLinks.h"

#include "session/MVGLDFormat.h"
#include "session/MVHelperKeys.h"
#include "session/MVSessionValues.h"
#include "session/MVStepTimer.h"

#include "platform/Folders.h"
#include "platform/PartRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace {

// The leading whole number of a text (blanks skipped, optional sign, digits; saturating); 0
// when the text does not start with one.
std::int64_t leadingInteger(std::string_view text) {
    // Skips blanks and one sign, then accumulates digits. For example, "  -42abc" gives 42,
    // negated to -42.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        // value * 10 + digit would pass kMax exactly when value > (kMax - digit) / 10, so the
        // check is made before multiplying.
        if (value > (kMax - digit) / 10) {
            return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// The rows whose video index a lap's videos are read from: its samples, but none past the
// session's last row (those name no file).
std::pair<std::int64_t, std::int64_t> videoRowRange(const MVSessionRecord& session,
                                                    const MVLap& lap) {
    std::int64_t last = MVSessionValues::signedIndex(lap.indexEnd());
    // Example: a lap ending at row 1000 of a 900-row session reads rows up to 899. An empty
    // session gives last -1, so first > last and no index is found.
    if (session.rows) last = std::min(last, static_cast<std::int64_t>(session.rows->size()) - 1);
    return {MVSessionValues::signedIndex(lap.indexStart()), last};
}

}  // namespace

void MVVideoIndexRuns::add(std::int64_t row, std::optional<std::string_view> text) {
    // Rows must arrive in increasing order, which keeps runs_ sorted for the binary search in
    // indexesOfRows. A row repeating the previous run's text or absence adds nothing. Because both
    // presences match here, *runs_.back().text is only read when it holds a value.
    if (runs_.empty() || runs_.back().text.has_value() != text.has_value() ||
        (text && *runs_.back().text != *text)) {
        Run run;
        run.firstRow = row;
        if (text) run.text.emplace(*text);
        runs_.push_back(std::move(run));
    }
}

MVVideoIndexRuns MVVideoIndexRuns::ofLapRange(const MVSessionRecord& session, std::int64_t first,
                                              std::int64_t last) {
    MVVideoIndexRuns runs;
    // The counter advances once per callback, so the n-th field is taken as row first + n.
    std::int64_t row = first;
    MVSessionValues(session).forEachRawField(
        MVHelper::Key_VideoIndex(), first, last,
        [&](std::optional<std::string_view> field) { runs.add(row++, field); });
    return runs;
}

MVVideoIndexRuns MVVideoIndexRuns::ofRows(const MVSampleRows& rows,
                                          std::optional<std::size_t> column) {
    MVVideoIndexRuns runs;
    if (rows.empty()) return runs;
    if (!column) {
        // Without the channel, one textless run from row 0 covers every row, so no row names a
        // file.
        runs.add(0, std::nullopt);
        return runs;
    }
    // Stretches of rows are read side by side; a run that goes on across the end of a stretch
    // is joined when the stretches are put together.
    constexpr std::size_t kRowsPerPart = 8192;
    // Ceiling division: 20000 rows give 3 parts (0–8191, 8192–16383, 16384–19999). Each task
    // writes only its own element of parts.
    std::vector<MVVideoIndexRuns> parts((rows.size() + kRowsPerPart - 1) / kRowsPerPart);
    platform::PartRunner::runShared(
        parts.size(),
        [&](std::size_t part) {
            const std::size_t end = std::min(rows.size(), (part + 1) * kRowsPerPart);
            for (std::size_t i = part * kRowsPerPart; i < end; ++i) {
                const MVSampleRowView fields = rows[i];
                const std::string_view field = fields[*column];
                // An empty view is a field past the row's end only when the row has no such
                // field.
                if (field.empty() && *column >= fields.size()) {
                    parts[part].add(static_cast<std::int64_t>(i), std::nullopt);
                } else {
                    parts[part].add(static_cast<std::int64_t>(i), field);
                }
            }
        },
        platform::PartRunner::defaultThreads());
    for (MVVideoIndexRuns& part : parts) {
        for (Run& run : part.runs_) {
            // A part whose first run repeats the previous part's last text, or its absence,
            // continues that run, so the run is dropped here.
            if (!runs.runs_.empty() && runs.runs_.back().text == run.text) continue;
            runs.runs_.push_back(std::move(run));
        }
    }
    return runs;
}

MVVideoIndexRuns MVVideoIndexRuns::ofFieldRuns(const MVFieldRuns& fieldRuns) {
    MVVideoIndexRuns runs;
    for (const auto& [firstRow, text] : fieldRuns.runs) {
        runs.add(static_cast<std::int64_t>(firstRow), text);
    }
    return runs;
}

std::vector<std::string> MVVideoIndexRuns::indexesOfRows(std::int64_t first,
                                                         std::int64_t last) const {
    std::vector<std::string> indexes;
    if (first > last || runs_.empty()) return indexes;
    // The run holding `first`: the last one that starts at or before it.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), first,
                                [](std::int64_t row, const Run& r) { return row < r.firstRow; });
    if (run != runs_.begin()) --run;
    // Runs that start past `last` hold none of the requested rows.
    for (; run != runs_.end() && run->firstRow <= last; ++run) {
        // The linear search keeps each index once, in order of first appearance.
        if (run->text && MVVideoLinks::isVideoIndex(*run->text) &&
            std::find(indexes.begin(), indexes.end(), *run->text) == indexes.end()) {
            indexes.push_back(*run->text);
        }
    }
    return indexes;
}

std::optional<MVAviSection> MVVideoLinks::aviSectionWithArrayOfLines(
    std::span<const std::string_view> lines) {
    // The section line, then the next two lines that are not empty ("[AVI]" only when no line
    // reads "[avi]").
    auto marker = std::find(lines.begin(), lines.end(), MVGLDFormat::kAviSection);
    if (marker == lines.end())
        marker = std::find(lines.begin(), lines.end(), MVGLDFormat::kAviSectionUpper);
    const auto nonEmpty = [&](std::span<const std::string_view>::iterator from) {
        return std::find_if(from, lines.end(), [](std::string_view line) { return !line.empty(); });
    };
    if (marker == lines.end()) return std::nullopt;
    // The base name and extension are the next two non-empty lines; missing either means no
    // section.
    const auto baseLine = nonEmpty(marker + 1);
    if (baseLine == lines.end()) return std::nullopt;
    const auto extensionLine = nonEmpty(baseLine + 1);
    if (extensionLine == lines.end()) return std::nullopt;
    const std::string_view baseName = *baseLine;
    // A base name with "/" or NUL could leave the folder or cut the path short, so the section is
    // refused.
    if (baseName.find('/') != std::string_view::npos ||
        baseName.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return MVAviSection{std::string(baseName), MVGLDFormat::aviExtension(*extensionLine)};
}

std::optional<MVAviSection> MVVideoLinks::aviSectionWithArrayOfLines(
    const std::vector<std::string>& lines) {
    // The views point into `lines` and last only for this call. The section copies its texts, so
    // it does not depend on them.
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    return aviSectionWithArrayOfLines(std::span<const std::string_view>(views));
}

bool MVVideoLinks::isVideoIndex(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void MVVideoLinks::fetchVideosWithLap(MVLap& lap, std::span<const std::string_view> lines,
                                      const std::filesystem::path& url) const {
    fetchVideosWithLap(lap, aviSectionWithArrayOfLines(lines), url);
}

void MVVideoLinks::fetchVideosWithLap(MVLap& lap, const std::vector<std::string>& lines,
                                      const std::filesystem::path& url) const {
    fetchVideosWithLap(lap, aviSectionWithArrayOfLines(lines), url);
}

void MVVideoLinks::fetchVideosWithLap(MVLap& lap, const std::optional<MVAviSection>& section,
                                      const std::filesystem::path& url) const {
    if (!section) {
        // The empty runs lead the next overload to the placeholder.
        fetchVideosWithLap(lap, section, MVVideoIndexRuns(), url);
        return;
    }
    const auto [first, last] = videoRowRange(session_, lap);
    // Only this lap's rows are read, unlike the load, which passes runs for the whole session.
    fetchVideosWithLap(lap, section, MVVideoIndexRuns::ofLapRange(session_, first, last), url);
}

void MVVideoLinks::fetchVideosWithLap(MVLap& lap, const std::optional<MVAviSection>& section,
                                      const MVVideoIndexRuns& runs,
                                      const std::filesystem::path& url) const {
    const MVStepTimer timer("MVVideoLinks::fetchVideosWithLap");
    const std::filesystem::path sessionFolder = url.parent_path();
    // The placeholder list means no video.
    const std::vector<std::filesystem::path> noVideo{sessionFolder / MVGLDFormat::kNoVideoFileName};
    if (!section) {
        lap.setVideoURLs(noVideo);
        return;
    }
    // The range is clipped again because `runs` may cover the whole session.
    const auto [first, last] = videoRowRange(session_, lap);
    const std::vector<std::string> indexes = runs.indexesOfRows(first, last);
    if (indexes.empty()) {
        lap.setVideoURLs(noVideo);
        return;
    }

    std::filesystem::path folder = sessionFolder;
    // Only the default's presence matters. "race.gld" gives <documents>/race; a name without "."
    // is used whole, because substr with npos takes all of it.
    if (defaults_.objectForKey(kVideoFolderDefaultsKey)) {
        const std::string fileName = url.filename().string();
        folder = platform::folders::documents() / fileName.substr(0, fileName.find('.'));
    }
    std::vector<std::filesystem::path> urls;
    urls.reserve(indexes.size());
    for (const std::string& index : indexes) {
        urls.push_back(folder /
                       MVGLDFormat::videoFileName(section->baseName, index, section->extension));
    }
    lap.setVideoURLs(std::move(urls));
}

void MVVideoLinks::fetchVideoTimestampForStartAndEnd(MVLap& lap) const {
    const MVStepTimer timer("MVVideoLinks::fetchVideoTimestampForStartAndEnd");
    const MVSessionValues values(session_);
    // Parses the sample's sync-time text, so a text without a leading number, such as "N/A", gives
    // 0.
    const auto videoTime = [&](std::uint64_t index) {
        return leadingInteger(values.stringValueWithSamplesIndex(
            MVSessionValues::signedIndex(index), MVHelper::Key_VideoSyncTime(), &lap));
    };
    lap.setVideoTimestampStart(videoTime(lap.indexStart()));
    lap.setVideoTimestampEnd(videoTime(lap.indexEnd()));
    // Cleared first so that a result from an earlier call does not stay when no earlier video
    // sample is found.
    lap.setVideoEndsEarly(std::nullopt);
    // A camera that stopped writes -1 for the samples after it stopped.
    if (lap.videoTimestampEnd() >= 0 || lap.indexEnd() <= lap.indexStart()) return;
    const std::int64_t first = MVSessionValues::signedIndex(lap.indexStart());
    // Walks back from the sample before the end, down to the lap's first sample.
    for (std::int64_t i = MVSessionValues::signedIndex(lap.indexEnd()) - 1; i >= first; --i) {
        const double v = values.floatValueWithSamplesIndex(i, MVHelper::Key_VideoSyncTime(), &lap);
        // !(v >= 0) also skips NaN.
        if (v == MVSessionValues::kNotAvailable || !(v >= 0)) continue;
        const double t = values.floatValueWithSamplesIndex(i, MVHelper::Key_Time(), &lap);
        // Without a time at that sample, the lap keeps no videoEndsEarly.
        if (t == MVSessionValues::kNotAvailable) return;
        // Holds the video time of the last sample still recorded and its time since the lap's
        // start.
        lap.setVideoEndsEarly(
            MVLap::VideoEnd{videoTime(std::uint64_t(i)), t - lap.timestampStart()});
        return;
    }
}

double MVVideoLinks::findVideoTimeInMilisecondsWithTimestamp(const MVLap& lap,
                                                             double timestamp) const {
    const MVSessionValues values(session_);
    return values.floatValueWithSamplesIndex(values.indexOfSamplesFromTimestamp(lap, timestamp),
                                             MVHelper::Key_VideoSyncTime(), &lap);
}
