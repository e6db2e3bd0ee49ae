/*
 * Runs the parts of one job on the calling thread plus helper threads that are started on demand.
 * run publishes the job under mutex_ with a new generation number, wakes only the helpers it
 * wants, then claims parts itself. claim hands out part indexes one at a time, and finishPart
 * counts them until the last one signals done_. busy_ keeps a second run off the shared fields.
 */
#include "session/MVPartThreads.h"

#include <algorithm>

// A count of 0 becomes 1: the caller alone, with no helper reserved.
MVPartThreads::MVPartThreads(unsigned count) : most_(std::max(count, 1u)) {
    threads_.reserve(most_ - 1);
}

MVPartThreads::~MVPartThreads() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

MVPartThreads& MVPartThreads::shared() {
    // Never deleted, so this instance's destructor never runs. A hardware_concurrency of 0 clamps
    // to 4.
    static auto* const threads =
        new MVPartThreads(std::clamp(std::thread::hardware_concurrency(), 4u, 8u));
    return *threads;
}

void MVPartThreads::runShared(std::size_t parts, const std::function<void(std::size_t)>& job,
                              unsigned threads) {
    if (parts <= 1 || threads == 1) {
        for (std::size_t p = 0; p < parts; ++p) job(p);
        return;
    }
    shared().run(parts, job, threads);
}

void MVPartThreads::run(std::size_t parts, const std::function<void(std::size_t)>& job,
                        unsigned threads) {
    if (parts == 0) return;
    if (threads == 0 || threads > count()) threads = count();
    const unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(threads, parts)) - 1;
    // exchange sets busy_ and returns its old value, so a nested or concurrent run falls back to a
    // plain loop. Example: threads 8 with parts 3 gives helpers 2, while threads 1 or parts 1
    // gives 0.
    if (helpers == 0 || busy_.exchange(true)) {
        for (std::size_t p = 0; p < parts; ++p) job(p);
        return;
    }
    // A helper is started the first time a job wants it, and kept: a process whose jobs want
    // one helper never pays for the others.
    while (threads_.size() < helpers) threads_.emplace_back([this] { work(); });
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        parts_ = parts;
        next_ = 0;
        finished_ = 0;
        slots_ = helpers;
        generation = ++generation_;
    }
    // Only as many threads as may help are woken.
    for (unsigned i = 0; i < helpers; ++i) wake_.notify_one();
    for (std::size_t part = 0; claim(generation, part);) {
        job(part);
        finishPart();
    }
    {
        std::unique_lock lock(mutex_);
        // Waits for the parts the helpers hold as well. Afterwards slots_ 0 keeps a late-waking
        // helper asleep, and job_ null plus the generation check make any late claim fail.
        done_.wait(lock, [this] { return finished_ == parts_; });
        job_ = nullptr;
        slots_ = 0;
    }
    busy_ = false;
}

bool MVPartThreads::claim(std::uint64_t generation, std::size_t& part) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || job_ == nullptr || next_ >= parts_) return false;
    part = next_++;
    return true;
}

void MVPartThreads::finishPart() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        last = ++finished_ == parts_;
    }
    if (last) done_.notify_all();
}

void MVPartThreads::work() {
    for (;;) {
        const std::function<void(std::size_t)>* job = nullptr;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || slots_ > 0; });
            if (stop_) return;
            --slots_;
            generation = generation_;
            job = job_;
        }
        for (std::size_t part = 0; claim(generation, part);) {
            (*job)(part);
            finishPart();
        }
    }
}
