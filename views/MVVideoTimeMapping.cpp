/*
 * Maps between lap seconds and positions in a lap's one or two video files. A Lap built by
 * lapFacts feeds the other functions: from lap time to a file and ms, back from a playing file's
 * ms to lap seconds or a hold, and between samples by interpolation. Times past the film's end
 * follow videoMsPastFilmEnd, and the second file is chosen once the lap's video time reaches the
 * first file's length.
 */
#include "views/MVVideoTimeMapping.h"

#include "session/MVLap.h"

#include <algorithm>
#include <cmath>

namespace {

// Video times beyond this (the "not available" value among them) are not times.
constexpr double kLargestVideoTime = 1e12;

}  // namespace

MVVideoTimeMapping::Lap MVVideoTimeMapping::lapFacts(const MVLap& lap) {
    Lap facts;
    facts.timestampStart = lap.timestampStart();
    facts.duration = lap.duration();
    facts.videoTimestampStart = lap.videoTimestampStart();
    facts.videoTimestampEnd = lap.videoTimestampEnd();
    facts.twoFiles = lap.videoURLs() && lap.videoURLs()->size() > 1;
    // An early end at or past the lap's duration is ignored, and a negative lap second becomes 0,
    // so filmEndSeconds stays within [0, duration].
    if (const auto& end = lap.videoEndsEarly(); end && end->lapSeconds < facts.duration) {
        facts.videoEndsEarly = MVLap::VideoEnd{end->videoMs, std::max(0.0, end->lapSeconds)};
    }
    return facts;
}

std::optional<MVVideoTimeMapping::Target> MVVideoTimeMapping::targetForLapTime(
    const Lap& lap, double seconds, const VideoTimeLookup& videoTimeAt, std::int64_t length0,
    std::int64_t length1) {
    if (!std::isfinite(seconds) || length0 <= 0) return std::nullopt;
    double v = 0;
    // A one-file lap or a camera that stopped early uses the video time extrapolated past the
    // film's end, and pins seconds to that end so the file choice below uses the film's last
    // position.
    if ((!lap.twoFiles || lap.videoEndsEarly) && seconds > lap.filmEndSeconds()) {
        v = static_cast<double>(lap.videoMsPastFilmEnd(seconds));
        seconds = lap.filmEndSeconds();
    } else {
        v = videoTimeAt ? videoTimeAt(lap.timestampStart + seconds) : -1.0;
        if (!std::isfinite(v) || v < 0 || v > kLargestVideoTime) return std::nullopt;
    }
    Target target;
    std::int64_t length = length0;
    // Example: videoTimestampStart 5000, length0 60000, seconds 55 gives 5000 + 55000 = 60000,
    // which reaches length0, so file 1.
    if (lap.twoFiles && static_cast<double>(length0) <=
                            static_cast<double>(lap.videoTimestampStart) + 1000.0 * seconds) {
        if (length1 <= 0) return std::nullopt;
        target.file = 1;
        length = length1;
    }
    // Clamping to the chosen file's length shows its last frame for a video time beyond it.
    target.ms = std::clamp<std::int64_t>(std::llround(v), 0, length);
    return target;
}

double MVVideoTimeMapping::videoTimeBetween(double t, double t0, double v0, double t1, double v1) {
    auto isTime = [](double v) { return std::isfinite(v) && v >= 0 && v <= kLargestVideoTime; };
    if (!isTime(v0) || !isTime(v1) || !std::isfinite(t) || !(t1 > t0) || t <= t0 || t >= t1) {
        return v0;
    }
    const double span = t1 - t0;
    // Samples 0.1 s apart allow at most 200 ms between v0 and v1: 1000 and 1300 is a gap and keeps
    // 1000, while 1000 and 1100 halfway between gives 1050.
    if (v1 < v0 || v1 - v0 > 2.0 * span * 1000.0) return v0;
    return v0 + (v1 - v0) * (t - t0) / span;
}

MVVideoTimeMapping::Report MVVideoTimeMapping::reportForTime(const Lap& lap, int file,
                                                             std::int64_t ms,
                                                             std::int64_t length0) {
    Report report;
    double shown = static_cast<double>(ms);
    const std::int64_t lastMs = lap.videoMsPastFilmEnd(lap.duration);
    if (file == 1) {
        // Second-file times are offset by the first file's length, so they lie on one clock with
        // videoTimestampStart.
        shown += static_cast<double>(length0);
        if (shown > lap.duration * 1000.0 + static_cast<double>(lap.videoTimestampStart)) {
            report.holdMs = lastMs;
        }
    } else if (!lap.twoFiles && ms > lastMs) {
        report.holdMs = lastMs;
    }
    if (report.holdMs) {
        shown =
            static_cast<double>(*report.holdMs) + (file == 1 ? static_cast<double>(length0) : 0.0);
    }
    // A time before the lap's start leaves lapSeconds empty.
    const double seconds = (shown - static_cast<double>(lap.videoTimestampStart)) / 1000.0;
    if (seconds >= 0) report.lapSeconds = seconds;
    return report;
}

double MVVideoTimeMapping::lastFrameSeconds(const Lap& lap, std::int64_t length0,
                                            std::int64_t length1) {
    if (!lap.videoEndsEarly) return lap.duration;
    const bool inSecond = lap.twoFiles && static_cast<double>(length0) <=
                                              static_cast<double>(lap.videoTimestampStart) +
                                                  1000.0 * lap.filmEndSeconds();
    const std::int64_t length = inSecond ? length1 : length0;
    if (length <= 0) return lap.filmEndSeconds();
    // The file's frames after filmEndMs run on with the lap, capped at its end: an end at 40 s and
    // 52000 ms in a 55000 ms file gives 43 s.
    const double left = static_cast<double>(std::max<std::int64_t>(0, length - lap.filmEndMs()));
    return std::min(lap.duration, lap.filmEndSeconds() + left / 1000.0);
}
