// The memory two lap films take in the program as a user runs it: the program itself started
// (fresh folders) in its window on a real X server (Xvfb, 1920x1080, as a laptop's screen) on two
// sessions, each with its own camera film, so that the window compares their laps side by side.
// Then, as a user would, with the mouse and the keyboard (xdotool): 100 clicks on the speed chart
// across the lap, each a paused seek of both films, then the space bar for Play, 1.5 s of playing
// and the space bar again. Each click and the end wait until the program has settled (its
// processor use back to what it takes at rest), so every seek is made, not replaced by the next;
// the end is measured three seconds after Pause at least.
// Cases (lines/quick/files): 1080p or 4K camera clips; at 1080p also the quickly coded clip
// (bench_clips::quickCodedClip: no CABAC, one reference, a key frame every 15 frames); and the
// second film's lap in one file or over two (files:2: the camera started a new file 62 s into
// the session, in the lap, so that the second film holds a player per file).
// --benchmark_repetitions=N runs each N times, a fresh program each, and prints every run.
//
// Counters, from the program's /proc status (VmRSS, VmHWM), in MB:
//   loaded_MB     resident once both films show their first picture
//   seeks_MB      resident after the 100 seeks, seeks_peak_MB the peak until then
//   end_MB        resident after Play and Pause, peak_MB the peak of the whole run
//   end_per_limit end_MB over what two such films may take at most (600 MB at 1080p, 1,000 MB
//                 at 4K)
//
// The films are clips made once with the ffmpeg command line in the cache folder, as cameras
// write them (bench/CameraClip.h): H.264 High at 30 frames a second, 26 Mbit/s at 1920x1080 and
// 60 Mbit/s at 3840x2160, three B-frames, a key frame every second, a detailed picture with grain
// on every frame, as long as the sessions (78 s; the first of two files 62 s). Needs Xvfb and
// xdotool. GRIDLARK_PROGRAM, when set, names the program to start instead of the one built here
// (another build's, to compare); GRIDLARK_FILM names a film both sessions show instead of the clip
// (a camera's or phone's own file, with its sound; of 78 s or more; run with --benchmark_filter
// for the case of its size).
#include "bench/CameraClip.h"
#include "bench/ProgramWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program_window;

// VmRSS and VmHWM of `pid`, in kB.
std::pair<long, long> residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long rss = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
    }
    return {rss, peak};
}

// The session of the second film: its lap in the clip, or over two files (the camera started a
// new file kSplitSeconds into the session, in the lap: `firstFile` of that length, then the clip).
constexpr double kSplitSeconds = 62;
fs::path secondSession(const fs::path& root, const fs::path& clip, const fs::path& firstFile) {
    testing_support::SessionOptions options = oneLapWithFilm(39600);
    if (firstFile.empty()) return sessionWithFilm(root, "second", clip, options);
    options.videoFileSeconds = kSplitSeconds;
    const fs::path session = sessionWithFilm(root, "second", firstFile, options);
    linkFilm(clip, session.parent_path() / "VID0002.mp4");
    return session;
}

void BM_TwoFilmsInTheProgram(benchmark::State& state) {
    if (!toolsPresent()) {
        state.SkipWithError("Xvfb and xdotool are needed");
        return;
    }
    const int lines = int(state.range(0));
    const bool quickCoded = state.range(1) != 0;
    const bool overTwoFiles = state.range(2) > 1;
    const char* film = std::getenv("GRIDLARK_FILM");
    const auto made = [&](double seconds) {
        return quickCoded ? bench_clips::quickCodedClip(seconds)
                          : bench_clips::cameraClip(lines, seconds);
    };
    const bool chosen = film != nullptr && *film != '\0';
    const fs::path clip = chosen ? fs::path(film) : made(78);
    const fs::path firstFile = !overTwoFiles ? fs::path() : chosen ? clip : made(kSplitSeconds);
    if (!fs::exists(clip) || (overTwoFiles && !fs::exists(firstFile))) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    double loaded = 0, seeks = 0, seeksPeak = 0, end = 0, peak = 0;
    for (auto _ : state) {
        TempFolder root("gridlark-films");
        const fs::path first = sessionWithFilm(root.path(), "first", clip, oneLapWithFilm(36000));
        const fs::path second = secondSession(root.path(), clip, firstFile);
        Program gridlark(root.path(), {first, second});
        if (!gridlark.xStarted()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        if (!gridlark.started()) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        const int width = gridlark.width(), height = gridlark.height();
        settle(gridlark.pid(), 2s, 30s, 5);
        loaded = residentKb(gridlark.pid()).first;
        // The speed chart lies across the window's lower right, its plot from 37 % to 97 % of the
        // window's width, at 79 % of its height (the window as it first opens).
        const int y = int(height * 0.79);
        for (int seek = 0; seek < 100; ++seek) {
            const int x0 = int(width * (0.37 + 0.6 * double(seek * 37 % 70) / 70));
            gridlark.click(x0, y);
            settle(gridlark.pid(), 150ms, 5s);
        }
        std::tie(seeks, seeksPeak) = residentKb(gridlark.pid());
        gridlark.key("space");
        std::this_thread::sleep_for(1500ms);
        gridlark.key("space");
        // The paused films at rest, as a user looks at them: still decoders of frames beyond
        // 8-bit 1080p have been given back by then.
        settle(gridlark.pid(), 3s, 12s, 5);
        std::tie(end, peak) = residentKb(gridlark.pid());
        if (!gridlark.running()) {
            state.SkipWithError("the program ended");
            return;
        }
        std::fprintf(stderr, "loaded %.0f MB, seeks %.0f MB (peak %.0f), end %.0f MB (peak %.0f)\n",
                     loaded / 1024, seeks / 1024, seeksPeak / 1024, end / 1024, peak / 1024);
    }
    state.counters["loaded_MB"] = loaded / 1024;
    state.counters["seeks_MB"] = seeks / 1024;
    state.counters["seeks_peak_MB"] = seeksPeak / 1024;
    state.counters["end_MB"] = end / 1024;
    state.counters["peak_MB"] = peak / 1024;
    state.counters["end_per_limit"] = end / 1024 / (lines > 1080 ? 1000.0 : 600.0);
}
BENCHMARK(BM_TwoFilmsInTheProgram)
    ->ArgNames({"lines", "quick", "files"})
    ->Args({1080, 0, 1})
    ->Args({1080, 0, 2})
    ->Args({1080, 1, 1})
    ->Args({1080, 1, 2})
    ->Args({2160, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
