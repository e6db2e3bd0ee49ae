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
// for one more kind (its picture has moved once it differs from the still's).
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

// The child: Play from eight stills of `clip`; prints the milliseconds each took to move the
// picture, in order. A clip that is not `numbered` has moved once its picture is another.
int measurePlays(const char* clip, bool busy, bool rested, bool atCursor, bool numbered) {
    MVVlcPlayer::setInstanceArguments(
        {"--no-audio", "--no-video-title-show", "--no-stats", "--no-xlib", "--quiet"});
    if (!MVVlcPlayer::isEngineAvailable()) return 2;
    MVVlcPlayer player;
    std::optional<bool> parsed;
    int pictures = 0;
    MVVideoPlayer::Callbacks callbacks;
    callbacks.parsed = [&](bool ok) { parsed = ok; };
    callbacks.frameReady = [&] { ++pictures; };
    player.setCallbacks(callbacks);
    player.open(clip, std::chrono::seconds(10));
    constexpr std::chrono::seconds kLimit{60};
    if (!pumpUntil([&] { return parsed.has_value(); }, kLimit) || !*parsed) return 3;
    // As a film opens: the engine started, then paused at its first picture, or, opened at the
    // cursor, paused at once (before it showed anything).
    player.play();
    if (!atCursor && !pumpUntil([&] { return pictures > 0; }, kLimit)) return 3;
    player.pause();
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
        if (rested) {
            const auto until = Clock::now() + std::chrono::milliseconds(500);
            pumpUntil([&] { return Clock::now() > until; }, kLimit);
        }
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

std::filesystem::path clipFile() {
    const std::filesystem::path file = video_bench::clipFolder() / "numbered-detailed-1080.mp4";
    if (!std::filesystem::exists(file)) {
        testing_support::makeCameraLikeNumberedClip(file, 25, 6, 25);
    }
    return file;
}

// Every Play of one measuring process on `clip`, in ms from Play to the moved picture, as the
// last of the state's iterations gave them; empty (the state skipped) when the process failed.
std::vector<int> measurePlays(benchmark::State& state, const std::filesystem::path& clip, bool busy,
                              bool rested, bool atCursor, bool numbered = true) {
    std::vector<int> moved;
    for (auto _ : state) {
        platform::ProcessOptions options;
        options.timeout = std::chrono::minutes(5);
        const auto result = platform::runProcess(
            {video_bench::selfPath().string(), "--play", clip.string(), busy ? "1" : "0",
             rested ? "1" : "0", atCursor ? "1" : "0", numbered ? "1" : "0"},
            options);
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

void BM_PlayMovesThePicture(benchmark::State& state) {
    const bool busy = state.range(0) != 0;
    const bool rested = state.range(1) != 0;
    const bool atCursor = state.range(2) != 0;
    const std::filesystem::path clip = clipFile();
    if (!std::filesystem::exists(clip)) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const std::vector<int> moved = measurePlays(state, clip, busy, rested, atCursor);
    if (moved.empty()) return;
    state.counters["first_ms"] = moved.front();
    std::vector<int> sorted = moved;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["slowest_ms"] = sorted.back();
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
// Play took to move the picture, in order; the counters give the first and the slowest.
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
    const std::filesystem::path clip = kindFile(kind);
    if (clip.empty() || !std::filesystem::exists(clip)) {
        state.SkipWithError(kind == 5 ? "GRIDLARK_FILM names no film"
                                      : "ffmpeg could not make the clip");
        return;
    }
    const std::vector<int> moved = measurePlays(state, clip, false, false, atCursor, kind != 5);
    if (moved.empty()) return;
    std::string runs;
    for (int ms : moved) runs += std::to_string(ms) + " ";
    std::printf("%s%s: every Play moved the picture after (ms): %s\n", kNames[kind],
                atCursor ? " (opened at the cursor)" : "", runs.c_str());
    state.counters["first_ms"] = moved.front();
    state.counters["slowest_ms"] = *std::max_element(moved.begin(), moved.end());
}
BENCHMARK(BM_EveryPlayOfEachKind)
    ->ArgNames({"kind", "at_cursor"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return video_bench::runMain(argc, argv, "--play", 5, [](char** args) {
        return measurePlays(args[0], std::strcmp(args[1], "1") == 0, std::strcmp(args[2], "1") == 0,
                            std::strcmp(args[3], "1") == 0, std::strcmp(args[4], "1") == 0);
    });
}
