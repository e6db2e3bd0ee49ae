// The memory two lap films take in the program as a user runs it: the program itself started
// (fresh folders) in its window on a real X server (Xvfb, 1920x1080, as a laptop's screen) on two
// sessions, each with its own camera film, so that the window compares their laps side by side.
// Then, as a user would, with the mouse and the keyboard (xdotool): 100 clicks on the speed chart
// across the lap, each a paused seek of both films, then the space bar for Play, 1.5 s of playing
// and the space bar again. Each click and the end wait until the program has settled (its
// processor use back to what it takes at rest), so every seek is made, not replaced by the next;
// the end is measured three seconds after Pause at least.
// One case with 1080p films, one with 4K films; --benchmark_repetitions=N runs each N times, a
// fresh program each, and prints every run.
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
// on every frame, as long as the sessions (78 s). Needs Xvfb and xdotool. GRIDLARK_PROGRAM, when
// set, names the program to start instead of the one built here (another build's, to compare);
// GRIDLARK_FILM names a film both sessions show instead of the clip (a camera's or phone's own
// file, with its sound; of 78 s or more; run with --benchmark_filter for the case of its size).
#include "bench/CameraClip.h"
#include "bench/ProgramHome.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TestClips.h"

#include "platform/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef GRIDLARK_PROGRAM
#define GRIDLARK_PROGRAM "gridlark"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXdotool = "/usr/bin/xdotool";

// A started child, killed (SIGTERM, then SIGKILL) and reaped when it goes.
class Child {
  public:
    Child(std::vector<std::string> argv, std::vector<std::string> env, int outputFd,
          int keepFd = -1) {
        std::vector<char*> args, envp;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(outputFd >= 0 ? outputFd : null, STDOUT_FILENO);
            dup2(outputFd >= 0 ? outputFd : null, STDERR_FILENO);
            if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        if (kill(pid_, 0) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

// The X server, on the first free display: its number comes back through -displayfd.
struct XServer {
    std::optional<Child> server;
    std::string display;

    XServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        server.emplace(
            std::vector<std::string>{kXvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "1920x1080x24", "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>{}, -1, fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
};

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

// The processor time `pid` has used, in clock ticks.
long processorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) user = std::atol(field.c_str());
        if (i == 15) {
            system = std::atol(field.c_str());
            break;
        }
    }
    return user + system;
}

// Waits until `pid` has used less than a third of a processor in each of `quiet` windows of
// 100 ms in a row (at rest, the paused engines still show their picture now and then), at least
// `least` and at most `most`.
void settle(pid_t pid, Clock::duration least, Clock::duration most, int quiet = 2) {
    const long perWindow = sysconf(_SC_CLK_TCK) / 30;  // a third of 100 ms
    const auto began = Clock::now();
    std::this_thread::sleep_for(least);
    long last = processorTicks(pid);
    for (int calm = 0; calm < quiet && Clock::now() - began < most;) {
        std::this_thread::sleep_for(100ms);
        const long now = processorTicks(pid);
        calm = now - last <= perWindow ? calm + 1 : 0;
        last = now;
    }
}

// Runs xdotool with `arguments` on `display`; its standard output.
std::string xdotool(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kXdotool);
    arguments.insert(arguments.begin(), "DISPLAY=" + display);
    arguments.insert(arguments.begin(), "/usr/bin/env");
    platform::ProcessOptions options;
    options.timeout = 30s;
    return platform::runProcess(arguments, options).standardOutput;
}

// A session of one lap with the clip as its film, in its own folder under `root`.
fs::path sessionWithFilm(const fs::path& root, const std::string& name, const fs::path& clip,
                         double startTimeOfDay) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    testing_support::SessionOptions options;
    options.circuit = testing_support::CircuitLayout::KartHairpin;
    options.laps = 1;
    options.rateHz = 10;
    options.withLapTiming = true;
    options.withVideo = true;
    options.startTimeOfDay = startTimeOfDay;
    const fs::path file = folder / (name + ".gld");
    testing_support::writeSessionFile(file, testing_support::generateSession(options).text);
    std::error_code error;
    fs::create_hard_link(clip, folder / "VID0001.mp4", error);
    if (error) fs::create_symlink(clip, folder / "VID0001.mp4");
    return file;
}

int occurrences(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
}

void BM_TwoFilmsInTheProgram(benchmark::State& state) {
    if (!fs::exists(kXvfb) || !fs::exists(kXdotool)) {
        state.SkipWithError("Xvfb and xdotool are needed");
        return;
    }
    const int lines = int(state.range(0));
    const char* film = std::getenv("GRIDLARK_FILM");
    const fs::path clip =
        film != nullptr && *film != '\0' ? fs::path(film) : bench_clips::cameraClip(lines, 78);
    if (!fs::exists(clip)) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const char* chosen = std::getenv("GRIDLARK_PROGRAM");
    const std::string program = chosen != nullptr && *chosen != '\0' ? chosen : GRIDLARK_PROGRAM;
    double loaded = 0, seeks = 0, seeksPeak = 0, end = 0, peak = 0;
    for (auto _ : state) {
        TempFolder root("gridlark-films");
        const fs::path first = sessionWithFilm(root.path(), "first", clip, 36000);
        const fs::path second = sessionWithFilm(root.path(), "second", clip, 39600);
        XServer x;
        if (x.display.empty()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        const fs::path log = root.path() / "program.log";
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Child gridlark({program, first.string(), second.string()},
                       programEnvironment(root.path() / "home",
                                          {"DISPLAY=" + x.display, "GRIDLARK_TELEMETRY=off"}),
                       out);
        close(out);
        // Both sessions in the lap table, the window on screen, the films opened.
        const auto deadline = Clock::now() + 120s;
        while (gridlark.running() && occurrences(log, "lap table filled") < 2 &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        std::string window;
        std::istringstream(
            xdotool(x.display, {"search", "--sync", "--onlyvisible", "--pid",
                                std::to_string(gridlark.pid()), "--name", "^Gridlark$"})) >>
            window;
        if (!gridlark.running() || window.empty()) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        int width = 0, height = 0;
        std::istringstream geometry(xdotool(x.display, {"getwindowgeometry", "--shell", window}));
        for (std::string line; std::getline(geometry, line);) {
            if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
        }
        settle(gridlark.pid(), 2s, 30s, 5);
        loaded = residentKb(gridlark.pid()).first;
        // The speed chart lies across the window's lower right, its plot from 37 % to 97 % of the
        // window's width, at 79 % of its height (the window as it first opens).
        const std::string y = std::to_string(int(height * 0.79));
        for (int seek = 0; seek < 100; ++seek) {
            const int x0 = int(width * (0.37 + 0.6 * double(seek * 37 % 70) / 70));
            xdotool(x.display,
                    {"mousemove", "--window", window, std::to_string(x0), y, "click", "1"});
            settle(gridlark.pid(), 150ms, 5s);
        }
        std::tie(seeks, seeksPeak) = residentKb(gridlark.pid());
        xdotool(x.display, {"windowfocus", "--sync", window});
        xdotool(x.display, {"key", "space"});
        std::this_thread::sleep_for(1500ms);
        xdotool(x.display, {"key", "space"});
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
    ->ArgNames({"lines"})
    ->Args({1080})
    ->Args({2160})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
