#pragma once

#include "platform/Dispatch.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A few threads that run the parts of one job side by side. run(parts, job, threads) calls
// job(0) ... job(parts - 1), each at most once, and returns when every part that started has
// ended; what the parts wrote is visible to the caller then. The parts are taken one at a time
// by whoever is free: the calling thread takes them as well, so a job whose helper threads are
// slow to wake (a busy machine) runs on the caller alone and never waits for them, and more
// parts than threads balance uneven parts. One job at a time runs on the threads: a run called
// while another is under way (another thread's, or from inside a part) runs its parts on its
// caller alone. Safe from any thread.
//
// A part that throws, on the caller or on a helper, ends the job: no part starts after it, and
// once every started part has ended, run throws the first exception on its caller. A helper
// that cannot be started leaves the job to the threads that did start (the caller at least);
// a later job tries to start it again. The one wait is for the end of the parts already started.
class PartRunner {
  public:
    using Job = std::function<void(std::size_t part)>;

    // `count` threads may work on a job, the caller included (count - 1 helper threads, each
    // started through `start` when a job first wants it).
    explicit PartRunner(unsigned count, ThreadStarter start = systemThreadStarter());
    ~PartRunner();
    PartRunner(const PartRunner&) = delete;
    PartRunner& operator=(const PartRunner&) = delete;

    // The process's threads for the loading work, made at first use and never ended: a load
    // starts no thread of its own. As many as the machine has processors, at least four, at
    // most eight, each helper started when a load first wants it.
    static PartRunner& shared();
    // run on the process's threads; a job of one part, or for one thread, runs on the caller
    // without them (so a process that never has more to do never makes them).
    static void runShared(std::size_t parts, const Job& job, unsigned threads);

    // The thread count a job asks for when it has no count of its own: threadsFor the
    // processors this process may run on.
    static unsigned defaultThreads();
    // A few threads (at most four), no more than `processors`, at least one. How busy the
    // machine is does not lower it: the caller takes parts itself and never waits for a helper
    // that has not started one, and on a machine whose processors are all taken each helper
    // still gets its share of processor time, so the threads pay there as well (with six busy
    // processes beside a load on a machine at load 35 on 8 processors, a 1 h 10 Hz load took
    // 69 ms on four threads against 146 ms on one). Parts are small, so a helper that loses its
    // processor midway holds up the job by little.
    static unsigned threadsFor(unsigned processors);
    // The processors of the process's affinity (the machine's when that cannot be read).
    static unsigned processors();
    // Sets what defaultThreads answers, for the whole process (0: back to the machine's
    // choice); for measurements.
    static void setDefaultThreads(unsigned threads);

    unsigned count() const { return most_; }
    // Helper threads started so far: only as many as the largest job has wanted. Not while a job
    // is under way on another thread.
    std::size_t startedHelpers() const { return threads_.size(); }
    // At most `threads` threads work on the job, the caller included (0 or more than count():
    // count()).
    void run(std::size_t parts, const Job& job, unsigned threads = 0);

  private:
    void work();
    // The next part of job `generation`, or false when none is left (or the job is over or
    // has failed).
    bool claim(std::uint64_t generation, std::size_t& part);
    // Runs a claimed part and counts its end; an exception it throws is kept for the caller.
    void runPart(const Job& job, std::size_t part);
    // Starts helpers until `wanted` run; the number running.
    std::size_t startHelpers(std::size_t wanted);

    unsigned most_;  // threads that may work on a job, the caller included
    ThreadStarter start_;
    std::vector<std::thread> threads_;  // the helpers started so far; grown by run() alone
    std::atomic<bool> busy_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const Job* job_ = nullptr;
    std::size_t parts_ = 0;
    std::size_t next_ = 0;
    std::size_t running_ = 0;  // parts claimed and not yet ended
    std::exception_ptr failure_;
    unsigned slots_ = 0;  // helper threads still wanted by the job under way
    std::uint64_t generation_ = 0;
    bool stop_ = false;
};

}  // namespace platform
