// The program's start on a long session, as a user meets it: the program itself started on a
// generated 4 h or 8 h 50 Hz session (12 channels, video) in its real window (on an X server of
// the benchmark's own, Xvfb, when there is one, else on the offscreen platform; fresh folders
// each start), timed from exec until it reports its lap table filled; beside it, on the same file
// and in the same iteration, tools/gld-load-once (the same loading code in a process of its own,
// exec to exit) and its bare parse (--bare: the file read and every number of "[data]" parsed
// once on one thread). The label says which platform the program ran on.
//
// The time reported is the program's. Counters (medians of the iterations):
//   program_ms, tool_ms, bare_ms  exec to lap table, and the tool's and the bare parse's runs
//   x_bare                        the program over the bare parse
//   x_tool                        the program over the tool
//   x_tool_load                   the load inside the program over the load inside the tool
//                                 (each one's "MVGLDFileManager::loadGLDFileWithURL" line)
//   x_tool_read                   the same for the rows' read
//                                 ("MVGLDReader::fetchDataWithArrayOfLines")
//   fill_ms                       the program's time from its load's end (the load's timing line)
//                                 to its lap table filled: what the window does with the loaded
//                                 session before the user sees its laps (both lines timed as
//                                 they arrive)
//   load_before, load_after       the machine's load (the first figure of /proc/loadavg) as the
//                                 case began and as it ended, since the figures depend on it
// The Busy cases run the same with four processes spinning beside them (started before the case
// and stopped after it), as on a machine that is doing other work.
//
// The sessions are generated once into a temporary folder that is removed at exit; with
// GRIDLARK_BENCH_SESSIONS=DIR they are kept in DIR and reused by later runs (an 8 h session takes
// minutes to generate). GRIDLARK_PROGRAM and GLD_LOAD_ONCE, when set, name the program and the
// tool to start instead of those built here (another build's, to compare).
#include "bench/BusyProcesses.h"
#include "bench/HourSession.h"
#include "bench/ProgramHome.h"
#include "bench/ProgramWindow.h"
#include "tests/support/SessionGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef GRIDLARK_PROGRAM
#define GRIDLARK_PROGRAM "gridlark"
#endif
#ifndef GLD_LOAD_ONCE
#define GLD_LOAD_ONCE "gld-load-once"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sessions {
    static Sessions& shared() {
        static Sessions sessions;
        return sessions;
    }

    const fs::path& file(int hours) {
        auto& path = files[hours];
        if (path.empty()) {
            path = folder / ("session-" + std::to_string(hours) + "h-50hz.gld");
            if (keep && fs::exists(path)) return path;
            const auto session = testing_support::generateSession(twelveChannelOptions(hours, 50));
            testing_support::writeSessionFile(path, session.text);
            std::fprintf(stderr, "%s: %zu rows, %zu laps, %ju bytes\n", path.c_str(),
                         session.truth.rowCount, session.truth.laps.size(),
                         static_cast<uintmax_t>(fs::file_size(path)));
        }
        return path;
    }

    fs::path folder;
    bool keep = false;
    std::map<int, fs::path> files;

    Sessions() {
        const char* kept = std::getenv("GRIDLARK_BENCH_SESSIONS");
        keep = kept != nullptr && *kept != '\0';
        folder = keep ? fs::path(kept)
                      : fs::temp_directory_path() /
                            ("gridlark-program-start-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    ~Sessions() {
        std::error_code ignored;
        if (!keep) fs::remove_all(folder, ignored);
    }
};

// One started process: its standard error read line by line until `done` answers true for a line
// (or it ends, or 120 s pass); then, when `stop`, it is asked to quit. The real time from before
// exec until that line (or its end), everything it wrote, and each whole line with the real time
// from before exec until it was read.
struct Run {
    double seconds = -1.0;
    std::string text;
    std::vector<std::pair<double, std::string>> lines;

    // The time from before exec until the first line holding `part` was read, or -1.
    double arrival(const std::string& part) const {
        for (const auto& [at, line] : lines) {
            if (line.find(part) != std::string::npos) return at;
        }
        return -1.0;
    }
};
template <typename Done>
Run runUntil(std::vector<std::string> argv, std::vector<std::string> env, Done done, bool stop) {
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const auto began = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    Run run;
    std::string pending;
    bool seen = false;
    const auto deadline = began + std::chrono::seconds(120);
    while (!seen && Clock::now() < deadline) {
        pollfd fd{fds[0], POLLIN, 0};
        if (poll(&fd, 1, 1000) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        const double at = std::chrono::duration<double>(Clock::now() - began).count();
        run.text.append(buffer, static_cast<size_t>(n));
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; !seen && (end = pending.find('\n')) != std::string::npos;) {
            run.lines.emplace_back(at, pending.substr(0, end));
            seen = done(run.lines.back().second);
            pending.erase(0, end + 1);
        }
    }
    const auto ended = Clock::now();
    if (stop) kill(pid, SIGTERM);
    // Drain until it has gone, so a program writing at quit never blocks on the pipe.
    for (char buffer[4096]; read(fds[0], buffer, sizeof buffer) > 0;) {
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (seen || (!stop && exitedWell)) {
        run.seconds = std::chrono::duration<double>((stop ? ended : Clock::now()) - began).count();
    }
    return run;
}

// The seconds of the first "<name> executed <s>s" line in `text`, or -1.
double stepSeconds(const std::string& text, const std::string& name) {
    const auto at = text.find(name + " executed ");
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + name.size() + 10);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The environment's choice of `variable`, or the one built here.
std::string programOf(const char* variable, const char* built) {
    const char* chosen = std::getenv(variable);
    return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

const std::string kLoadStep = "MVGLDFileManager::loadGLDFileWithURL";
const std::string kReadStep = "MVGLDReader::fetchDataWithArrayOfLines";
const std::string kFilledLine = "lap table filled";

// The first figure of /proc/loadavg: processes running or waiting for a processor, over a minute.
double machineLoad() {
    double load = -1.0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1.0;
        std::fclose(file);
    }
    return load;
}

// The platform the program runs on: an X server of this benchmark's own, started once for the
// whole run, when Xvfb is installed; else the offscreen platform.
const std::vector<std::string>& platformEnvironment() {
    static const std::vector<std::string> environment = [] {
        if (!fs::exists(program_window::kXvfb)) {
            return std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"};
        }
        static program_window::XServer server;
        if (server.display.empty()) return std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"};
        return std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.display};
    }();
    return environment;
}

void ProgramStart(benchmark::State& state) {
    const fs::path& file = Sessions::shared().file(static_cast<int>(state.range(0)));
    std::optional<BusyProcesses> busy;
    if (state.range(1) != 0) busy.emplace(static_cast<int>(state.range(1)));
    const std::string gridlark = programOf("GRIDLARK_PROGRAM", GRIDLARK_PROGRAM);
    const std::string loadOnce = programOf("GLD_LOAD_ONCE", GLD_LOAD_ONCE);
    std::vector<double> program, tool, bare, programLoad, toolLoad, programRead, toolRead, fill;
    const double loadBefore = machineLoad();
    for (auto _ : state) {
        TempFolder home("gridlark-start");
        // The timing lines say when the lap table is filled.
        const std::vector<std::string> env = programEnvironment(home.path(), platformEnvironment());
        const Run start = runUntil(
            {gridlark, file.string()}, env,
            [](const std::string& line) { return line.find(kFilledLine) != line.npos; }, true);
        const Run once = runUntil(
            {loadOnce, file.string()}, env, [](const std::string&) { return false; }, false);
        const Run floor = runUntil(
            {loadOnce, "--bare", file.string()}, env, [](const std::string&) { return false; },
            false);
        if (start.seconds < 0 || once.seconds < 0 || floor.seconds < 0) {
            state.SkipWithError("the program or the tool failed");
            return;
        }
        state.SetIterationTime(start.seconds);
        program.push_back(start.seconds);
        tool.push_back(once.seconds);
        bare.push_back(floor.seconds);
        programLoad.push_back(stepSeconds(start.text, kLoadStep));
        toolLoad.push_back(stepSeconds(once.text, kLoadStep));
        programRead.push_back(stepSeconds(start.text, kReadStep));
        if (const double loaded = start.arrival(kLoadStep); loaded >= 0) {
            fill.push_back(start.arrival(kFilledLine) - loaded);
        }
        toolRead.push_back(stepSeconds(once.text, kReadStep));
    }
    state.SetLabel(platformEnvironment().front() == "QT_QPA_PLATFORM=xcb" ? "x11" : "offscreen");
    state.counters["program_ms"] = median(program) * 1e3;
    state.counters["tool_ms"] = median(tool) * 1e3;
    state.counters["bare_ms"] = median(bare) * 1e3;
    state.counters["x_bare"] = median(program) / median(bare);
    state.counters["x_tool"] = median(program) / median(tool);
    state.counters["x_tool_load"] = median(programLoad) / median(toolLoad);
    state.counters["x_tool_read"] = median(programRead) / median(toolRead);
    state.counters["fill_ms"] = median(fill) * 1e3;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = machineLoad();
}

BENCHMARK(ProgramStart)
    ->ArgNames({"hours", "busy"})
    ->ArgsProduct({{4, 8}, {0, 4}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
