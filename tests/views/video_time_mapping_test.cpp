// Lap time to video file and milliseconds, and a playing file's time back to lap time.
#include "views/MVVideoTimeMapping.h"

#include "session/MVSampleValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using Mapping = MVVideoTimeMapping;
using Target = Mapping::Target;

// A lap from session second 100; its video starts at `start` ms and runs on without a gap,
// into a second 300 s file with `twoFiles`.
Mapping::Lap lap(std::int64_t start, std::int64_t end, double duration, bool twoFiles) {
    // Fields in aggregate order: session start second 100, the lap's duration, the video start and
    // end in ms, the two-file flag, and no early end of the video.
    return Mapping::Lap{100, duration, start, end, twoFiles, std::nullopt};
}
// The same lap, whose camera stopped at lap second 40 (the samples after it have no video time).
Mapping::Lap stoppedAt40(Mapping::Lap lap) {
    // -1 gives the lap's end no video time, matching the lookups below that return -1 after lap
    // second 40.
    lap.videoTimestampEnd = -1;
    const double ms = double(lap.videoTimestampStart) + 40000;
    // The stop's place in its file is the start plus 40000 ms, folded back by the first file's
    // 300000 ms when past it. Start 290000 gives 330000, so 30000 in the second file. 40.0 is the
    // lap second at which the video stopped.
    lap.videoEndsEarly = MVLap::VideoEnd{std::int64_t(ms < 300000 ? ms : ms - 300000), 40.0};
    return lap;
}
// Video ms for session second t, running on from `start` and wrapping at 300000 into the second
// file. For example, start 290000 and t 110.1 give 300100, then 100.
double continuous(std::int64_t start, double t) {
    const double ms = double(start) + (t - 100) * 1000;
    return ms < 300000 ? ms : ms - 300000;
}

// The lookups take session seconds, so lap second 10 is asked as 110: continuous(5000, 110) is
// 15000.
TEST(VideoTimeMapping, LapTimeToFileAndMilliseconds) {
    const auto one = lap(5000, 65000, 60, false);
    const auto two = lap(290000, 50000, 60, true);
    auto oneLookup = [](double t) { return continuous(5000, t); };
    auto twoLookup = [](double t) { return continuous(290000, t); };
    auto none = [](double) { return -1.0; };
    // Past lap second 40 there is no video time, as with a camera that stopped there.
    auto oneUntil40 = [](double t) { return t - 100 <= 40 ? continuous(5000, t) : -1.0; };
    auto twoUntil40 = [](double t) { return t - 100 <= 40 ? continuous(290000, t) : -1.0; };
    const auto oneStopped = stoppedAt40(one);
    const auto twoStopped = stoppedAt40(two);
    auto notAvailable = [](double) { return MVSampleValues::kNotAvailable; };
    struct Case {
        const char* name;
        Mapping::Lap lap;
        double seconds;
        Mapping::VideoTimeLookup lookup;
        // File lengths in ms. A 0 length yields no target, as the "parse failed" and "second
        // length unknown" cases expect.
        std::int64_t length0, length1;
        std::optional<Target> expected;
    } cases[] = {
        {"within one file", one, 10, oneLookup, 120000, 0, Target{0, 15000}},
        {"past the lap end holds its last frame", one, 75, oneLookup, 120000, 0, Target{0, 65000}},
        {"clamped to the file's length", one, 59, oneLookup, 30000, 0, Target{0, 30000}},
        {"two files, before the first file's end", two, 9.9, twoLookup, 300000, 300000,
         Target{0, 299900}},
        {"two files, past the first file's end", two, 10.1, twoLookup, 300000, 300000,
         Target{1, 100}},
        {"sample without video time", one, 10, none, 120000, 0, std::nullopt},
        {"channel not available", one, 10, notAvailable, 120000, 0, std::nullopt},
        {"first length unknown (parse failed)", one, 10, oneLookup, 0, 0, std::nullopt},
        {"second length unknown", two, 20, twoLookup, 300000, 0, std::nullopt},
        {"not a number", one, std::nan(""), oneLookup, 120000, 0, std::nullopt},
        {"camera stopped: before", oneStopped, 30, oneUntil40, 120000, 0, Target{0, 35000}},
        {"camera stopped: after, what it recorded after the last sample", oneStopped, 40.06,
         oneUntil40, 45080, 0, Target{0, 45060}},
        {"camera stopped: after, its file's last frame", oneStopped, 50, oneUntil40, 45080, 0,
         Target{0, 45080}},
        {"camera stopped: past the lap, its file's last frame", oneStopped, 75, oneUntil40, 45080,
         0, Target{0, 45080}},
        {"camera stopped, its file running on: the lap's end", oneStopped, 75, oneUntil40, 120000,
         0, Target{0, 65000}},
        {"camera stopped in the second file: after", twoStopped, 50, twoUntil40, 300000, 30050,
         Target{1, 30050}},
    };
    // Each case's name is printed on failure, so the failing row can be found.
    for (const Case& c : cases) {
        EXPECT_EQ(Mapping::targetForLapTime(c.lap, c.seconds, c.lookup, c.length0, c.length1),
                  c.expected)
            << c.name;
    }
}

// Where a film that stops before its lap has shown its file's last frame: the lap runs on from
// there.
TEST(VideoTimeMapping, AFilmThatStopsEarlyRunsOutAfterItsFilesLastFrame) {
    const auto oneStopped = stoppedAt40(lap(5000, 65000, 60, false));
    const auto twoStopped = stoppedAt40(lap(290000, 50000, 60, true));
    // The stop is at file ms 45000 and lap second 40. A 45080 ms file adds 80 ms of frames, giving
    // 40.08.
    EXPECT_NEAR(Mapping::lastFrameSeconds(oneStopped, 45080, 0), 40.08, 1e-9);
    // With no known length there is nothing past the stop, so the lap runs on from second 40.
    EXPECT_NEAR(Mapping::lastFrameSeconds(oneStopped, 0, 0), 40.0, 1e-9) << "length unknown";
    // A 120000 ms file reaches past the lap's end at 65000, so the full 60 s lap is covered.
    EXPECT_NEAR(Mapping::lastFrameSeconds(oneStopped, 120000, 0), 60.0, 1e-9) << "file runs on";
    // The stop lies at 30000 in the second file, which is 30050 ms long, giving 40.05.
    EXPECT_NEAR(Mapping::lastFrameSeconds(twoStopped, 300000, 30050), 40.05, 1e-9);
    EXPECT_NEAR(Mapping::lastFrameSeconds(lap(5000, 65000, 60, false), 120000, 0), 60.0, 1e-9);
}

TEST(VideoTimeMapping, PlayingTimeToLapTime) {
    const auto one = lap(5000, 65000, 60, false);
    const auto two = lap(290000, 50000, 60, true);
    const auto oneStopped = stoppedAt40(one);
    const auto twoStopped = stoppedAt40(two);
    struct Case {
        const char* name;
        Mapping::Lap lap;
        int file;
        std::int64_t ms;
        std::optional<double> seconds;
        // The ms the player should hold at once the playing time is past the lap's end. It stays
        // empty while the time still maps inside the lap.
        std::optional<std::int64_t> hold;
    } cases[] = {
        {"one file", one, 0, 15000, 10.0, std::nullopt},
        {"before the lap's start: nothing", one, 0, 1000, std::nullopt, std::nullopt},
        {"past the end of a one-file lap: hold", one, 0, 66000, 60.0, 65000},
        {"first of two files", two, 0, 295000, 5.0, std::nullopt},
        {"second file adds the first's length", two, 1, 100, 10.1, std::nullopt},
        {"past the end in the second file: hold", two, 1, 50500, 60.0, 50000},
        {"camera stopped: before its end", oneStopped, 0, 30000, 25.0, std::nullopt},
        {"camera stopped: past the last sample, on to its file's end", oneStopped, 0, 45080, 40.08,
         std::nullopt},
        {"camera stopped, its file running on: past the lap's end, hold", oneStopped, 0, 66000,
         60.0, 65000},
        {"camera stopped in the second file: first file", twoStopped, 0, 299000, 9.0, std::nullopt},
        {"camera stopped in the second file: past the last sample, on", twoStopped, 1, 30050, 40.05,
         std::nullopt},
        {"camera stopped in the second file: past the lap's end, hold", twoStopped, 1, 50500, 60.0,
         50000},
    };
    for (const Case& c : cases) {
        // 300000 is the first file's length. A second-file time is offset by it: file 1 at 100 ms
        // is 300100, minus the start 290000, giving 10.1 s.
        const auto report = Mapping::reportForTime(c.lap, c.file, c.ms, 300000);
        // ASSERT rather than EXPECT, so a missing value stops the case before it is dereferenced.
        ASSERT_EQ(report.lapSeconds.has_value(), c.seconds.has_value()) << c.name;
        if (c.seconds) {
            EXPECT_NEAR(*report.lapSeconds, *c.seconds, 1e-9) << c.name;
        }
        EXPECT_EQ(report.holdMs, c.hold) << c.name;
    }
}

}  // namespace

// The video time at the cursor's moment between two samples 0.1 s apart: interpolated, unless
// there is nothing to interpolate towards.
TEST(VideoTimeMapping, VideoTimeBetweenTwoSamples) {
    // NaN stands in for "no sample at or before" and must come back as NaN.
    const double nan = std::nan("");
    struct Case {
        const char* name;
        double t, t0, v0, t1, v1;
        double expected;
    } cases[] = {
        {"at the sample", 10.0, 10.0, 5000, 10.1, 5100, 5000},
        {"a quarter on", 10.025, 10.0, 5000, 10.1, 5100, 5025},
        {"just before the next", 10.099, 10.0, 5000, 10.1, 5100, 5099},
        {"next sample without video time", 10.05, 10.0, 5000, 10.1, -1, 5000},
        {"next sample not available", 10.05, 10.0, 5000, 10.1, MVSampleValues::kNotAvailable, 5000},
        {"the video restarts in the next file", 10.05, 10.0, 299950, 10.1, 50, 299950},
        {"a gap in the recording", 10.05, 10.0, 5000, 10.1, 9000, 5000},
        {"no sample at or before", 10.05, 10.0, nan, 10.1, 5100, nan},
        {"samples at one time", 10.0, 10.0, 5000, 10.0, 5100, 5000},
    };
    for (const Case& c : cases) {
        // Interpolates linearly between the two samples: 10.025 lies a quarter of the way from
        // 10.0 to 10.1, so 5000 + 0.25 × 100 = 5025. The result holds v0 when v1 is negative or
        // not available, lower than v0 (a new file), too far ahead for the 0.1 s (9000 against
        // 5000), or when t1 equals t0.
        const double v = Mapping::videoTimeBetween(c.t, c.t0, c.v0, c.t1, c.v1);
        // NaN never compares equal, so an expected NaN is checked with isnan instead of
        // EXPECT_NEAR.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(v)) << c.name;
        } else {
            EXPECT_NEAR(v, c.expected, 1e-6) << c.name;
        }
    }
}
