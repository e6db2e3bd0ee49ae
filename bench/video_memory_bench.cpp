// The memory lap films take: one and two films of a 1080p and of a 4K camera-like clip, each case
// in a fresh process (this executable started again with --films), which opens the films on the
// real engine, plays them for two seconds, pauses and makes ten paused seeks on each, as a user
// comparing two laps does. Reported per case: the process's resident memory at the end and its
// peak (VmRSS, VmHWM), and the part the films added to the process as it was before the first
// film (films_MB). The clips are made once with the ffmpeg command line in the cache folder.
#include "bench/VideoBench.h"
#include "tests/support/TestClips.h"

#include "views/MVVideoFilmView.h"
#include "views/MVVlcPlayer.h"

#include "widgets/MVHelperColors.h"

#include "platform/ChildProcess.h"
#include "platform/Dispatch.h"

#include <QApplication>
#include <QHBoxLayout>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// VmRSS and VmHWM of this process, in kB.
std::pair<long, long> residentKb() {
    std::ifstream status("/proc/self/status");
    long rss = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
    }
    return {rss, peak};
}

// The child: `films` players of `clip`, played, paused and seeked; prints what it measured.
int measureFilms(int films, const char* clip) {
    MVVlcPlayer::setInstanceArguments(
        {"--no-audio", "--no-video-title-show", "--no-stats", "--no-xlib", "--quiet"});
    if (!MVVlcPlayer::isEngineAvailable()) return 2;
    const long before = residentKb().first;
    std::vector<std::unique_ptr<MVVlcPlayer>> players;
    int parsed = 0;
    for (int i = 0; i < films; ++i) {
        players.push_back(std::make_unique<MVVlcPlayer>());
        MVVideoPlayer::Callbacks callbacks;
        callbacks.parsed = [&parsed](bool ok) { parsed += ok ? 1 : 0; };
        players.back()->setCallbacks(callbacks);
        players.back()->open(clip, std::chrono::seconds(10));
    }
    if (!video_bench::pumpUntil([&] { return parsed == films; }, std::chrono::seconds(60)))
        return 3;
    for (auto& p : players) p->play();
    const auto playing = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    video_bench::pumpUntil([&] { return std::chrono::steady_clock::now() > playing; },
                           std::chrono::seconds(3));
    for (auto& p : players) p->pause();
    for (int seek = 0; seek < 10; ++seek) {
        for (auto& p : players) p->setTime(500 + seek * 700);
        video_bench::pumpUntil(
            [&] {
                for (auto& p : players) {
                    if (p->isSeeking()) return false;
                }
                return true;
            },
            std::chrono::seconds(60));
    }
    const auto [rss, peak] = residentKb();
    std::printf("rss_kb=%ld peak_kb=%ld before_kb=%ld\n", rss, peak, before);
    std::fflush(stdout);
    players.clear();
    return 0;
}

// The child of the window case: two lap films of `clip` side by side in a shown window, on the
// engine as the program starts it (with sound), as a user compares two laps: the films open at the
// cursor, 100 paused seeks across the laps, then Play for 1.5 s and Pause on the shown picture.
// Prints what it measured.
int measureWindow(const char* clip) {
    int argc = 1;
    char name[] = "video_memory_bench";
    char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    if (!MVVlcPlayer::isEngineAvailable()) return 2;
    MVVideoFilmView::setVideoTimeLookup([](const MVLap& lap, double sessionTime) {
        return double(lap.videoTimestampStart()) + (sessionTime - lap.timestampStart()) * 1000.0;
    });
    auto lap = [&](std::int64_t videoStart) {
        auto made = MVLap::instance();
        made->setTimestampStart(100);
        made->setDuration(8);
        made->setVideoTimestampStart(videoStart);
        made->setVideoTimestampEnd(videoStart + 8000);
        made->setVideoURLs(std::vector<std::filesystem::path>{clip});
        for (int i = 0; i < 80; ++i) made->positionIndexes()->addValue(100 + i * 0.1);
        return made;
    };
    auto pump = [](auto done, std::chrono::milliseconds limit) {
        return video_bench::pumpUntil(
            [&] {
                QApplication::processEvents();
                return done();
            },
            limit);
    };
    QWidget window;
    window.resize(1440, 900);
    auto* row = new QHBoxLayout(&window);
    std::vector<MVVideoFilmView*> films{
        new MVVideoFilmView(lap(500), MVHelper::Gui::FasterColor(), true),
        new MVVideoFilmView(lap(1200), MVHelper::Gui::SlowerColor(), false)};
    for (MVVideoFilmView* film : films) row->addWidget(film);
    window.show();
    const long before = residentKb().first;
    auto atRest = [&] {
        for (MVVideoFilmView* film : films) {
            if (!film->didParsed() || film->player(0)->isSeeking()) return false;
        }
        return true;
    };
    constexpr std::chrono::seconds kLimit{60};
    for (MVVideoFilmView* film : films) film->setPosition(1);
    if (!pump(atRest, kLimit)) return 3;
    for (int seek = 0; seek < 100; ++seek) {
        for (MVVideoFilmView* film : films) film->setPosition(0.3 + (seek * 37 % 70) * 0.1);
        if (!pump(atRest, kLimit)) return 4;
    }
    for (MVVideoFilmView* film : films) film->play();
    const auto playing = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    pump([&] { return std::chrono::steady_clock::now() > playing; }, kLimit);
    for (MVVideoFilmView* film : films) film->pauseOnShownPicture();
    pump(atRest, kLimit);
    const auto [rss, peak] = residentKb();
    std::printf("rss_kb=%ld peak_kb=%ld before_kb=%ld\n", rss, peak, before);
    std::fflush(stdout);
    return 0;
}

// A camera-like clip of `height` lines (16:9): a detailed, moving picture at 30 fps, a key frame
// each second, H.264 with B-frames, ten seconds.
std::filesystem::path cameraClip(int height) {
    const std::filesystem::path file =
        video_bench::clipFolder() / ("camera-" + std::to_string(height) + ".mp4");
    if (std::filesystem::exists(file)) return file;
    const std::string size = std::to_string(height * 16 / 9) + "x" + std::to_string(height);
    testing_support::runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30:duration=10", "-vf",
         "noise=alls=12:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-bf", "3",
         "-pix_fmt", "yuv420p", "-an"},
        file, std::chrono::minutes(10));
    return file;
}

// Runs this program again with `arguments` (a fresh process, so no memory of an earlier case
// counts) and reports the resident memory it measured.
void measureInAChild(benchmark::State& state, const std::filesystem::path& clip,
                     std::vector<std::string> arguments) {
    if (!std::filesystem::exists(clip)) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    arguments.insert(arguments.begin(), video_bench::selfPath().string());
    arguments.push_back(clip.string());
    long rss = 0, peak = 0, before = 0;
    for (auto _ : state) {
        platform::ProcessOptions options;
        options.timeout = std::chrono::minutes(5);
        const auto result = platform::runProcess(arguments, options);
        if (!result.succeeded() ||
            std::sscanf(result.standardOutput.c_str(), "rss_kb=%ld peak_kb=%ld before_kb=%ld", &rss,
                        &peak, &before) != 3) {
            state.SkipWithError("the measuring process failed");
            return;
        }
    }
    state.counters["process_MB"] = double(rss) / 1024;
    state.counters["peak_MB"] = double(peak) / 1024;
    state.counters["films_MB"] = double(rss - before) / 1024;
}

void BM_FilmsMemory(benchmark::State& state) {
    measureInAChild(state, cameraClip(int(state.range(1))),
                    {"--films", std::to_string(state.range(0))});
}
// Two 1080p films in a window as the program shows them (see measureWindow).
void BM_TwoFilmsInAWindow(benchmark::State& state) {
    measureInAChild(state, cameraClip(1080), {"--window"});
}
BENCHMARK(BM_TwoFilmsInAWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FilmsMemory)
    ->ArgNames({"films", "lines"})
    ->Args({1, 1080})
    ->Args({2, 1080})
    ->Args({1, 2160})
    ->Args({2, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--window") == 0) return measureWindow(argv[2]);
    return video_bench::runMain(argc, argv, "--films", 2, [](char** args) {
        return measureFilms(std::atoi(args[0]), args[1]);
    });
}
