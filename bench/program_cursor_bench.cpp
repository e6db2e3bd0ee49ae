// How a lap film answers the cursor and Play in the program as a user runs it: the program itself
// started (fresh folders) in its window on a real X server (Xvfb, 1920x1080) on a session of one
// lap with its film, then, with the mouse and the keyboard (xdotool), as a user would:
//   opening     the film's first picture after the lap table filled (the film opens then), as the
//               pane showed it and as the program's log tells it (a busy computer may show it
//               before the pane is watched, or more than half a second after its last change),
//               and the first Play once the program has settled (to the picture moving);
//   stills      eight clicks on the speed chart, each once the program has settled: from the
//               click to the paused picture of the new place on screen (the click's 0.1 s wait
//               for more cursor moves included);
//   scrub       eight clicks 0.7 s apart: how many of them showed their picture before the next;
//   play        Play after a paused seek, pressed at once when the still shows, 0.3 s after it,
//               and 2 s after it: from the space bar to the picture moving, and whether the first
//               picture after Play was a frame before the still.
// What reaches the screen is read back from the X server every 2 ms (the picture's frame number,
// from the numbered band of the camera clip of bench/CameraClip.h; the time includes starting
// xdotool, a few ms). Beside each part, the program's peak resident memory during it (VmHWM,
// reset before each part) in MB. One case per clip size (1080p, 4K); GRIDLARK_FILM names a
// camera's or phone's own file instead (looped to the lap's length; its frames carry no number,
// so only the opening is measured; GRIDLARK_FILM_AS_IS set: not looped, the lap runs on past its
// end). busy: a spinning process per core beside the program.
// --benchmark_repetitions=N runs each N times, a fresh program each, and prints every run.
#include "bench/BusyProcesses.h"
#include "bench/CameraClip.h"
#include "bench/PaneReader.h"
#include "bench/ProgramWindow.h"
#include "tests/views/NumberedFrames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program_window;

// Frames of the clip's piece, after which its numbers start again (bench_clips::kPieceSeconds).
constexpr int kPieceFrames = 300;

double msSince(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The program's peak resident memory since the last reset, in MB; then resets it.
double peakMbAndReset(pid_t pid) {
    double peak = 0;
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
        }
    }
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    return peak;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char* what, const std::vector<double>& ms) {
    std::fprintf(stderr, "  %s (ms):", what);
    for (const double m : ms) std::fprintf(stderr, " %.0f", m);
    std::fprintf(stderr, "\n");
}

std::string loadNow() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

// The time of the first line of the program's log (QT_MESSAGE_PATTERN: "%{time process}", in
// seconds) that holds `text`, in ms.
std::optional<double> loggedAt(const fs::path& log, const std::string& text) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) return std::atof(line.c_str()) * 1000;
    }
    return std::nullopt;
}

// From the lap table filled to the film's first picture handed to its surface, as the program
// logged them (its paint follows within a millisecond).
std::optional<double> firstPictureAfterFilled(const fs::path& log) {
    const std::optional<double> filled = loggedAt(log, "lap table filled");
    const std::optional<double> picture = loggedAt(log, "first picture of file 1");
    if (!filled || !picture) return std::nullopt;
    return *picture - *filled;
}

void BM_FilmAnswersInTheProgram(benchmark::State& state) {
    const int lines = int(state.range(0));
    const bool busy = state.range(1) != 0;
    const FilmLap film;
    if (!film.problem.empty()) {
        state.SkipWithError(film.problem.c_str());
        return;
    }
    const testing_support::SessionOptions& options = film.options;
    const testing_support::LapTruth* lap = film.lap;
    const double filmEnd = lap->startTime + lap->duration + 2;
    const char* given = std::getenv("GRIDLARK_FILM");
    const bool numbered = given == nullptr || *given == '\0';
    const fs::path clip =
        numbered
            ? bench_clips::cameraClip(lines, filmEnd, testing_support::grainyNumberedGraph())
            : (std::getenv("GRIDLARK_FILM_AS_IS") ? fs::path(given) : loopedFilm(given, filmEnd));
    if (clip.empty() || !fs::exists(clip)) {
        state.SkipWithError("ffmpeg could not make the film");
        return;
    }
    std::vector<double> stills, playAtOnce, playLater, playRested;
    int shownInScrub = 0, scrubClicks = 0, beforeStill = 0, plays = 0;
    for (auto _ : state) {
        TempFolder root("gridlark-cursor");
        const fs::path file = sessionWithFilm(root.path(), "session", clip, options);
        // Each line of the program's log carries its time since the program started, and the
        // film tells its first picture: the opening as the program itself saw it.
        Program gridlark(root.path(), {file},
                         {"QT_MESSAGE_PATTERN=%{time process} %{message}",
                          "QT_LOGGING_RULES=gridlark.timing.debug=true;gridlark.video.debug=true"});
        if (!gridlark.started()) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        const int width = gridlark.width(), height = gridlark.height();
        BusyProcesses load(busy ? int(std::thread::hardware_concurrency()) : 0);
        std::fprintf(stderr, "%s%s (load %s):\n", clip.filename().c_str(), busy ? ", busy" : "",
                     loadNow().c_str());
        // The band around the pane's middle (as program_play_bench reads it), and the whole pane:
        // from 34 % to 100 % of the window's width, from 11 % to 52 % of its height.
        PaneReader middle(gridlark.display(), gridlark.left() + int(width * 0.64),
                          gridlark.top() + int(height * 0.2), int(width * 0.06),
                          int(height * 0.22));
        PaneNumbers numbers(gridlark.display(), gridlark.left() + int(width * 0.345),
                            gridlark.top() + int(height * 0.14), int(width * 0.65),
                            int(height * 0.37));
        // The opening: the film's first picture is the pane's last change before it stands
        // still for half a second.
        // The watch begins only once the window has been found (xdotool) and read, and ends once
        // the pane has stood still half a second: a picture that came before or after is not seen
        // (told as such, not as 0 ms); the program's log tells when it came.
        const double watchFrom = msSince(gridlark.filledAt());
        double firstStill = -1, fromStart = msSince(gridlark.startedAt());
        {
            std::vector<char> last = middle.read();
            auto changed = Clock::now();
            while (Clock::now() - changed < 500ms && msSince(gridlark.filledAt()) < 10000) {
                std::this_thread::sleep_for(2ms);
                std::vector<char> now = middle.read();
                if (now == last) continue;
                last = std::move(now);
                changed = Clock::now();
                firstStill = msSince(gridlark.filledAt());
                fromStart = msSince(gridlark.startedAt());
            }
        }
        // Play as a user presses it once the opening's picture stands.
        middle.untilStill(300ms, 10s);
        gridlark.xdotool({"windowfocus", "--sync", gridlark.window()});
        const std::vector<char> still = middle.read();
        const auto pressed = Clock::now();
        gridlark.xdotool({"key", "space"});
        const double firstPlay = middle.untilChanged(still, pressed, 10s);
        std::this_thread::sleep_for(1s);
        gridlark.key("space");
        settle(gridlark.pid(), 500ms, 10s);
        middle.untilStill(300ms, 10s);
        if (const std::optional<double> told = firstPictureAfterFilled(gridlark.log())) {
            std::fprintf(stderr,
                         "  opening (program log): first picture %.0f ms after the lap table "
                         "filled\n",
                         *told);
        }
        if (firstStill < 0) {
            std::fprintf(
                stderr,
                "  opening: no change of the pane while watched (from %.0f ms after the lap "
                "table filled, until it stood still 0.5 s), first Play %.0f ms (peak %.0f "
                "MB)\n",
                watchFrom, firstPlay, peakMbAndReset(gridlark.pid()));
        } else {
            std::fprintf(stderr,
                         "  opening: first still %.0f ms after the lap table filled (%.0f ms after "
                         "the start; watched from %.0f ms), first Play %.0f ms (peak %.0f MB)\n",
                         firstStill, fromStart, watchFrom, firstPlay,
                         peakMbAndReset(gridlark.pid()));
        }
        const bool withNumbers = numbered && numbers.find();
        if (numbered && !withNumbers) std::fprintf(stderr, "  the frame numbers were not found\n");
        // The speed chart lies across the window's lower right, its plot from 34.5 % to 99.5 % of
        // the window's width (the lap from its start to its end), at 79 % of its height.
        const auto click = [&](double share) {
            gridlark.click(int(width * (0.345 + 0.65 * share)), int(height * 0.79));
        };
        const auto rest = [&] {
            settle(gridlark.pid(), 200ms, 10s);
            middle.untilStill(300ms, 10s);
        };
        // What the pane shows: the frame's number, or (a film without numbers) a digest of the
        // pane's middle.
        const auto shownNow = [&]() -> std::optional<int> {
            if (withNumbers) return numbers.read();
            const std::vector<char> bytes = middle.read();
            return int(std::hash<std::string>()(std::string(bytes.begin(), bytes.end())) &
                       0x7fffffff);
        };
        // Waits until the pane shows a picture other than `from`; the time and the picture.
        const auto untilNumberOtherThan = [&](std::optional<int> from, Clock::time_point since,
                                              Clock::duration limit) {
            while (Clock::now() - since < limit) {
                const std::optional<int> now = shownNow();
                if (now && now != from) return std::make_pair(msSince(since), now);
                std::this_thread::sleep_for(2ms);
            }
            return std::make_pair(-1.0, std::optional<int>());
        };
        peakMbAndReset(gridlark.pid());
        std::vector<double> run;
        for (int i = 0; i < 8; ++i) {
            rest();
            const std::optional<int> before = shownNow();
            const auto at = Clock::now();
            click(0.05 + 0.06 * double(i * 5 % 8));
            run.push_back(untilNumberOtherThan(before, at, 5s).first);
        }
        stills.insert(stills.end(), run.begin(), run.end());
        print("paused still after a click", run);
        std::fprintf(stderr, "  median %.0f ms (peak %.0f MB)\n", median(run),
                     peakMbAndReset(gridlark.pid()));
        rest();
        // Clicks 0.7 s apart: each shown if its picture came before the next click.
        int shown = 0;
        const auto began = Clock::now();
        for (int i = 0; i < 8; ++i) {
            const auto at = began + i * 700ms;
            std::this_thread::sleep_until(at);
            const std::optional<int> before = shownNow();
            click(0.1 + 0.055 * double(i * 3 % 8));
            const auto next = at + 700ms;
            shown += untilNumberOtherThan(before, at, next - Clock::now()).first >= 0;
        }
        shownInScrub += shown;
        scrubClicks += 8;
        std::fprintf(stderr, "  clicks 0.7 s apart: %d of 8 shown (peak %.0f MB)\n", shown,
                     peakMbAndReset(gridlark.pid()));
        // Play after a paused seek: at once, 0.3 s and 2 s after the still showed.
        for (const auto wait : {0ms, 300ms, 2000ms}) {
            std::vector<double> waited;
            std::vector<int> firsts;
            for (int i = 0; i < 4; ++i) {
                rest();
                gridlark.xdotool({"windowfocus", "--sync", gridlark.window()});
                const std::optional<int> before = shownNow();
                const auto at = Clock::now();
                click(0.1 + 0.1 * i + (wait.count() % 7) * 0.01);
                const auto [came, held] = untilNumberOtherThan(before, at, 5s);
                if (came < 0 || !held) continue;
                std::this_thread::sleep_for(wait);
                const auto press = Clock::now();
                gridlark.xdotool({"key", "space"});
                const auto [moved, first] = untilNumberOtherThan(held, press, 10s);
                waited.push_back(moved);
                if (first && withNumbers) {
                    const int ahead =
                        ((*first - *held) % kPieceFrames + kPieceFrames) % kPieceFrames;
                    firsts.push_back(ahead > kPieceFrames / 2 ? ahead - kPieceFrames : ahead);
                    beforeStill += ahead > kPieceFrames / 2;
                    ++plays;
                }
                std::this_thread::sleep_for(800ms);
                gridlark.key("space");
            }
            std::vector<double>& into =
                wait.count() == 0 ? playAtOnce : (wait.count() < 1000 ? playLater : playRested);
            into.insert(into.end(), waited.begin(), waited.end());
            std::fprintf(stderr, "  Play %lld ms after the still (ms):", (long long)wait.count());
            for (const double m : waited) std::fprintf(stderr, " %.0f", m);
            std::fprintf(stderr, "; first picture's frames after the still:");
            for (const int f : firsts) std::fprintf(stderr, " %+d", f);
            std::fprintf(stderr, " (peak %.0f MB)\n", peakMbAndReset(gridlark.pid()));
        }
        std::fprintf(stderr, "  (load %s)\n", loadNow().c_str());
        if (!gridlark.running()) {
            state.SkipWithError("the program ended");
            return;
        }
    }
    state.counters["still_median_ms"] = median(stills);
    state.counters["scrub_shown"] = scrubClicks ? double(shownInScrub) / scrubClicks : 0;
    state.counters["play_at_once_median_ms"] = median(playAtOnce);
    state.counters["play_later_median_ms"] = median(playLater);
    state.counters["play_rested_median_ms"] = median(playRested);
    state.counters["before_still"] = plays ? double(beforeStill) / plays : 0;
}
BENCHMARK(BM_FilmAnswersInTheProgram)
    ->ArgNames({"lines", "busy"})
    ->ArgsProduct({{1080, 2160}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
