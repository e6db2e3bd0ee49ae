#pragma once

// The program itself in its window on a real X server, as the program benchmarks run it: Xvfb on
// the first free display (1920x1080, as a laptop's screen), the program started on sessions in a
// fresh home (ProgramHome.h), its window found, and the mouse and the keyboard through xdotool.
// Needs Xvfb and xdotool. One thread at a time.
#include "bench/ProgramHome.h"
#include "tests/support/SessionGenerator.h"

#include "platform/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef GRIDLARK_PROGRAM
#define GRIDLARK_PROGRAM "gridlark"
#endif

namespace program_window {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";
inline constexpr const char* kXdotool = "/usr/bin/xdotool";

inline bool toolsPresent() {
    return fs::exists(kXvfb) && fs::exists(kXdotool);
}

// GRIDLARK_PROGRAM when set (another build's, to compare), else the program built here.
inline std::string programPath() {
    const char* chosen = std::getenv("GRIDLARK_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : GRIDLARK_PROGRAM;
}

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

// The processor time `pid` has used, in clock ticks.
inline long processorTicks(pid_t pid) {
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
inline void settle(pid_t pid, Clock::duration least, Clock::duration most, int quiet = 2) {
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
inline std::string xdotool(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kXdotool);
    arguments.insert(arguments.begin(), "DISPLAY=" + display);
    arguments.insert(arguments.begin(), "/usr/bin/env");
    platform::ProcessOptions options;
    options.timeout = 30s;
    return platform::runProcess(arguments, options).standardOutput;
}

// The options of a session of one lap at 10 rows a second on the kart circuit, with a film.
inline testing_support::SessionOptions oneLapWithFilm(double startTimeOfDay) {
    testing_support::SessionOptions options;
    options.circuit = testing_support::CircuitLayout::KartHairpin;
    options.laps = 1;
    options.rateHz = 10;
    options.withLapTiming = true;
    options.withVideo = true;
    options.startTimeOfDay = startTimeOfDay;
    return options;
}

// The last whole lap of `session`; null when it has none.
inline const testing_support::LapTruth* lastWholeLap(
    const testing_support::GeneratedSession& session) {
    const testing_support::LapTruth* lap = nullptr;
    for (const auto& l : session.truth.laps) {
        if (!l.unfinished && l.number >= 1) lap = &l;
    }
    return lap;
}

// The session a film benchmark runs on (oneLapWithFilm), and its lap; `problem` says why the
// benchmark cannot run (no X server's tools, no lap), empty when it can. Never copied: the lap
// points into the session.
struct FilmLap {
    FilmLap()
        : options(oneLapWithFilm(36000)),
          session(testing_support::generateSession(options)),
          lap(lastWholeLap(session)) {
        if (!toolsPresent()) {
            problem = "Xvfb and xdotool are needed";
        } else if (!lap) {
            problem = "the session has no lap";
        }
    }
    FilmLap(const FilmLap&) = delete;
    FilmLap& operator=(const FilmLap&) = delete;

    const testing_support::SessionOptions options;
    const testing_support::GeneratedSession session;
    const testing_support::LapTruth* const lap;
    std::string problem;
};

// Puts `clip` at `place` without copying it: a hard link, or a symbolic one across file systems.
inline void linkFilm(const fs::path& clip, const fs::path& place) {
    std::error_code error;
    fs::create_hard_link(clip, place, error);
    if (error) fs::create_symlink(clip, place);
}

// The session of `options` with the clip as its film, in its own folder under `root`.
inline fs::path sessionWithFilm(const fs::path& root, const std::string& name, const fs::path& clip,
                                const testing_support::SessionOptions& options) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    const fs::path file = folder / (name + ".gld");
    testing_support::writeSessionFile(file, testing_support::generateSession(options).text);
    linkFilm(clip, folder / "VID0001.mp4");
    return file;
}

inline int occurrences(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
}

// The program started on `sessions` in a fresh home under `root`, with its output in
// root/program.log: started() once every session is in the lap table and the window shows, with
// the window's id and size.
class Program {
  public:
    Program(const fs::path& root, const std::vector<fs::path>& sessions,
            std::vector<std::string> environment = {})
        : log_(root / "program.log") {
        if (x_.display.empty()) return;
        std::vector<std::string> argv{programPath()};
        for (const fs::path& s : sessions) argv.push_back(s.string());
        environment.push_back("DISPLAY=" + x_.display);
        environment.push_back("GRIDLARK_TELEMETRY=off");
        const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        startedAt_ = Clock::now();
        child_.emplace(argv, programEnvironment(root / "home", environment), out);
        close(out);
        const auto deadline = Clock::now() + 120s;
        while (child_->running() && occurrences(log_, "lap table filled") < int(sessions.size()) &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        filledAt_ = Clock::now();
        std::istringstream(xdotool({"search", "--sync", "--onlyvisible", "--pid",
                                    std::to_string(child_->pid()), "--name", "^Gridlark$"})) >>
            window_;
        std::istringstream geometry(xdotool({"getwindowgeometry", "--shell", window_}));
        for (std::string line; std::getline(geometry, line);) {
            if (line.rfind("X=", 0) == 0) left_ = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) top_ = std::atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) width_ = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) height_ = std::atoi(line.c_str() + 7);
        }
    }

    bool xStarted() const { return !x_.display.empty(); }
    bool started() const { return running() && !window_.empty() && width_ > 0; }
    bool running() const { return child_ && child_->running(); }
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    const std::string& display() const { return x_.display; }
    const std::string& window() const { return window_; }
    // The window's place on the screen and its size.
    int left() const { return left_; }
    int top() const { return top_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const fs::path& log() const { return log_; }
    // When the last session's laps were seen in the lap table (within 5 ms): its films open then.
    Clock::time_point filledAt() const { return filledAt_; }
    // When the program was started.
    Clock::time_point startedAt() const { return startedAt_; }

    std::string xdotool(std::vector<std::string> arguments) const {
        return program_window::xdotool(x_.display, std::move(arguments));
    }
    // A click at `x`, `y` of the window.
    void click(int x, int y) const {
        xdotool(
            {"mousemove", "--window", window_, std::to_string(x), std::to_string(y), "click", "1"});
    }
    // A key (xdotool's name) pressed in the focused window.
    void key(const std::string& name) const {
        xdotool({"windowfocus", "--sync", window_});
        xdotool({"key", name});
    }

  private:
    fs::path log_;
    XServer x_;
    std::optional<Child> child_;
    std::string window_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    Clock::time_point startedAt_;
    Clock::time_point filledAt_;
};

}  // namespace program_window
