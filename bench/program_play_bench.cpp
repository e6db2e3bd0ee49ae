// How long a user waits for the film's picture to move after Play, in the program as a user runs
// it: the program itself started (fresh folders) in its window on a real X server (Xvfb,
// 1920x1080) on a session of one lap with its film, then, with the mouse and the keyboard
// (xdotool), as a user would:
//   paused_seeks   five clicks on the speed chart inside the film, each a paused seek, the space
//                  bar for Play once the program has settled, the space bar again for Pause;
//   after_the_end  a click near the film's end, Play, the film played to its end (the lap runs
//                  on past it), Pause, then five times: a click back near the film's end (a
//                  paused seek), Play, the film played to its end again, Pause.
// Measured: from the space bar's press to the first picture in the film's pane that differs from
// the still it showed, as the X server holds the screen (the pane's middle read back with
// XGetImage every 2 ms). That is what the user sees: the program's own lines would tell when it
// had a picture, not when it reached the screen. The program never shows a picture older than the
// still after Play (the real-engine tests check that), so the first change is the picture moving
// on. The time includes starting xdotool for the key (a few ms).
//
// The film ends at 60 % of the lap (the lap runs on past it, as when a camera's file ends before
// the lap does): the camera clip of bench/CameraClip.h made that long, or GRIDLARK_FILM (a
// camera's or phone's own file) looped to that length with its streams copied unchanged (the
// same coding, size, turn and key frames; a phone's clip of a fraction of a second is played
// over and over). Each case prints every Play's milliseconds; the counters give the median and
// the slowest. busy: a spinning process per core beside the program.
#include "bench/BusyProcesses.h"
#include "bench/CameraClip.h"
#include "bench/PaneReader.h"
#include "bench/ProgramWindow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program_window;

// The film's end, as a share of the lap.
constexpr double kFilmEndsAt = 0.6;
constexpr int kPlays = 5;

void BM_PlayInTheProgram(benchmark::State& state) {
    const int lines = int(state.range(0));
    const bool afterTheEnd = state.range(1) != 0;
    const bool busy = state.range(2) != 0;
    const FilmLap film;
    if (!film.problem.empty()) {
        state.SkipWithError(film.problem.c_str());
        return;
    }
    const testing_support::SessionOptions& options = film.options;
    const testing_support::LapTruth* lap = film.lap;
    // Video times are the session's, from its first row.
    const double filmEnd = lap->startTime + kFilmEndsAt * lap->duration;
    const char* given = std::getenv("GRIDLARK_FILM");
    const fs::path clip = given != nullptr && *given != '\0'
                              ? program_window::loopedFilm(given, filmEnd)
                              : bench_clips::cameraClip(lines, filmEnd);
    if (clip.empty() || !fs::exists(clip)) {
        state.SkipWithError("ffmpeg could not make the film");
        return;
    }
    std::vector<double> waited;
    for (auto _ : state) {
        TempFolder root("gridlark-play");
        const fs::path file = sessionWithFilm(root.path(), "session", clip, options);
        Program gridlark(root.path(), {file});
        if (!gridlark.started()) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        const int width = gridlark.width(), height = gridlark.height();
        // The film's pane lies in the window's upper right, from 34 % to 100 % of its width and
        // from 11 % to 52 % of its height (the window as it first opens): a band around its middle
        // is read, inside the picture of a portrait film too.
        PaneReader pane(gridlark.display(), gridlark.left() + int(width * 0.64),
                        gridlark.top() + int(height * 0.2), int(width * 0.06), int(height * 0.22));
        if (!pane.ok()) {
            state.SkipWithError("the X server could not be read");
            return;
        }
        settle(gridlark.pid(), 2s, 30s, 5);
        BusyProcesses load(busy ? int(std::thread::hardware_concurrency()) : 0);
        // The speed chart lies across the window's lower right, its plot from 34.5 % to 99.5 % of
        // the window's width (the lap from its start to its end), at 79 % of its height.
        const auto clickAt = [&](double share) {
            gridlark.click(int(width * (0.345 + 0.65 * share)), int(height * 0.79));
            settle(gridlark.pid(), 150ms, 10s);
            pane.untilStill(300ms, 10s);
        };
        const auto play = [&] {
            gridlark.xdotool({"windowfocus", "--sync", gridlark.window()});
            const std::vector<char> still = pane.read();
            const auto pressed = Clock::now();
            gridlark.xdotool({"key", "space"});
            const double moved = pane.untilChanged(still, pressed, 10s);
            std::fprintf(stderr, "%.0f ", moved);
            waited.push_back(moved);
        };
        // Near the film's end: two seconds before it.
        const double nearEnd = kFilmEndsAt - 2.0 / lap->duration;
        const auto playToTheEnd = [&] {
            std::this_thread::sleep_for(2500ms);
            pane.untilStill(500ms, 20s);
            gridlark.key("space");
            settle(gridlark.pid(), 300ms, 10s);
        };
        waited.clear();
        std::fprintf(stderr,
                     "%s, %s%s: Play moved the picture after (ms): ", clip.filename().c_str(),
                     afterTheEnd ? "after the end" : "paused seeks", busy ? ", busy" : "");
        if (afterTheEnd) {
            clickAt(nearEnd);
            gridlark.key("space");
            playToTheEnd();
        }
        for (int i = 0; i < kPlays; ++i) {
            clickAt(afterTheEnd ? nearEnd : 0.1 + 0.4 * double(i * 3 % kPlays) / kPlays);
            play();
            if (afterTheEnd) {
                playToTheEnd();
            } else {
                std::this_thread::sleep_for(1s);
                gridlark.key("space");
                settle(gridlark.pid(), 300ms, 10s);
            }
        }
        std::fprintf(stderr, "\n");
        if (!gridlark.running()) {
            state.SkipWithError("the program ended");
            return;
        }
    }
    if (waited.empty() || std::count(waited.begin(), waited.end(), -1.0) > 0) {
        state.SkipWithError("a Play did not move the picture within 10 s");
        return;
    }
    video_bench::countMedianAndSlowest(state, waited);
}
BENCHMARK(BM_PlayInTheProgram)
    ->ArgNames({"lines", "after_end", "busy"})
    ->ArgsProduct({{1080, 2160}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
