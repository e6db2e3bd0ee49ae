// How long Play takes to move the picture of a lap film: from play() on a paused still of a
// detailed, grainy 1080p camera-like clip to the first playing picture after the still's frame.
// Each case runs in a fresh process (this executable started again with --play), which opens the
// clip on the real engine as a film does and then plays from eight stills in turn: the first Play
// of the process, and the median and slowest of all eight. Play comes either at once after the
// still shows (as when a scrub ends on Play) or once the still has rested half a second (as a user
// looks before pressing Play), with the computer idle or with a busy thread per core beside the
// film (wall time: what the user waits for); and, as a film opened at the cursor opens its file
// (the engine paused before its first picture), the first Play of all. The clip is made once with
// the ffmpeg command line in the cache folder. GRIDLARK_FILM names a camera's or phone's own film
// for one more kind (its picture has moved once it differs from the still's). BM_PlayAfterTheEnd:
// Play from a still near the end of a film that played to its end (the engine started again), on
// the clip or on GRIDLARK_FILM.
#include "bench/CameraClip.h"
#include "bench/VideoBench.h"
#include "tests/support/TestClips.h"
#include "tests/views/NumberedFrames.h"

#include "views/MVVlcPlayer.h"

#include "platform/ChildProcess.h"
#include "platform/Dispatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using video_bench::pumpUntil;

// Threads that never rest, one per core, for as long as they live.
class Busy {
  public:
    explicit Busy(int threads) {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                volatile std::uint64_t x = 1;
                while (!stop_.load()) x = x * 6364136223846793005ull + 1;
            });
        }
    }
    ~Busy() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

constexpr std::chrono::seconds kLimit{60};

// The measuring child's film: the real engine's player on a clip, its pictures counted.
struct ChildFilm {
    MVVlcPlayer player;
    std::optional<bool> parsed;
    int pictures = 0;

    // Opens `clip` as a film does: parsed, the engine started, then paused at its first picture,
    // or, opened at the cursor, paused at once (before it showed anything). False when the engine
    // or the clip failed.
    bool open(const char* clip, bool atCursor) {
        if (!MVVlcPlayer::isEngineAvailable()) return false;
        MVVideoPlayer::Callbacks callbacks;
        callbacks.parsed = [this](bool ok) { parsed = ok; };
        callbacks.frameReady = [this] { ++pictures; };
        player.setCallbacks(callbacks);
        player.open(clip, std::chrono::seconds(10));
        if (!pumpUntil([&] { return parsed.has_value(); }, kLimit) || !*parsed) return false;
        player.play();
        if (!atCursor && !pumpUntil([&] { return pictures > 0; }, kLimit)) return false;
        player.pause();
        return true;
    }
};

void startEngineWithoutSound() {
    MVVlcPlayer::setInstanceArguments(
        {"--no-audio", "--no-video-title-show", "--no-stats", "--no-xlib", "--quiet"});
}

// The still on screen for `ms`, as a user looks before pressing Play.
void lookAtTheStill(int ms = 500) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    pumpUntil([&] { return Clock::now() > until; }, kLimit);
}

// The child: Play from eight stills of `clip`, each looked at `restMs` first; prints the
// milliseconds each took to move the picture, in order. A clip that is not `numbered` has moved
// once its picture is another.
int measurePlays(const char* clip, bool busy, int restMs, bool atCursor, bool numbered) {
    startEngineWithoutSound();
    ChildFilm film;
    if (!film.open(clip, atCursor)) return 3;
    MVVlcPlayer& player = film.player;
    Busy load(busy ? int(std::thread::hardware_concurrency()) : 0);
    std::string out;
    // Stills spread over the film (on the 6 s clip: 2000, 4000, 1000 ms...).
    const std::int64_t length = player.length();
    for (double at : {2000., 4000., 1000., 3000., 4400., 2200., 1500., 3600.}) {
        const auto ms = std::int64_t(at / 6000 * double(length));
        player.setTime(ms);
        if (!pumpUntil([&] { return !player.isSeeking(); }, kLimit)) return 4;
        const QImage stillPicture = player.frame();
        const int still = testing_support::readFrameNumber(stillPicture);
        const auto moved = [&] {
            const QImage now = player.frame();
            return numbered ? testing_support::readFrameNumber(now) > still : now != stillPicture;
        };
        if (restMs > 0) lookAtTheStill(restMs);
        const auto asked = Clock::now();
        player.play();
        if (!pumpUntil(moved, kLimit)) return 4;
        const double waited =
            std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        out += std::to_string(int(waited + 0.5)) + " ";
        player.pause();
    }
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
    return 0;
}

// The child after the end: `clip` opened as a film opens it, played to its end, then five times
// a still `beforeEndMs` before the video's end and Play, at once or once the still has rested
// half a second (each playing to the end again). Prints the milliseconds from each Play to the
// first picture shown after it, in order.
int measurePlaysAfterTheEnd(const char* clip, std::int64_t beforeEndMs, bool rested) {
    startEngineWithoutSound();
    ChildFilm film;
    if (!film.open(clip, false)) return 3;
    MVVlcPlayer& player = film.player;
    const std::int64_t still = std::max<std::int64_t>(0, player.length() - beforeEndMs);
    std::string out;
    player.play();
    for (int round = 0; round < 5; ++round) {
        if (!pumpUntil([&] { return !player.isPlaying(); }, kLimit)) return 4;
        player.setTime(still);
        if (!pumpUntil([&] { return !player.isSeeking(); }, kLimit)) return 4;
        if (rested) lookAtTheStill();
        const int before = film.pictures;
        const auto asked = Clock::now();
        player.play();
        if (!pumpUntil([&] { return film.pictures > before; }, kLimit)) return 4;
        const double moved =
            std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        out += std::to_string(int(moved + 0.5)) + " ";
    }
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
    return 0;
}

std::filesystem::path clipFile() {
    const std::filesystem::path file = video_bench::clipFolder() / "numbered-detailed-1080.mp4";
    if (!std::filesystem::exists(file)) {
        testing_support::makeCameraLikeNumberedClip(file, 25, 6, 25);
    }
    return file;
}

// Every Play of one measuring process (this executable with the arguments `child`), in ms from
// Play to the moved picture, as the last of the state's iterations gave them; empty (the state
// skipped) when the process failed.
std::vector<int> measurePlays(benchmark::State& state, const std::vector<std::string>& child) {
    std::vector<int> moved;
    for (auto _ : state) {
        platform::ProcessOptions options;
        options.timeout = std::chrono::minutes(5);
        std::vector<std::string> argv{video_bench::selfPath().string()};
        argv.insert(argv.end(), child.begin(), child.end());
        const auto result = platform::runProcess(argv, options);
        if (!result.succeeded()) {
            state.SkipWithError("the measuring process failed");
            return {};
        }
        moved.clear();
        const char* text = result.standardOutput.c_str();
        for (char* end = nullptr;; text = end) {
            const long value = std::strtol(text, &end, 10);
            if (end == text) break;
            moved.push_back(int(value));
        }
    }
    if (moved.empty()) state.SkipWithError("no Play was measured");
    return moved;
}

// Half a second, as a user looks before pressing Play.
constexpr int kRestMs = 500;

std::vector<std::string> playArguments(const std::filesystem::path& clip, bool busy, int restMs,
                                       bool atCursor, bool numbered = true) {
    return {"--play",
            clip.string(),
            busy ? "1" : "0",
            std::to_string(restMs),
            atCursor ? "1" : "0",
            numbered ? "1" : "0"};
}

void BM_PlayMovesThePicture(benchmark::State& state) {
    const bool busy = state.range(0) != 0;
    const bool rested = state.range(1) != 0;
    const bool atCursor = state.range(2) != 0;
    const std::filesystem::path clip = clipFile();
    if (!std::filesystem::exists(clip)) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const std::vector<int> moved =
        measurePlays(state, playArguments(clip, busy, rested ? kRestMs : 0, atCursor));
    if (moved.empty()) return;
    state.counters["first_ms"] = moved.front();
    video_bench::countMedianAndSlowest(state, moved);
}
BENCHMARK(BM_PlayMovesThePicture)
    ->ArgNames({"busy", "rested", "at_cursor"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Every Play of each kind of film as devices write it, the first of a process included: a
// camcorder's AVCHD transport stream (6 s, and a clip of 0.42 s), a thermal camera's 1080x1440
// clip with B-frames, the 1080p MP4 clip above, a 4K camera clip (bench/CameraClip.h, its frames
// numbered), and the film GRIDLARK_FILM names (skipped without it). Prints the milliseconds each
// Play took to move the picture, in order; the counters give the first and the slowest. The 4K
// kinds also with each still looked at for two seconds first (`rest_ms`), past the still
// decoder's idle release (MVVideoStillDecoder::kIdleRelease).
std::filesystem::path kindFile(int kind) {
    const std::filesystem::path folder = video_bench::clipFolder();
    switch (kind) {
        case 0: {
            const auto file = folder / "numbered-camcorder-6s.mts";
            if (!std::filesystem::exists(file)) {
                testing_support::makeCamcorderNumberedClip(file, 6);
            }
            return file;
        }
        case 1: {
            const auto file = folder / "numbered-camcorder-0.42s.mts";
            if (!std::filesystem::exists(file)) {
                testing_support::makeCamcorderNumberedClip(file, 0.42);
            }
            return file;
        }
        case 2: {
            const auto file = folder / "numbered-thermal-1080x1440.mp4";
            if (!std::filesystem::exists(file)) testing_support::makeThermalNumberedClip(file, 8);
            return file;
        }
        case 3:
            return clipFile();
        case 4:
            return bench_clips::cameraClip(2160, 10, testing_support::grainyNumberedGraph());
        default: {
            const char* film = std::getenv("GRIDLARK_FILM");
            return film != nullptr ? std::filesystem::path(film) : std::filesystem::path();
        }
    }
}

void BM_EveryPlayOfEachKind(benchmark::State& state) {
    static const char* const kNames[] = {"camcorder_ts_6s",   "camcorder_ts_0.42s",
                                         "thermal_1080x1440", "mp4_1080",
                                         "camera_4k",         "film"};
    const int kind = int(state.range(0));
    const bool atCursor = state.range(1) != 0;
    const int restMs = int(state.range(2));
    const std::filesystem::path clip = kindFile(kind);
    if (clip.empty() || !std::filesystem::exists(clip)) {
        state.SkipWithError(kind == 5 ? "GRIDLARK_FILM names no film"
                                      : "ffmpeg could not make the clip");
        return;
    }
    const std::vector<int> moved =
        measurePlays(state, playArguments(clip, false, restMs, atCursor, kind != 5));
    if (moved.empty()) return;
    std::string runs;
    for (int ms : moved) runs += std::to_string(ms) + " ";
    const std::string rest = restMs > 0 ? ", rested " + std::to_string(restMs) + " ms" : "";
    std::printf("%s%s%s: every Play moved the picture after (ms): %s\n", kNames[kind],
                atCursor ? " (opened at the cursor)" : "", rest.c_str(), runs.c_str());
    state.counters["first_ms"] = moved.front();
    state.counters["slowest_ms"] = *std::max_element(moved.begin(), moved.end());
}
BENCHMARK(BM_EveryPlayOfEachKind)
    ->ArgNames({"kind", "at_cursor", "rest_ms"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}, {0}})
    ->Args({4, 0, 2000})
    ->Args({5, 0, 2000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Play after the film's end: from a still 100 ms (a short clip's last frames) or 1 s before the
// video's end, of the 1080p clip or of GRIDLARK_FILM (a camera's or phone's own file), at once
// or after half a second. Prints every Play's milliseconds; the counters give the first and the
// slowest.
void BM_PlayAfterTheEnd(benchmark::State& state) {
    const std::int64_t beforeEndMs = state.range(0);
    const bool rested = state.range(1) != 0;
    const char* film = std::getenv("GRIDLARK_FILM");
    const std::filesystem::path clip = film && *film ? std::filesystem::path(film) : clipFile();
    if (!std::filesystem::exists(clip)) {
        state.SkipWithError("no film");
        return;
    }
    const std::vector<int> moved = measurePlays(
        state, {"--after-end", clip.string(), std::to_string(beforeEndMs), rested ? "1" : "0"});
    if (moved.empty()) return;
    std::string runs;
    for (int ms : moved) runs += std::to_string(ms) + " ";
    std::printf("%s, %lld ms before the end%s: every Play moved the picture after (ms): %s\n",
                clip.filename().c_str(), static_cast<long long>(beforeEndMs),
                rested ? ", rested" : "", runs.c_str());
    state.counters["first_ms"] = moved.front();
    state.counters["slowest_ms"] = *std::max_element(moved.begin(), moved.end());
}
BENCHMARK(BM_PlayAfterTheEnd)
    ->ArgNames({"before_end_ms", "rested"})
    ->ArgsProduct({{100, 1000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--after-end") == 0) {
        return measurePlaysAfterTheEnd(argv[2], std::atoll(argv[3]),
                                       std::strcmp(argv[4], "1") == 0);
    }
    return video_bench::runMain(argc, argv, "--play", 5, [](char** args) {
        return measurePlays(args[0], std::strcmp(args[1], "1") == 0, std::atoi(args[2]),
                            std::strcmp(args[3], "1") == 0, std::strcmp(args[4], "1") == 0);
    });
}
