// Threads the platform starts begin with the upper halves of the wide vector registers clear,
// however the starting thread left them: otherwise every SSE instruction of the new thread waits
// on those halves (a session's plane points took several times their processor time so).
#include "platform/Dispatch.h"
#include "platform/PartRunner.h"
#include "platform/VectorState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

using namespace std::chrono_literals;

#if defined(__x86_64__)

// Whether the processor has AVX and tells which parts of its register state are in use
// (XGETBV with ECX = 1).
bool canTellUpperHalves() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool avx = (c & (1u << 28)) != 0 && (c & (1u << 27)) != 0;  // AVX, OSXSAVE
    if (!avx || !__get_cpuid_count(0xd, 1, &a, &b, &c, &d)) return false;
    return (a & (1u << 2)) != 0;
}

// Whether the calling thread's upper halves of the wide registers are in use.
bool upperHalvesInUse() {
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0;
}

// Sets the upper half of ymm0 on the calling thread and leaves it so, as library code compiled
// for AVX without the clearing instruction at its end does.
void dirtyUpperHalves() {
    static const float one = 1.0f;
    asm volatile("vbroadcastss %0, %%ymm0" : : "m"(one) : "xmm0");
}

#else

bool canTellUpperHalves() {
    return false;
}
bool upperHalvesInUse() {
    return false;
}
void dirtyUpperHalves() {}

#endif

// What a started thread saw first thing; set once.
class Seen {
  public:
    void note() {
        const bool inUse = upperHalvesInUse();
        {
            std::lock_guard lock(mutex_);
            inUse_ = inUse;
        }
        changed_.notify_all();
    }
    std::optional<bool> waitFor(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return inUse_.has_value(); });
        return inUse_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> inUse_;
};

// Each way the platform starts a thread, with the starting thread's halves in use just before:
// the thread's first look at them.
struct Start {
    const char* name;
    std::function<void(Seen&)> run;
};

std::vector<Start> starts() {
    return {
        {"systemThreadStarter",
         [](Seen& seen) {
             dirtyUpperHalves();
             std::thread thread = platform::systemThreadStarter()([&seen] { seen.note(); });
             thread.join();
         }},
        {"SerialQueue",
         [](Seen& seen) {
             dirtyUpperHalves();
             platform::SerialQueue queue("vector-state-test");
             queue.async([&seen] { seen.note(); });
             queue.drainFor(10s);
         }},
        {"PoolQueue",
         [](Seen& seen) {
             dirtyUpperHalves();
             platform::PoolQueue pool("vector-state-test", 1);
             pool.async([&seen] { seen.note(); });
             seen.waitFor(10s);
         }},
        {"PartRunner helper",
         [](Seen& seen) {
             // Two parts that each wait until both have begun run on two threads at once: the
             // caller and the helper, whose look is the one kept.
             const std::thread::id caller = std::this_thread::get_id();
             std::mutex mutex;
             std::condition_variable begun;
             int running = 0;
             dirtyUpperHalves();
             platform::PartRunner runner(2);
             runner.run(
                 2,
                 [&](std::size_t) {
                     if (std::this_thread::get_id() != caller) seen.note();
                     std::unique_lock lock(mutex);
                     ++running;
                     begun.notify_all();
                     begun.wait_for(lock, 10s, [&] { return running == 2; });
                 },
                 2);
         }},
    };
}

TEST(VectorStateTest, ThreadsBeginWithTheUpperHalvesClear) {
    if (!canTellUpperHalves()) GTEST_SKIP() << "the processor does not tell its AVX state";
    dirtyUpperHalves();
    ASSERT_TRUE(upperHalvesInUse()) << "the processor does not report its upper halves in use";
    for (const Start& start : starts()) {
        SCOPED_TRACE(start.name);
        Seen seen;
        start.run(seen);
        const std::optional<bool> inUse = seen.waitFor(10s);
        ASSERT_TRUE(inUse.has_value()) << "the started thread never ran";
        EXPECT_FALSE(*inUse);
    }
}

TEST(VectorStateTest, ClearingTakesTheCallersUpperHalvesOutOfUse) {
    if (!canTellUpperHalves()) GTEST_SKIP() << "the processor does not tell its AVX state";
    dirtyUpperHalves();
    platform::clearUpperVectorState();
    EXPECT_FALSE(upperHalvesInUse());
}

}  // namespace
