// How long the paused picture of a lap film takes to follow the cursor on a camera file: from the
// cursor's move (the shared cursor written, as a click on a chart writes it) to the exact frame of
// the cursor on screen. The clips are what action cameras and phones write (bench/CameraClip.h):
// H.264 at 30 frames a second, 26 Mbit/s at 1920x1080 and 60 Mbit/s at 3840x2160, three B-frames,
// a key frame every second, a detailed picture with grain on every frame (the frame's number in a
// band across its middle), ten seconds.
//
// Each case runs in a fresh process (this executable started again with --stills), which builds
// the video pane for a lap of the clip as the main window does (offscreen) and moves the cursor
// 40 times: jumps across the lap, single frames forward and back, and short steps, each once the
// picture before it has shown. Reported: the median, the 90th percentile and the slowest of the
// 40, and the median over what the picture should take at most (150 ms at 1080p, 250 ms at 4K),
// with the computer idle, with four busy processes beside it, and with a busy process per core
// (started and stopped by the bench; wall time: what the user waits for).
#include "bench/BusyProcesses.h"
#include "bench/CameraClip.h"
#include "bench/VideoBench.h"
#include "tests/support/TestClips.h"
#include "tests/views/NumberedFrames.h"

#include "views/MVVideoController.h"
#include "views/MVVideoFilmView.h"
#include "views/MVVideoView.h"
#include "views/MVVlcPlayer.h"

#include "session/MVLap.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVSynchronization.h"

#include "platform/ChildProcess.h"
#include "platform/Dispatch.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using video_bench::pumpUntil;

constexpr int kFramesPerSecond = 30;
constexpr double kSeconds = 10;
// The lap starts at session second 100 and its video at the clip's second 1.
constexpr double kLapStart = 100;
constexpr double kVideoStartMs = 1000;

// The cursor's moves, lap seconds: jumps across the lap, single frames forward and back, short
// steps as arrow keys make them.
std::vector<double> cursorMoves() {
    std::vector<double> moves;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    const double lapLength = kSeconds - kVideoStartMs / 1000 - 0.5;
    double at = 2;
    for (int i = 0; i < 40; ++i) {
        switch (i % 4) {
            case 0:
            case 2:
                at = next() * lapLength;
                break;  // a click somewhere on the chart
            case 1:
                at += 1.0 / kFramesPerSecond;
                break;
            case 3:
                at -= 0.2 + 0.5 * next();
                break;
        }
        at = std::round(std::clamp(at, 0.0, lapLength) * 1000) / 1000;  // whole milliseconds
        moves.push_back(at);
    }
    return moves;
}

// The frame the film shows for lap second `t` (the frame at or before its video time).
int frameAt(double t) {
    const double videoMs = kVideoStartMs + t * 1000;
    return int(std::floor(videoMs * kFramesPerSecond / 1000 + 1e-9));
}

// The child: the pane on a lap of `clip`; prints the milliseconds each cursor move took to show
// its frame, in order.
int measureStills(int argc, char** argv, const char* clip, int busy) {
    QApplication application(argc, argv);
    MVVlcPlayer::setInstanceArguments(
        {"--no-audio", "--no-video-title-show", "--no-stats", "--no-xlib", "--quiet"});
    if (!MVVlcPlayer::isEngineAvailable()) return 2;
    MVVideoFilmView::setVideoTimeLookup([](const MVLap&, double sessionTime) {
        return kVideoStartMs + (sessionTime - kLapStart) * 1000;
    });
    MVOptionsAndSettings::sharedManager().safelyChangeMVModeWithoutKVO(0);
    MVSynchronization& cursor = MVSynchronization::sharedManager();
    cursor.setSyncTime(0);

    auto lap = MVLap::instance();
    lap->setTimestampStart(kLapStart);
    const double duration = kSeconds - kVideoStartMs / 1000 - 0.2;
    lap->setDuration(duration);
    lap->setVideoTimestampStart(std::int64_t(kVideoStartMs));
    lap->setVideoTimestampEnd(std::int64_t(kVideoStartMs + duration * 1000));
    lap->setVideoURLs(std::vector<std::filesystem::path>{clip});
    for (int i = 0; i <= int(duration); ++i) lap->positionIndexes()->addValue(kLapStart + i);

    MVVideoView pane;
    pane.resize(1280, 760);
    MVVideoController controller;
    controller.setVideoView(&pane);
    controller.setArrayOfSelectedLaps({lap});
    controller.initSubviews();
    pane.show();
    constexpr std::chrono::seconds kLimit{60};
    auto shown = [&]() -> int {
        QApplication::processEvents();
        const auto films = controller.films();
        if (films.empty() || !films.front()->hasVideo()) return -1;
        const MVVideoPlayer* player = films.front()->player(0);
        if (!player || player->isSeeking()) return -1;
        return testing_support::readFrameNumber(player->frame());
    };
    if (!pumpUntil([&] { return shown() == frameAt(0); }, kLimit)) return 3;

    BusyProcesses load(busy);
    std::string out;
    for (const double t : cursorMoves()) {
        const int frame = frameAt(t);
        const auto moved = Clock::now();
        cursor.setSyncTime(t);
        if (!pumpUntil([&] { return shown() == frame; }, kLimit)) return 4;
        const double waited =
            std::chrono::duration<double, std::milli>(Clock::now() - moved).count();
        out += std::to_string(int(waited + 0.5)) + " ";
    }
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
    controller.removeSubviews();
    return 0;
}

void BM_PausedStillFollowsTheCursor(benchmark::State& state) {
    // Busy processes beside the program; -1: one per processor.
    const int busy =
        state.range(1) < 0 ? int(std::thread::hardware_concurrency()) : int(state.range(1));
    const int lines = int(state.range(0));
    const std::filesystem::path clip =
        bench_clips::cameraClip(lines, kSeconds, testing_support::grainyNumberedGraph());
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    std::vector<int> waited;
    for (auto _ : state) {
        platform::ProcessOptions options;
        options.timeout = std::chrono::minutes(5);
        const auto result = platform::runProcess(
            {video_bench::selfPath().string(), "--stills", clip.string(), std::to_string(busy)},
            options);
        if (!result.succeeded()) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        waited.clear();
        const char* text = result.standardOutput.c_str();
        for (char* end = nullptr;; text = end) {
            const long value = std::strtol(text, &end, 10);
            if (end == text) break;
            waited.push_back(int(value));
        }
    }
    if (waited.empty()) return state.SkipWithError("no cursor move was measured");
    std::vector<int> sorted = waited;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["slowest_ms"] = sorted.back();
    state.counters["p90_ms"] = sorted[sorted.size() * 9 / 10];
    // The median against what the user should wait at most: 150 ms at 1080p, 250 ms at 4K.
    state.counters["median_per_limit"] = sorted[sorted.size() / 2] / (lines > 1080 ? 250.0 : 150.0);
}
BENCHMARK(BM_PausedStillFollowsTheCursor)
    ->ArgNames({"lines", "busy"})
    ->Args({1080, 0})
    ->Args({1080, 4})
    ->Args({1080, -1})
    ->Args({2160, 0})
    ->Args({2160, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--stills") == 0) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        int qtArgc = 1;
        return measureStills(qtArgc, argv, argv[2], std::atoi(argv[3]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
