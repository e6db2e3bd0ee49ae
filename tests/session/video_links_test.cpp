/*
 * Tests how the video files and video times of a lap are found. MVVideoLinks reads the session
 * file's "[avi]" section for a base name and an extension, keeps only plain-number values of the
 * lap's "avifileindex" channel, and turns each distinct one, in order of first appearance, into a
 * file path. A lap with no usable video gets the single placeholder "nil.nil" beside the session
 * file. The fixture installs hand-built sessions into an MVGLDFileManager and builds links from
 * the lap's record and a UserDefaults file. It also checks that the index runs read once per
 * session agree with a walk of each lap's rows, and how "avisynctime" gives a lap's start, end and
 * early video end.
 */
#include "tests/support/ManualSession.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include "session/MVGLDFileManager.h"
#include "session/MVGLDReader.h"
#include "session/MVSampleValues.h"
#include "session/MVVideoLinks.h"

#include "platform/Folders.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::ManualSession;
using testing_support::TempDir;
using Paths = std::vector<fs::path>;

// One session file's lines with the section expected from them; nullopt means no usable video
// section.
struct SectionCase {
    const char* what;
    std::vector<std::string> lines;
    std::optional<MVAviSection> section;
};

// Empty lines are skipped, "[avi]" wins over "[AVI]", and an extension other than mp4 (in either
// case) or a missing extension line gives "avi". A base name with a folder in it, or a marker with
// anything else on its line, gives no section.
TEST(VideoLinks, AviSectionOfTheSessionFile) {
    const SectionCase cases[] = {
        {"lower-case marker, empty lines between",
         {"[header]", "", "Time", "[avi]", "", "VID", "", "MP4", "", "[column names]"},
         MVAviSection{"VID", "MP4"}},
        {"upper-case marker", {"[AVI]", "GoPro", "avi", "[data]"}, MVAviSection{"GoPro", "avi"}},
        {"the lower-case marker wins",
         {"[AVI]", "A", "mp4", "[avi]", "B", "mp4"},
         MVAviSection{"B", "mp4"}},
        {"other extensions mean avi", {"[avi]", "VID", "mov"}, MVAviSection{"VID", "avi"}},
        {"extension line left out",
         {"[avi]", "VID", "[column names]", "t s"},
         MVAviSection{"VID", "avi"}},
        {"no section", {"[header]", "Time", "[data]"}, std::nullopt},
        {"marker only", {"[header]", "[avi]", ""}, std::nullopt},
        {"marker and base name only", {"[avi]", "", "VID", ""}, std::nullopt},
        {"a base name with a folder in it", {"[avi]", "../../elsewhere/VID", "mp4"}, std::nullopt},
        {"a marker that is not alone on its line", {"[avi] ", "VID", "mp4"}, std::nullopt},
    };
    for (const SectionCase& c : cases) {
        EXPECT_EQ(MVVideoLinks::aviSectionWithArrayOfLines(c.lines), c.section) << c.what;
        // The same lines as string views: the span overload must give the same answer as the
        // string overload.
        const std::vector<std::string_view> views(c.lines.begin(), c.lines.end());
        EXPECT_EQ(MVVideoLinks::aviSectionWithArrayOfLines(std::span(views)), c.section) << c.what;
    }
}

// Only digits are accepted, leading zeros included; an empty string, a sign, a space, a separator,
// a decimal point, an exponent or a hex prefix is refused.
TEST(VideoLinks, OnlyPlainNumbersAreVideoIndexes) {
    for (const char* good : {"0", "0001", "42"}) EXPECT_TRUE(MVVideoLinks::isVideoIndex(good));
    for (const char* bad : {"", "N/A", "../1", "1/2", "-1", "+1", "1.0", " 1", "1e3", "0x1"}) {
        EXPECT_FALSE(MVVideoLinks::isVideoIndex(bad)) << bad;
    }
}

// A session whose samples carry the given video indexes and video times.
class VideoLinksOfLaps : public ::testing::Test {
  protected:
    TempDir temp;
    // The defaults live in a file in the test's own temporary folder, so video-folder data set by
    // one test is not seen by another.
    platform::UserDefaults defaults{temp / "defaults.json"};
    MVGLDFileManager manager;
    // The video links of the lap's session.
    MVVideoLinks linksOf(const MVLap& lap) {
        // Built afresh for each fetch from the manager's record of the lap's session.
        return MVVideoLinks(manager.recordOf(&lap), defaults);
    }
    // The session file's path passed to each fetch; `folder` is its parent, where the expected
    // videos and the placeholder are.
    fs::path url = temp / "sessions" / "track.day.gld";
    fs::path folder = temp / "sessions";

    // The index and time channels are added only when their lists are not empty. When both are
    // given they must be the same length, because both are read up to the longer one.
    ManualSession session(const std::string& name, const std::vector<std::string>& indexes,
                          const std::vector<std::string>& times = {}) {
        std::vector<std::string> channels{"time", "latitude", "longitude", "velocity"};
        if (!indexes.empty()) channels.push_back("avifileindex");
        if (!times.empty()) channels.push_back("avisynctime");
        ManualSession result(name, channels);
        const std::size_t rows = std::max(indexes.size(), times.size());
        for (std::size_t i = 0; i < rows; ++i) {
            std::map<std::string, std::string> fields;
            if (!indexes.empty()) fields["avifileindex"] = indexes[i];
            if (!times.empty()) fields["avisynctime"] = times[i];
            // Row i is at i * 0.1 s; its other values are the same on every row.
            result.addRow(i * 0.1, 100, 51, -1, fields);
        }
        // Registers the session under `name`, so that recordOf and indexOfGLDFileName find it.
        result.install(manager);
        return result;
    }

    // The video index runs of a loaded session, as the load reads them (or as if the session had
    // no video index channel).
    MVVideoIndexRuns runsOf(const std::string& name, bool withChannel = true) const {
        // A session that is not loaded has no runs.
        const auto file = manager.indexOfGLDFileName(name);
        if (!file) return {};
        const auto& headers = manager.arrayOfHeaders()[*file];
        // The position of "avifileindex" among the headers; without that header it equals the
        // header count.
        const auto column = static_cast<std::size_t>(
            std::find(headers.begin(), headers.end(), "avifileindex") - headers.begin());
        return MVVideoIndexRuns::ofRows(manager.arrayOfSamples()[*file],
                                        withChannel ? std::optional(column) : std::nullopt);
    }
};

// Expected files are folder / ("VID" + index + ".MP4").
const std::optional<MVAviSection> kMp4Section = MVAviSection{"VID", "MP4"};

// The rows carry 0001, 0001, 0002, 0002, 0003.
TEST_F(VideoLinksOfLaps, OneFilePerVideoIndexInOrderOfAppearance) {
    const ManualSession drive = session("track.day", {"0001", "0001", "0002", "0002", "0003"});
    struct Case {
        std::uint64_t first, last;
        Paths urls;
    };
    const Case cases[] = {
        {0, 3, {folder / "VID0001.MP4", folder / "VID0002.MP4"}},
        {4, 4, {folder / "VID0003.MP4"}},
        {0, 4, {folder / "VID0001.MP4", folder / "VID0002.MP4", folder / "VID0003.MP4"}},
        {3, 9, {folder / "VID0002.MP4", folder / "VID0003.MP4"}},  // past the last row
    };
    for (const Case& c : cases) {
        // The lap is made to end at row 4 at most, then given its real end, so that the 3-9 case
        // checks that an end past the last row is cut to it: rows 3..4 give 0002 and 0003.
        const MVLapPtr lap = drive.lap(c.first, std::min<std::uint64_t>(c.last, 4));
        lap->setIndexEnd(c.last);
        linksOf(*lap).fetchVideosWithLap(*lap, kMp4Section, url);
        EXPECT_EQ(lap->videoURLs(), c.urls) << c.first << "-" << c.last;
    }

    // The lines of the session file give the same.
    const MVLapPtr lap = drive.lap(0, 3);
    // From the raw lines, "mov" becomes "avi", so the files end in ".avi".
    linksOf(*lap).fetchVideosWithLap(*lap, std::vector<std::string>{"[avi]", "VID", "mov"}, url);
    EXPECT_EQ(lap->videoURLs(), (Paths{folder / "VID0001.avi", folder / "VID0002.avi"}));
}

// The load reads the video indexes once for all laps; every lap range, wherever it starts in a
// run of equal indexes, gets what a walk of its own rows gives.
TEST_F(VideoLinksOfLaps, IndexesReadOnceForTheSessionGiveEachLapItsOwnFiles) {
    // 0001 comes back after 0002. "N/A" is not a plain number. "01" and "1" are different strings,
    // so they give different files.
    const std::vector<std::string> indexes{"0001", "0001", "0002", "0001", "N/A",
                                           "0003", "0003", "01",   "1"};
    const ManualSession drive = session("track.day", indexes);
    const MVVideoIndexRuns runs = runsOf("track.day");
    const MVVideoIndexRuns noChannel = runsOf("track.day", false);
    const std::uint64_t last = indexes.size() - 1;
    // Every first row, with every end from it to two past the last row.
    for (std::uint64_t first = 0; first <= last; ++first) {
        for (std::uint64_t end = first; end <= last + 2; ++end) {
            std::vector<std::string> expected;
            // The expected list is a walk of the lap's own rows that keeps each plain-number index
            // the first time it is seen. For example, rows 2..3 give 0002, then 0001.
            for (std::uint64_t i = first; i <= std::min(end, last); ++i) {
                if (MVVideoLinks::isVideoIndex(indexes[i]) &&
                    std::find(expected.begin(), expected.end(), indexes[i]) == expected.end()) {
                    expected.push_back(indexes[i]);
                }
            }
            Paths urls;
            for (const std::string& index : expected)
                urls.push_back(folder / ("VID" + index + ".MP4"));
            // No plain-number index in the range gives the placeholder.
            if (urls.empty()) urls.push_back(folder / "nil.nil");

            const MVLapPtr lap = drive.lap(first, std::min(end, last));
            lap->setIndexEnd(end);
            // The same lap three ways: from the session's runs, by walking its rows, and from runs
            // read as if there were no index channel, which always gives the placeholder.
            linksOf(*lap).fetchVideosWithLap(*lap, kMp4Section, runs, url);
            EXPECT_EQ(lap->videoURLs(), urls) << first << "-" << end;
            linksOf(*lap).fetchVideosWithLap(*lap, kMp4Section, url);
            EXPECT_EQ(lap->videoURLs(), urls) << first << "-" << end << " walked";
            linksOf(*lap).fetchVideosWithLap(*lap, kMp4Section, noChannel, url);
            EXPECT_EQ(lap->videoURLs(), (Paths{folder / "nil.nil"})) << first << "-" << end;
        }
    }
}

// A long session is read in stretches side by side: a change of video at the start of a
// stretch, and a video that goes on across several stretches, are seen as in one walk.
TEST_F(VideoLinksOfLaps, IndexesOfALongSessionAcrossTheStretchesItIsReadIn) {
    // Row 8192 alone is 0002, and rows 16384 to the end are 0003; everything else is 0001.
    std::vector<std::string> indexes(30000, "0001");
    std::fill(indexes.begin() + 8192, indexes.begin() + 8193, "0002");
    std::fill(indexes.begin() + 16384, indexes.end(), "0003");
    const ManualSession drive = session("track.day", indexes);
    const MVVideoIndexRuns runs = runsOf("track.day");
    struct Case {
        std::int64_t first, last;
        std::vector<std::string> indexes;
    };
    // indexesOfRows takes its first and last row inclusively. For example, 8193..16383 lies wholly
    // between the two changes and gives only 0001.
    const Case cases[] = {
        {0, 8191, {"0001"}},
        {8191, 8192, {"0001", "0002"}},
        {8192, 8192, {"0002"}},
        {8193, 16383, {"0001"}},
        {16383, 29999, {"0001", "0003"}},
        {20000, 29999, {"0003"}},
        {0, 29999, {"0001", "0002", "0003"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runs.indexesOfRows(c.first, c.last), c.indexes) << c.first << "-" << c.last;
    }
}

TEST_F(VideoLinksOfLaps, NoUsableVideoGivesThePlaceholder) {
    const Paths placeholder{folder / "nil.nil"};
    const ManualSession numbered = session("numbered", {"0001", "0002"});
    // None of these values is a plain number.
    const ManualSession unnamed = session("unnamed", {"N/A", "../0001", "1/2", "-3"});
    // This session has a video time channel but no video index channel.
    const ManualSession without = session("without", {}, {"100", "200"});
    // A lap naming a session that was never installed.
    auto ghost = MVLap::instance();
    ghost->setGldFile("ghost");

    struct Case {
        const char* what;
        MVLapPtr lap;
        std::optional<MVAviSection> section;
    };
    const Case cases[] = {
        {"no [avi] section", numbered.lap(0, 1), std::nullopt},
        {"no index is a plain number", unnamed.lap(0, 3), kMp4Section},
        {"no video index channel", without.lap(0, 1), kMp4Section},
        {"a session that is not loaded", ghost, kMp4Section},
    };
    for (const Case& c : cases) {
        linksOf(*c.lap).fetchVideosWithLap(*c.lap, c.section, url);
        EXPECT_EQ(c.lap->videoURLs(), placeholder) << c.what;
    }

    // An [avi] section cut short is no video either.
    const MVLapPtr lap = numbered.lap(0, 1);
    // The lines end right after the base name, with no extension line.
    linksOf(*lap).fetchVideosWithLap(*lap, std::vector<std::string>{"[data]", "[avi]", "VID"}, url);
    EXPECT_EQ(lap->videoURLs(), placeholder);
}

TEST_F(VideoLinksOfLaps, IndexesThatAreNotPlainNumbersNeverBecomePaths) {
    // Values with ".." or a slash are skipped, and the repeated 0007 gives one file.
    const ManualSession mixed = session("mixed", {"../../etc", "0007", "..", "0007", "0008/x"});
    const MVLapPtr lap = mixed.lap(0, 4);
    linksOf(*lap).fetchVideosWithLap(*lap, kMp4Section, url);
    EXPECT_EQ(lap->videoURLs(), (Paths{folder / "VID0007.MP4"}));
    for (const fs::path& path : *lap->videoURLs()) EXPECT_EQ(path.parent_path(), folder);
}

TEST_F(VideoLinksOfLaps, WithFolderBookmarksTheVideosAreInTheDocumentsFolder) {
    const ManualSession drive = session("track.day", {"0001", "0002"});
    // With data stored under this key, the videos resolve under the documents folder's "track"
    // folder, not beside the session file.
    defaults.setData(MVVideoLinks::kVideoFolderDefaultsKey, {1, 2, 3});
    const MVLapPtr lap = drive.lap(0, 1);
    linksOf(*lap).fetchVideosWithLap(*lap, kMp4Section, url);
    const fs::path documents = platform::folders::documents() / "track";
    EXPECT_EQ(lap->videoURLs(), (Paths{documents / "VID0001.MP4", documents / "VID0002.MP4"}));

    // The placeholder stays beside the session file.
    linksOf(*lap).fetchVideosWithLap(*lap, std::nullopt, url);
    EXPECT_EQ(lap->videoURLs(), (Paths{folder / "nil.nil"}));
}

TEST_F(VideoLinksOfLaps, VideoTimesOfTheFirstAndLastSample) {
    // The times are text: a whole number, one with a fraction, an exponent form, a negative
    // number, and text that is not a number.
    const ManualSession timed =
        session("timed", {"1", "1", "1", "1", "1"}, {"1200", "1300.7", "1.5E3", "-20", "N/A"});
    const ManualSession untimed = session("untimed", {"1", "1"});
    struct Case {
        const char* what;
        MVLapPtr lap;
        std::int64_t start, end;
    };
    // The start comes from the lap's first sample and the end from its last. 1300.7 gives 1300,
    // "1.5E3" gives 1500, "N/A" gives 0, and a session without the channel gives 0 for both.
    const Case cases[] = {
        {"whole numbers", timed.lap(0, 1), 1200, 1300},
        {"exponent form", timed.lap(2, 3), 1500, -20},
        {"text without a number", timed.lap(3, 4), -20, 0},
        {"no video time channel", untimed.lap(0, 1), 0, 0},
    };
    for (const Case& c : cases) {
        // Both values are preset to 77, so that a result of 0 shows the fetch wrote it.
        c.lap->setVideoTimestampStart(77);
        c.lap->setVideoTimestampEnd(77);
        linksOf(*c.lap).fetchVideoTimestampForStartAndEnd(*c.lap);
        EXPECT_EQ(c.lap->videoTimestampStart(), c.start) << c.what;
        EXPECT_EQ(c.lap->videoTimestampEnd(), c.end) << c.what;
    }

    const MVLapPtr lap = timed.lap(0, 3);
    // 0.15 s lies between row 1 at 0.1 s and row 2 at 0.2 s. The result is row 1's time with its
    // fraction kept.
    EXPECT_EQ(linksOf(*lap).findVideoTimeInMilisecondsWithTimestamp(*lap, 0.15), 1300.7f);
    EXPECT_EQ(lap->videoEndsEarly(), std::nullopt);  // its last sample has a video time

    EXPECT_EQ(linksOf(*lap).findVideoTimeInMilisecondsWithTimestamp(*lap, 0.0), 1200.0);
    // Without a video time channel the lookup gives kNotAvailable.
    EXPECT_EQ(linksOf(*untimed.lap(0, 1))
                  .findVideoTimeInMilisecondsWithTimestamp(*untimed.lap(0, 1), 0.1),
              MVSampleValues::kNotAvailable);
}

// A camera that stopped before the lap's end (battery, full card) leaves the lap's last samples
// with a video time of -1: the video ends at the last sample that has one.
TEST_F(VideoLinksOfLaps, AVideoThatStopsBeforeTheLapsEnd) {
    // Rows 0 to 2 have times and rows 3 to 5 have -1.
    const ManualSession stopped = session("stopped", {"1", "1", "1", "1", "1", "1"},
                                          {"5000", "5100", "5200", "-1", "-1", "-1"});
    struct Case {
        const char* what;
        MVLapPtr lap;
        std::optional<MVLap::VideoEnd> end;
    };
    // lapSeconds counts from the lap's first sample to the last sample with a time. For lap 1..5
    // that is row 2 at 0.2 s minus 0.1 s, which is 0.1, with videoMs 5200 from row 2.
    const Case cases[] = {
        {"stops within the lap", stopped.lap(1, 5), MVLap::VideoEnd{5200, 0.1}},
        {"stops at the lap's first sample", stopped.lap(2, 5), MVLap::VideoEnd{5200, 0.0}},
        {"no video time in the lap", stopped.lap(3, 5), std::nullopt},
        {"runs to the lap's end", stopped.lap(0, 2), std::nullopt},
    };
    for (const Case& c : cases) {
        // Preset to a dummy end, so that the nullopt cases show the fetch clears it.
        c.lap->setVideoEndsEarly(MVLap::VideoEnd{1, 1});
        linksOf(*c.lap).fetchVideoTimestampForStartAndEnd(*c.lap);
        ASSERT_EQ(c.lap->videoEndsEarly().has_value(), c.end.has_value()) << c.what;
        if (!c.end) continue;
        EXPECT_EQ(c.lap->videoEndsEarly()->videoMs, c.end->videoMs) << c.what;
        EXPECT_NEAR(c.lap->videoEndsEarly()->lapSeconds, c.end->lapSeconds, 1e-9) << c.what;
    }
}

TEST_F(VideoLinksOfLaps, GeneratedSessionWithVideo) {
    testing_support::SessionOptions options;
    options.laps = 3;
    options.withVideo = true;
    options.videoFileSeconds = 45;  // shorter than a lap: laps span several files
    const auto generated = testing_support::generateSession(options);
    // Installing the generated text is expected to return 0.
    ASSERT_EQ(testing_support::installSessionText(manager, "generated", generated.text), 0);
    const auto lines = MVGLDReader::splitGLDLines(generated.text);
    const fs::path sessionUrl = folder / "generated.gld";

    for (const auto& truth : generated.truth.laps) {
        auto lap = MVLap::instance();
        lap->setGldFile("generated");
        // The lap's rows are the reader rows the generator records for it.
        lap->setIndexStart(truth.readerFirstRow);
        lap->setIndexEnd(truth.readerLastRow);
        // Here the overload is given a span of string views of the session's own lines.
        linksOf(*lap).fetchVideosWithLap(*lap, std::span<const std::string_view>(lines),
                                         sessionUrl);
        linksOf(*lap).fetchVideoTimestampForStartAndEnd(*lap);

        Paths expected;
        for (const std::string& index : truth.videoIndexes) {
            // The generator writes "mp4" as its extension, and it is kept as written.
            expected.push_back(folder / ("VID" + index + ".mp4"));
        }
        ASSERT_GE(expected.size(), 1u);
        EXPECT_EQ(lap->videoURLs(), expected) << "lap " << truth.number;
        EXPECT_EQ(lap->videoTimestampStart(), truth.videoStartMs) << "lap " << truth.number;
        EXPECT_EQ(lap->videoTimestampEnd(), truth.videoEndMs) << "lap " << truth.number;
    }
}

}  // namespace
