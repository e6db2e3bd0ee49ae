#include "platform/PartRunner.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <sched.h>

namespace platform {

namespace {

std::atomic<unsigned>& chosenThreads() {
    static std::atomic<unsigned> chosen{0};
    return chosen;
}

// Clears the runner's busy flag however the job ends.
class BusyScope {
  public:
    explicit BusyScope(std::atomic<bool>& busy) : busy_(busy) {}
    ~BusyScope() { busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    std::atomic<bool>& busy_;
};

}  // namespace

PartRunner::PartRunner(unsigned count, ThreadStarter start)
    : most_(std::max(count, 1u)), start_(std::move(start)) {
    threads_.reserve(most_ - 1);
}

PartRunner::~PartRunner() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

PartRunner& PartRunner::shared() {
    static auto* const threads =
        new PartRunner(std::clamp(std::thread::hardware_concurrency(), 4u, 8u));
    return *threads;
}

void PartRunner::runShared(std::size_t parts, const Job& job, unsigned threads) {
    if (parts <= 1 || threads == 1) {
        for (std::size_t p = 0; p < parts; ++p) job(p);
        return;
    }
    shared().run(parts, job, threads);
}

unsigned PartRunner::threadsFor(unsigned processors) {
    constexpr unsigned kMostThreads = 4;
    return std::clamp(processors, 1u, kMostThreads);
}

unsigned PartRunner::processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned PartRunner::defaultThreads() {
    if (const unsigned chosen = chosenThreads().load(std::memory_order_relaxed)) return chosen;
    return threadsFor(processors());
}

void PartRunner::setDefaultThreads(unsigned threads) {
    chosenThreads().store(threads, std::memory_order_relaxed);
}

std::size_t PartRunner::startHelpers(std::size_t wanted) {
    // A helper is started the first time a job wants it, and kept: a process whose jobs want
    // one helper never pays for the others. One the system refuses is tried again by a later
    // job.
    while (threads_.size() < wanted) {
        try {
            threads_.push_back(start_([this] { work(); }));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "gridlark: the part runner could not start a thread: %s\n",
                         e.what());
            break;
        }
    }
    return std::min(threads_.size(), wanted);
}

void PartRunner::run(std::size_t parts, const Job& job, unsigned threads) {
    if (parts == 0) return;
    if (threads == 0 || threads > count()) threads = count();
    const std::size_t wanted = std::min<std::size_t>(threads, parts) - 1;
    if (wanted == 0 || busy_.exchange(true)) {
        for (std::size_t p = 0; p < parts; ++p) job(p);
        return;
    }
    const BusyScope busy(busy_);
    const auto helpers = static_cast<unsigned>(startHelpers(wanted));
    if (helpers == 0) {
        for (std::size_t p = 0; p < parts; ++p) job(p);
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        parts_ = parts;
        next_ = 0;
        running_ = 0;
        failure_ = nullptr;
        slots_ = helpers;
        generation = ++generation_;
    }
    // Only as many threads as may help are woken.
    for (unsigned i = 0; i < helpers; ++i) wake_.notify_one();
    for (std::size_t part = 0; claim(generation, part);) runPart(job, part);
    std::exception_ptr failure;
    {
        // No part is claimed any more (all are, or one failed): the parts still running are
        // the helpers', and each ends by itself.
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
        job_ = nullptr;
        slots_ = 0;
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

bool PartRunner::claim(std::uint64_t generation, std::size_t& part) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || job_ == nullptr || failure_ || next_ >= parts_) return false;
    part = next_++;
    ++running_;
    return true;
}

void PartRunner::runPart(const Job& job, std::size_t part) {
    std::exception_ptr failure;
    try {
        job(part);
    } catch (...) {
        failure = std::current_exception();
    }
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        if (failure && !failure_) failure_ = std::move(failure);
        last = --running_ == 0 && (failure_ || next_ >= parts_);
    }
    if (last) done_.notify_all();
}

void PartRunner::work() {
    for (;;) {
        const Job* job = nullptr;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || slots_ > 0; });
            if (stop_) return;
            --slots_;
            generation = generation_;
            job = job_;
        }
        // The job is read only through a part claimed for its generation: its caller waits for
        // every claimed part's end before the job goes.
        for (std::size_t part = 0; claim(generation, part);) runPart(*job, part);
    }
}

}  // namespace platform
