#include "platform/PartRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

using namespace std::chrono_literals;

// Starts threads as the system does, but refuses the starts whose number (from 1) is in `refused`.
class RefusingStarter {
  public:
    explicit RefusingStarter(std::vector<int> refused) : refused_(std::move(refused)) {}
    platform::ThreadStarter starter() {
        return [this](std::function<void()> body) {
            const int start = ++starts_;
            if (std::find(refused_.begin(), refused_.end(), start) != refused_.end()) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again),
                    "refused start " + std::to_string(start));
            }
            return std::thread(std::move(body));
        };
    }
    int starts() const { return starts_.load(); }

  private:
    std::vector<int> refused_;
    std::atomic<int> starts_{0};
};

// A flag one thread raises and another waits for, with a generous limit.
class Flag {
  public:
    void raise() {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        changed_.notify_all();
    }
    bool waitFor(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return raised_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// Each part of a job marks its slot; every slot must be marked exactly once.
std::vector<int> runMarked(platform::PartRunner& threads, std::size_t parts, unsigned most) {
    std::vector<std::atomic<int>> marks(parts);
    threads.run(
        parts, [&](std::size_t p) { marks[p].fetch_add(1); }, most);
    std::vector<int> result;
    for (auto& mark : marks) result.push_back(mark.load());
    return result;
}

TEST(PartRunner, EveryPartRunsOnceWhateverTheNumberOfPartsAndThreads) {
    platform::PartRunner threads(4);
    struct Case {
        std::size_t parts;
        unsigned most;
    };
    const Case cases[] = {{1, 0}, {3, 0}, {4, 0}, {5, 0}, {64, 0}, {64, 1}, {64, 2}, {7, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(runMarked(threads, c.parts, c.most), std::vector<int>(c.parts, 1))
            << c.parts << " parts, " << c.most << " threads";
    }
    // The process's threads too, job after job.
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(runMarked(platform::PartRunner::shared(), 33, 0), std::vector<int>(33, 1));
    }
}

// A helper thread costs its start (processor time a first load pays): a job starts only the
// helpers it may use, and those stay for the jobs after it.
TEST(PartRunner, OnlyTheHelpersAJobMayUseAreStarted) {
    platform::PartRunner threads(8);
    struct Case {
        std::size_t parts;
        unsigned most;
        std::size_t started;  // helpers started after this job and those before it
    };
    const Case cases[] = {{64, 1, 0}, {1, 0, 0},  {64, 2, 1}, {3, 0, 2}, {2, 4, 2},
                          {64, 4, 3}, {64, 2, 3}, {64, 0, 7}, {64, 9, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(runMarked(threads, c.parts, c.most), std::vector<int>(c.parts, 1));
        EXPECT_EQ(threads.startedHelpers(), c.started) << c.parts << " parts, " << c.most;
    }
    EXPECT_EQ(threads.count(), 8u);
}

TEST(PartRunner, HelperThreadsTakePartsWhileTheCallerIsBusy) {
    platform::PartRunner threads(2);
    std::mutex mutex;
    std::condition_variable changed;
    bool secondRan = false;
    std::thread::id secondThread;
    threads.run(2, [&](std::size_t p) {
        std::unique_lock lock(mutex);
        if (p == 1) {
            secondRan = true;
            secondThread = std::this_thread::get_id();
            changed.notify_all();
            return;
        }
        // Part 0 holds the caller until another thread has run part 1.
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return secondRan; });
    });
    EXPECT_TRUE(secondRan);
}

TEST(PartRunner, AJobStartedDuringAnotherRunsOnItsCaller) {
    platform::PartRunner threads(4);
    std::vector<std::atomic<int>> inner(16);
    std::atomic<int> outer{0};
    // Runs from inside a part: the threads are taken, so each inner job runs on its caller.
    threads.run(8, [&](std::size_t) {
        outer.fetch_add(1);
        threads.run(16, [&](std::size_t p) { inner[p].fetch_add(1); });
    });
    EXPECT_EQ(outer.load(), 8);
    for (auto& count : inner) EXPECT_EQ(count.load(), 8);

    // Two threads at once.
    std::vector<int> first, second;
    std::thread other([&] { first = runMarked(threads, 40, 0); });
    second = runMarked(threads, 40, 0);
    other.join();
    EXPECT_EQ(first, std::vector<int>(40, 1));
    EXPECT_EQ(second, std::vector<int>(40, 1));
}

// The default: a few threads, never more than the processors the process may run on, however
// busy the machine is.
TEST(PartRunner, TheDefaultTakesAFewThreadsAtMostTheProcessors) {
    struct Case {
        unsigned processors, threads;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {8, 4}, {64, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PartRunner::threadsFor(c.processors), c.threads)
            << c.processors << " processors";
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(platform::PartRunner::processors(), static_cast<unsigned>(CPU_COUNT(&set)));
    EXPECT_EQ(platform::PartRunner::defaultThreads(),
              platform::PartRunner::threadsFor(platform::PartRunner::processors()));
    platform::PartRunner::setDefaultThreads(3);
    EXPECT_EQ(platform::PartRunner::defaultThreads(), 3u);
    platform::PartRunner::setDefaultThreads(0);
}

// A part that throws ends the job with its exception on the caller, whether it ran on the caller
// or on a helper, and only once every part that had started has stopped: the job (here on the
// heap, gone right after) is never read again by a helper.
TEST(PartRunner, APartThatThrowsEndsTheJobOnTheCallerOnceEveryStartedPartHasStopped) {
    enum class Thrower { Caller, Helper };
    for (const Thrower thrower : {Thrower::Caller, Thrower::Helper}) {
        SCOPED_TRACE(thrower == Thrower::Caller ? "caller throws" : "helper throws");
        platform::PartRunner runner(2);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> started{0};
        std::atomic<int> ended{0};
        Flag helperStarted;
        Flag callerThrew;
        auto job = std::make_unique<platform::PartRunner::Job>([&](std::size_t) {
            started.fetch_add(1);
            if (std::this_thread::get_id() == caller) {
                // Holds the caller until a helper is inside a part of its own.
                helperStarted.waitFor(30s);
                if (thrower == Thrower::Caller) {
                    callerThrew.raise();
                    throw std::runtime_error("caller part");
                }
            } else {
                helperStarted.raise();
                if (thrower == Thrower::Helper) throw std::runtime_error("helper part");
                // Still working when the caller's part throws.
                callerThrew.waitFor(30s);
                std::this_thread::yield();
            }
            ended.fetch_add(1);
        });
        std::string what;
        try {
            runner.run(64, *job);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        job.reset();
        EXPECT_EQ(what, thrower == Thrower::Caller ? "caller part" : "helper part");
        // The thrower does not count its end; every other started part has ended.
        EXPECT_EQ(ended.load(), started.load() - 1);
        // The runner takes the next job whole, on its threads, and no part of the failed one
        // starts again.
        const int startedBefore = started.load();
        EXPECT_EQ(runMarked(runner, 40, 0), std::vector<int>(40, 1));
        EXPECT_EQ(started.load(), startedBefore);
    }
}

// A helper the system will not start leaves the job to the threads that did start; a later job
// starts it after all and runs on it.
TEST(PartRunner, AHelperThatCannotStartLeavesTheJobToTheOthers) {
    struct Case {
        std::vector<int> refused;
        std::size_t startedAfterFirstJob;
    };
    const Case cases[] = {{{1}, 0}, {{2}, 1}, {{3}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("refused start " + std::to_string(c.refused.front()));
        RefusingStarter starts(c.refused);
        platform::PartRunner runner(4, starts.starter());
        EXPECT_EQ(runMarked(runner, 64, 0), std::vector<int>(64, 1));
        EXPECT_EQ(runner.startedHelpers(), c.startedAfterFirstJob);

        // The next job has every helper, and one of them takes a part while the caller waits.
        const std::thread::id caller = std::this_thread::get_id();
        Flag helperRan;
        std::atomic<int> ran{0};
        runner.run(8, [&](std::size_t) {
            ran.fetch_add(1);
            if (std::this_thread::get_id() != caller) {
                helperRan.raise();
            } else {
                EXPECT_TRUE(helperRan.waitFor(30s));
            }
        });
        EXPECT_EQ(ran.load(), 8);
        EXPECT_EQ(runner.startedHelpers(), 3u);
    }
}

// A pool starts what threads it can; one left without any says so where a task is queued.
TEST(PoolQueue, RunsWithTheThreadsItCouldStartOrRefusesATaskCleanly) {
    struct Case {
        std::vector<int> refused;
        unsigned threads;  // after it was made
        bool runs;         // whether a task queued then runs
    };
    const Case cases[] = {
        {{}, 3, true}, {{2}, 1, true}, {{3}, 2, true}, {{1}, 0, true}, {{1, 2, 3, 4}, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.refused.size()) + " starts refused");
        RefusingStarter starts(c.refused);
        platform::PoolQueue pool("test.pool", 3, starts.starter());
        EXPECT_EQ(pool.threads(), c.threads);
        std::atomic<int> ran{0};
        if (c.runs) {
            for (int i = 0; i < 20; ++i) pool.async([&] { ran.fetch_add(1); });
            ASSERT_TRUE(pool.drainFor(30s));
            EXPECT_EQ(ran.load(), 20);
            EXPECT_GE(pool.threads(), 1u);
        } else {
            EXPECT_THROW(pool.async([&] { ran.fetch_add(1); }), std::system_error);
            EXPECT_TRUE(pool.drainFor(30s));
            EXPECT_EQ(ran.load(), 0);
        }
    }
}

}  // namespace
