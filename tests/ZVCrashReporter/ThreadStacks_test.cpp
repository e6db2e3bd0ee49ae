// The alternate signal stacks the crash library gives every thread, in a process of their own
// (a fork of the test, so that no other thread of the test process is asked for an answer).
#include "ZVCrashReporter/Source/ZVCrashThreadStacks.h"
#include "ZVCrashReporter/Source/ZVCrashWriterSetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int64_t kLimitNs = 10'000'000'000;

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The thread that starts while enable asks the running threads for their answers.
std::atomic<bool> g_claimed{false}, g_starting{false}, g_go{false};
struct Starter {
    stack_t stack{};
    pid_t tid = 0;
};

// In the new thread, before the crash library looks at it: as a thread whose runtime has not yet
// given it a stack, it has none, and it waits there until enable has asked it for its answer.
void startWithoutStack() {
    if (g_claimed.exchange(true)) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    g_starting.store(true);
    while (!g_go.load()) sched_yield();
}

// Ends as a sanitizer's runtime ends a thread (the real one does this itself): whatever stack
// the thread has then is taken out of place and freed.
void* endLikeASanitizedThread(void* out) {
    auto* starter = static_cast<Starter*>(out);
    starter->tid = static_cast<pid_t>(syscall(SYS_gettid));
    sigaltstack(nullptr, &starter->stack);
#if !defined(__SANITIZE_ADDRESS__)
    if ((starter->stack.ss_flags & SS_DISABLE) == 0) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(starter->stack.ss_sp, starter->stack.ss_size);
    }
#endif
    return nullptr;
}

bool waitUntil(const std::atomic<bool>& flag) {
    const int64_t deadline = monotonicNs() + kLimitNs;
    while (!flag.load()) {
        if (monotonicNs() > deadline) return false;
        sched_yield();
    }
    return true;
}

// 0 when the stack taken by a thread asked while it started is freed only by that thread's
// runtime: memory mapped where it was afterwards survives the crash library's clean-up.
int stackTakenWhileStartingIsFreedOnce() {
    ZVCrashThreadStacks::setThreadStartHook(startWithoutStack);
    Starter starter;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, endLikeASanitizedThread, &starter) != 0) return 2;
    if (!waitUntil(g_starting)) return 3;
    ZVCrashThreadStacks::enable(zvcrash_install_capture_signal());
    if (ZVCrashThreadStacks::awaitRunningThreads(kLimitNs) != 0) return 4;
    g_go.store(true);
    pthread_join(thread, nullptr);
    if ((starter.stack.ss_flags & SS_DISABLE) != 0) return 5;  // it took no stack
    // Gone from the process (a moment after pthread_join has returned), so that the stacks of
    // ended threads are freed by the next clean-up.
    const int64_t deadline = monotonicNs() + kLimitNs;
    while (syscall(SYS_tgkill, getpid(), starter.tid, 0) == 0 || errno != ESRCH) {
        if (monotonicNs() > deadline) return 6;
        sched_yield();
    }
    // What the process maps next where the freed stack was.
    void* const place = starter.stack.ss_sp;
    const size_t size = starter.stack.ss_size;
    void* mapped = mmap(place, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped != place) return 7;
    std::memset(mapped, 0x5a, size);
    ZVCrashThreadStacks::reclaimEndedThreads();
    unsigned char resident[1];
    if (mincore(mapped, 4096, resident) != 0) return 8;  // unmapped under its owner
    const auto* bytes = static_cast<const unsigned char*>(mapped);
    for (size_t i = 0; i < size; i += 4096) {
        if (bytes[i] != 0x5a) return 9;
    }
    return 0;
}

TEST(ThreadStacksTest, AStackTakenWhileAThreadStartsIsFreedOnlyByThatThread) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal for a thread until that thread next enters its runtime
    // through a blocking call; the starting thread here waits in a loop without one, so the
    // request for its stack is never answered.
    GTEST_SKIP() << "the sanitizer runtime holds the stack request of a thread that never blocks";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(stackTakenWhileStartingIsFreedOnce());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
