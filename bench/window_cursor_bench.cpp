// Cursor moves in the program's real window (offscreen, fresh folders), six plots of two laps:
// the generated one-hour 25 Hz session opened as at a start, two laps chosen, six channels shown,
// then each move writes the shared cursor's time and runs the event loop until the window has
// painted it. Counters: the median and the worst move of each run of 90, in milliseconds (the
// worst is what a user sees as a hitch), the worst move's main-thread processor time and the
// largest processor time of any move. What the worst move waited for comes with it: the main
// thread's switches away from its processor during the move, involuntary (another thread or
// process took the processor: waiting to be scheduled) and voluntary (it waited on a lock or the
// system), and the processor time the process's other threads spent during it. With
// GRIDLARK_BENCH_MOVES=FILE every move is written to FILE, one line each, and the threads that
// ran during the moves.
#include "bench/HourSession.h"

#include "app/AppDelegate.h"
#include "app/MVZQViewController.h"

#include "widgets/MainQueueBinding.h"

#include "session/MVGLDFileManager.h"
#include "session/MVGlobalData.h"
#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"
#include "session/MVSynchronization.h"

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

// The main thread's context switches so far: involuntary and voluntary.
std::pair<long, long> threadSwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nivcsw, usage.ru_nvcsw};
}

double processProcessorMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Each thread of the process: its name and /proc schedstat (processor time, time waiting to
// run, times it ran).
struct ThreadRun {
    std::string name;
    double runMs = 0;
    double waitMs = 0;
    long slices = 0;
};
std::map<std::string, ThreadRun> threadRuns() {
    std::map<std::string, ThreadRun> runs;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ThreadRun run;
        std::ifstream(task.path() / "comm") >> run.name;
        double ns = 0, waitNs = 0;
        std::ifstream(task.path() / "schedstat") >> ns >> waitNs >> run.slices;
        run.runMs = ns * 1e-6;
        run.waitMs = waitNs * 1e-6;
        runs[task.path().filename().string()] = run;
    }
    return runs;
}

// One cursor move as measured.
struct Move {
    double ms = 0;           // real time
    double cpuMs = 0;        // the main thread's processor time
    double othersCpuMs = 0;  // the process's other threads' processor time
    long involuntary = 0;    // the main thread's switches: preempted
    long voluntary = 0;      // and waiting
    bool operator<(const Move& other) const { return ms < other.ms; }
};

// Runs the event loop until nothing is pending (at most `ms` milliseconds).
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Window {
    std::unique_ptr<AppDelegate> delegate;

    static Window& shared() {
        static Window* window = new Window;
        return *window;
    }

    Window() {
        const HourSession& session = HourSession::shared();
        setenv("XDG_DATA_HOME", (session.folder / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (session.folder / "cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (session.folder / "state").c_str(), 1);
        delegate = std::make_unique<AppDelegate>();
        bool filled = false;
        QObject::connect(delegate->viewController(), &MVZQViewController::lapTableFilled,
                         [&filled](int) { filled = true; });
        delegate->openFile(QString::fromStdString(session.file.string()));
        delegate->applicationDidFinishLaunching();
        QElapsedTimer timer;
        timer.start();
        while (!filled && timer.elapsed() < 120000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (!filled) {
            std::fprintf(stderr, "the lap table was not filled\n");
            std::exit(1);
        }
        const auto sessions = MVGLDFileManager::sharedManager().arrayOfMVLaps();
        int chosen = 0;
        for (const MVLapPtr& lap : sessions.front()->data()) {
            if (lap->number() < 2 || chosen == 2) continue;
            platform::NotificationCenter::defaultCenter().post(MVLapDidSelected, nullptr,
                                                               {{"selectedLap", lap}});
            ++chosen;
        }
        MVGlobalData::sharedManager().setSelectedKeys(
            {MVHelper::Key_Speed(), MVHelper::Key_LatAcc(), MVHelper::Key_Heading(),
             MVHelper::Key_Height(), MVHelper::Key_LongAcc(), MVHelper::Key_DeltaT()});
        // A window of a common screen's size: all six plots in view.
        delegate->window()->resize(1600, 1000);
        settle(3000);
        // GRIDLARK_BENCH_SHOT=FILE: the window as measured, to see what it shows.
        if (const char* shot = std::getenv("GRIDLARK_BENCH_SHOT")) {
            delegate->window()->grab().save(QString::fromLocal8Bit(shot));
        }
    }
};

void BM_WindowCursorMove(benchmark::State& state) {
    Window::shared();
    MVSynchronization& sync = MVSynchronization::sharedManager();
    const std::optional<MVPlotRange> range = sync.graphCurrentRange();
    const double from = range ? range->location + 1 : 1;
    const double span = range ? range->length - 2 : 60;
    double t = 0;
    std::vector<Move> moves;
    const auto threadsBefore = threadRuns();
    for (auto _ : state) {
        t = t + span / 97 > span ? 0 : t + span / 97;
        const auto start = std::chrono::steady_clock::now();
        const auto processor = platform::threadProcessorTime();
        const double processAtStart = processProcessorMs();
        const auto switches = threadSwitches();
        sync.setSyncTime(from + t);
        QApplication::processEvents();
        QApplication::processEvents();
        const auto switchesAfter = threadSwitches();
        Move move;
        move.ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        move.cpuMs =
            std::chrono::duration<double, std::milli>(platform::threadProcessorTime() - processor)
                .count();
        move.othersCpuMs = processProcessorMs() - processAtStart - move.cpuMs;
        move.involuntary = switchesAfter.first - switches.first;
        move.voluntary = switchesAfter.second - switches.second;
        moves.push_back(move);
    }
    if (const char* shot = std::getenv("GRIDLARK_BENCH_SHOT")) {
        Window::shared().delegate->window()->grab().save(QString::fromLocal8Bit(shot) +
                                                         ".after.png");
    }
    if (moves.empty()) return;
    if (const char* file = std::getenv("GRIDLARK_BENCH_MOVES")) {
        if (FILE* out = std::fopen(file, "a")) {
            for (const Move& m : moves) {
                std::fprintf(out,
                             "%.3f ms, %.3f ms main cpu, %.3f ms others cpu, %ld inv, %ld vol\n",
                             m.ms, m.cpuMs, m.othersCpuMs, m.involuntary, m.voluntary);
            }
            // The threads that ran during the moves: what they cost and how often they woke.
            for (const auto& [id, after] : threadRuns()) {
                const auto before = threadsBefore.find(id);
                const ThreadRun was = before == threadsBefore.end() ? ThreadRun{} : before->second;
                if (after.slices == was.slices) continue;
                std::fprintf(out, "thread %s %s: %.3f ms run, %.3f ms waiting to run, %ld times\n",
                             id.c_str(), after.name.c_str(), after.runMs - was.runMs,
                             after.waitMs - was.waitMs, after.slices - was.slices);
            }
            std::fclose(out);
        }
    }
    std::sort(moves.begin(), moves.end());
    const Move& worst = moves.back();
    state.counters["median_ms"] = moves[moves.size() / 2].ms;
    state.counters["worst_ms"] = worst.ms;
    // The worst move's own processor time: far below its real time, the main thread was waiting
    // for a processor (a busy machine) or for something else, not working.
    state.counters["worst_cpu_ms"] = worst.cpuMs;
    state.counters["worst_others_cpu_ms"] = worst.othersCpuMs;
    state.counters["worst_involuntary"] = static_cast<double>(worst.involuntary);
    state.counters["worst_voluntary"] = static_cast<double>(worst.voluntary);
    double most = 0;
    long voluntary = 0;
    for (const Move& move : moves) {
        most = std::max(most, move.cpuMs);
        voluntary += move.voluntary;
    }
    state.counters["most_cpu_ms"] = most;
    // The main thread's waits in all the moves together: a move that sleeps on a lock or on
    // the system.
    state.counters["voluntary"] = static_cast<double>(voluntary);
}
BENCHMARK(BM_WindowCursorMove)
    ->Iterations(90)
    ->Repetitions(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    app::MainQueueBinding mainQueue;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
