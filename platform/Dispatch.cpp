/*
 * Implements the dispatch layer's queues: a main queue that its owner drains, thread pools, serial
 * queues with one worker each, a blocking hop to the main thread, timers and a counting semaphore.
 * Every queue runs its tasks through detail::runCatching and marks the running thread with a
 * thread-local pointer, which is how pools and serial queues answer isCurrent. Timers go into one
 * process-wide Scheduler, a heap of deadlines served by a detached thread that reads
 * Clock::current(). While a manual clock is installed that thread only idles, and fireDueTimers is
 * driven from outside. A due timer never runs inline: its task is handed to its target queue with
 * async.
 */
#include "platform/Dispatch.h"

#include "platform/VectorState.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <queue>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {
// Null on a thread that is running no queue's task.
thread_local const Queue* tlsCurrentQueue = nullptr;

// Marks the running thread as working for `queue` for the scope's lifetime.
class CurrentQueueScope {
  public:
    // The previous value is saved so that nested scopes restore each other in order.
    explicit CurrentQueueScope(const Queue* queue) : previous_(tlsCurrentQueue) {
        tlsCurrentQueue = queue;
    }
    ~CurrentQueueScope() { tlsCurrentQueue = previous_; }

  private:
    const Queue* previous_;
};

void runGuarded(const Task& task, const std::string& label) {
    detail::runCatching(task, "task on queue ", label.c_str());
}
}  // namespace

// Catches everything, so a throwing task never unwinds into a queue's loop; the line names the
// queue through what and name.
void detail::runCatching(const Task& task, const char* what, const char* name) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gridlark: %s%s threw: %s\n", what, name, e.what());
    } catch (...) {
        std::fprintf(stderr, "gridlark: %s%s threw\n", what, name);
    }
}

// ---- main queue ----

struct MainQueue::State {
    mutable std::mutex mutex;
    std::deque<Task> tasks;
    std::function<void()> waker;
    std::thread::id mainThread;
    const std::string label = "main";
};

MainQueue::State& MainQueue::state() const {
    // Allocated once and never destroyed, so no exit-time destructor runs while other threads may
    // still queue work.
    static auto* s = new State;
    return *s;
}

// The waker is copied under the lock and called after the lock is released. A waker that queues
// work itself would otherwise deadlock on this non-recursive mutex.
void MainQueue::async(Task task) {
    std::function<void()> waker;
    {
        std::lock_guard lock(state().mutex);
        state().tasks.push_back(std::move(task));
        waker = state().waker;
    }
    if (waker) waker();
}

bool MainQueue::isCurrent() const {
    std::lock_guard lock(state().mutex);
    // Until bindToCurrentThread runs, the stored id is the default one, which equals no thread's
    // id, so the answer is false everywhere.
    return state().mainThread == std::this_thread::get_id();
}

const std::string& MainQueue::label() const {
    return state().label;
}

void MainQueue::bindToCurrentThread() {
    std::lock_guard lock(state().mutex);
    state().mainThread = std::this_thread::get_id();
}

void MainQueue::setWaker(std::function<void()> waker) {
    std::lock_guard lock(state().mutex);
    state().waker = std::move(waker);
}

size_t MainQueue::drain() {
    std::deque<Task> batch;
    {
        std::lock_guard lock(state().mutex);
        // Swapping out the whole deque keeps the lock short. Tasks queued by this batch wait for
        // the next drain, which their async asks for through the waker.
        batch.swap(state().tasks);
    }
    CurrentQueueScope scope(this);
    for (auto& task : batch) runGuarded(task, state().label);
    return batch.size();
}

bool MainQueue::hasPending() const {
    std::lock_guard lock(state().mutex);
    return !state().tasks.empty();
}

MainQueue& mainQueue() {
    static auto* queue = new MainQueue;
    return *queue;
}

// ---- pools ----

ThreadStarter systemThreadStarter() {
    return [](std::function<void()> body) {
        return std::thread([body = std::move(body)] {
            clearUpperVectorState();
            body();
        });
    };
}

struct PoolQueue::State {
    ThreadStarter start;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable idle;
    std::deque<Task> tasks;
    std::vector<std::thread> workers;
    // Tasks taken from the deque but not yet finished; zero together with an empty deque is what
    // drainFor waits for.
    int running = 0;
    // Set by the destructor. Workers leave only once the deque is empty, so queued tasks still
    // run.
    bool stopping = false;
};

PoolQueue::PoolQueue(std::string label, unsigned threads, ThreadStarter start)
    : label_(std::move(label)), state_(std::make_unique<State>()) {
    state_->start = std::move(start);
    state_->workers.reserve(threads);
    // The first start the system refuses ends the starting: the next would most likely be
    // refused as well.
    for (unsigned i = 0; i < threads && startWorker(); ++i) {
    }
}

PoolQueue::~PoolQueue() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // The workers are joined outside the lock, because each one needs the mutex to empty the
        // deque before it returns.
        workers.swap(state_->workers);
    }
    state_->cv.notify_all();
    for (auto& worker : workers) worker.join();
}

bool PoolQueue::startWorker() {
    try {
        // A throwing starter, such as std::thread's system_error, is logged and reported as false,
        // and no worker is recorded.
        std::thread worker = state_->start([this] { work(); });
        std::lock_guard lock(state_->mutex);
        state_->workers.push_back(std::move(worker));
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gridlark: pool %s could not start a thread: %s\n", label_.c_str(),
                     e.what());
        return false;
    }
}

void PoolQueue::work() {
    CurrentQueueScope scope(this);
    State& state = *state_;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(state.mutex);
            // While stopping with tasks left, a worker keeps taking them; it returns only on an
            // empty deque.
            state.cv.wait(lock, [&] { return state.stopping || !state.tasks.empty(); });
            if (state.tasks.empty()) return;
            task = std::move(state.tasks.front());
            state.tasks.pop_front();
            // Counted under the same lock as the pop, so drainFor never sees the task neither
            // queued nor running.
            ++state.running;
        }
        runGuarded(task, label_);
        task = nullptr;  // what the task holds goes before it counts as done
        bool idle = false;
        {
            std::lock_guard lock(state.mutex);
            // With two workers finishing while the deque is empty, the first leaves running at 1
            // and stays silent; the second brings it to 0 and notifies.
            idle = --state.running == 0 && state.tasks.empty();
        }
        if (idle) state.idle.notify_all();
    }
}

void PoolQueue::async(Task task) {
    // Only a pool with no workers tries another start, so a pool that got some threads never grows
    // here.
    if (threads() == 0 && !startWorker()) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "pool " + label_ + " has no thread to run a task");
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->cv.notify_one();
}

bool PoolQueue::isCurrent() const {
    return tlsCurrentQueue == this;
}

unsigned PoolQueue::threads() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<unsigned>(state_->workers.size());
}

bool PoolQueue::drainFor(Duration limit) {
    std::unique_lock lock(state_->mutex);
    // work() signals the idle condition when the last running task ends with the deque empty; the
    // predicate also covers a pool that is already idle at the call.
    return state_->idle.wait_for(lock, limit,
                                 [&] { return state_->tasks.empty() && state_->running == 0; });
}

namespace {
PoolQueue& globalPool() {
    // Workers live for the process. The pool is made whole or with the threads the system gave;
    // its making never throws, so no later caller waits on a half-made static.
    static auto* queue = new PoolQueue("global", std::max(2u, std::thread::hardware_concurrency()));
    return *queue;
}
}  // namespace

Queue& globalQueue() {
    return globalPool();
}

bool drainGlobalQueueFor(Duration limit) {
    return globalPool().drainFor(limit);
}

// ---- serial queues ----

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    bool stopping = false;
    bool running = false;
    std::thread worker;
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    // The worker holds its own shared_ptr to State, so after a detach its mutex and deque outlive
    // the queue object.
    state_->worker = std::thread([this, state = state_] {
        clearUpperVectorState();
        CurrentQueueScope scope(this);
        for (;;) {
            Task task;
            {
                std::unique_lock lock(state->mutex);
                state->cv.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
                if (state->tasks.empty()) return;
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
                state->running = true;
            }
            runGuarded(task, label_);
            {
                std::lock_guard lock(state->mutex);
                state->running = false;
            }
            state->cv.notify_all();
        }
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    // Destroyed from one of its own tasks: a thread cannot join itself, so it is detached instead.
    if (state_->worker.get_id() == std::this_thread::get_id()) {
        state_->worker.detach();
    } else {
        state_->worker.join();
    }
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->cv.notify_all();
}

bool SerialQueue::isCurrent() const {
    return tlsCurrentQueue == this;
}

bool SerialQueue::drainFor(Duration limit) {
    // From its own task, the marker would queue behind the running task, so this answers false at
    // once.
    if (isCurrent()) return false;
    // The marker runs after every earlier task, in queue order. The semaphore is shared, so a
    // marker that runs after a time-out still signals a live object.
    auto done = std::make_shared<Semaphore>();
    async([done] { done->signal(); });
    return done->wait(limit);
}

// ---- synchronous hop to main ----

bool syncOnMain(Task task, Duration limit) {
    if (mainQueue().isCurrent()) {
        std::fprintf(
            stderr, "gridlark: refused a synchronous hop to the main queue from the main thread\n");
        return false;
    }
    // started and abandoned are settled under one lock: either the task sees abandoned and skips,
    // or the caller sees started and waits for the end.
    struct Hop {
        std::mutex mutex;
        std::condition_variable cv;
        bool started = false;
        bool abandoned = false;
        bool done = false;
        bool returned = false;
    };
    // Ends the wait when the task ends, by returning or by throwing (the main queue then logs
    // the exception).
    class Finish {
      public:
        explicit Finish(Hop& hop) : hop_(hop) {}
        ~Finish() {
            {
                std::lock_guard lock(hop_.mutex);
                hop_.done = true;
                hop_.returned = returned;
            }
            hop_.cv.notify_all();
        }
        Finish(const Finish&) = delete;
        Finish& operator=(const Finish&) = delete;
        // Set only after task() returns; a throw leaves it false while the destructor still
        // reports done during unwinding.
        bool returned = false;

      private:
        Hop& hop_;
    };
    // Shared with the queued task, so a caller that gave up leaves a live Hop for the task that
    // later finds it abandoned.
    auto hop = std::make_shared<Hop>();
    mainQueue().async([hop, task = std::move(task)] {
        {
            std::lock_guard lock(hop->mutex);
            if (hop->abandoned) return;
            hop->started = true;
        }
        Finish finish(*hop);
        task();
        finish.returned = true;
    });
    std::unique_lock lock(hop->mutex);
    // With a limit of 30 s and a start at 31 s, the caller has already set abandoned and answered
    // false, and the task returns without running.
    if (!hop->cv.wait_for(lock, limit, [&] { return hop->done; })) {
        if (!hop->started) {
            hop->abandoned = true;
            return false;
        }
        // Started but slow: it is running on the main thread now; wait for it to end.
        hop->cv.wait(lock, [&] { return hop->done; });
    }
    return hop->returned;
}

// ---- timers ----

namespace {
// Shared by the heap, the queued task and a Timer. The flags are atomic because the timer thread,
// the target queue and Timer's owner read or write them on different threads.
struct TimerEntry {
    Queue* queue;
    Task task;
    Duration interval;
    bool repeats;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> fired{false};
};

class Scheduler {
  public:
    static Scheduler& instance() {
        static auto* s = new Scheduler;
        return *s;
    }

    // The timer thread is woken only when the new deadline comes first: waiting for an earlier
    // one, it sees the new one then. A timer restarted on every cursor move or key press (a
    // later deadline each time, the previous one cancelled) thus wakes it once per delay, not
    // once per restart: each needless wake takes a processor on a busy machine, possibly the
    // caller's own.
    void add(std::shared_ptr<TimerEntry> entry, TimePoint deadline) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            // Sequence numbers make equal deadlines fire in the order they were added.
            const uint64_t seq = seq_++;
            heap_.push(Item{deadline, seq, std::move(entry)});
            first = heap_.top().seq == seq;
        }
        if (first) cv_.notify_all();
    }

    // Also a barrier for an uninstalled clock: the timer thread reads the clock only while it
    // holds the mutex, so once this returns it has let go of any clock read before the swap.
    void wake() {
        { std::lock_guard lock(mutex_); }
        cv_.notify_all();
    }

    std::optional<TimePoint> nextDeadline() {
        std::lock_guard lock(mutex_);
        // Drops only cancelled entries at the top; a cancelled entry lower down stays until it
        // surfaces.
        dropCancelled();
        if (heap_.empty()) return std::nullopt;
        return heap_.top().deadline;
    }

    void fireDue() {
        std::vector<Item> due;
        {
            std::lock_guard lock(mutex_);
            // Due items are popped under the lock and handled after it is released, because add()
            // below takes the same mutex.
            TimePoint now = Clock::current().now();
            while (!heap_.empty() && heap_.top().deadline <= now) {
                due.push_back(heap_.top());
                heap_.pop();
            }
        }
        for (auto& item : due) {
            auto entry = item.entry;
            // Checked here and again inside the queued task, so a cancel between firing and
            // running still stops the task.
            if (entry->cancelled) continue;
            entry->queue->async([entry] {
                if (!entry->cancelled) entry->task();
            });
            if (entry->repeats) {
                // The next deadline counts from the scheduled one, not from now. With a 100 ms
                // interval fired late at 130 ms, the next is due at 200 ms; a deadline that has
                // already passed fires on a later pass.
                add(entry, item.deadline + entry->interval);
            } else {
                // Set only for one-shots, so a repeating timer stays active until it is cancelled.
                entry->fired = true;
            }
        }
    }

  private:
    struct Item {
        TimePoint deadline;
        uint64_t seq;
        std::shared_ptr<TimerEntry> entry;
        bool operator>(const Item& o) const {
            // The earlier deadline wins, and the lower seq breaks ties; with std::greater the
            // heap's top is the earliest.
            return deadline != o.deadline ? deadline > o.deadline : seq > o.seq;
        }
    };

    Scheduler() {
        // Detached, and the Scheduler is never freed, so the thread runs for the life of the
        // process.
        std::thread([this] {
            clearUpperVectorState();
            run();
        }).detach();
    }

    void dropCancelled() {
        while (!heap_.empty() && heap_.top().entry->cancelled) heap_.pop();
    }

    void run() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                dropCancelled();
                Clock& clock = Clock::current();
                // With no timers or a manual clock it rechecks once a second; a manual clock's
                // timers fire only through fireDueTimers.
                if (heap_.empty() || clock.isManual()) {
                    cv_.wait_for(lock, std::chrono::seconds(1));
                    continue;
                }
                TimePoint deadline = heap_.top().deadline;
                if (deadline > clock.now()) {
                    // Wakes at the deadline or when add() reports an earlier one. Any wake loops
                    // back and reads the heap again.
                    cv_.wait_for(lock, deadline - clock.now());
                    continue;
                }
            }
            // Runs outside the lock and reads the clock again, so it takes only what is due at
            // that moment.
            fireDue();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap_;
    uint64_t seq_ = 0;
};
}  // namespace

namespace detail {
void fireDueTimers() {
    Scheduler::instance().fireDue();
}
void wakeScheduler() {
    Scheduler::instance().wake();
}
std::optional<TimePoint> nextTimerDeadline() {
    return Scheduler::instance().nextDeadline();
}
}  // namespace detail

void after(Duration delay, Queue& queue, Task task) {
    // No handle is kept, so this one-shot cannot be cancelled.
    auto entry = std::make_shared<TimerEntry>();
    entry->queue = &queue;
    entry->task = std::move(task);
    entry->interval = delay;
    entry->repeats = false;
    Scheduler::instance().add(std::move(entry), Clock::current().now() + delay);
}

struct Timer::Shared {
    std::shared_ptr<TimerEntry> entry;
};

Timer::~Timer() {
    cancel();
}

void Timer::start(Duration interval, bool repeats, Queue& queue, Task task) {
    // Restarting cancels the previous entry, whose heap item is dropped once it reaches the top or
    // is popped as due.
    cancel();
    auto entry = std::make_shared<TimerEntry>();
    entry->queue = &queue;
    entry->task = std::move(task);
    entry->interval = interval;
    entry->repeats = repeats;
    shared_ = std::make_shared<Shared>(Shared{entry});
    Scheduler::instance().add(std::move(entry), Clock::current().now() + interval);
}

void Timer::cancel() {
    // Only flags the entry, because removal from the heap is lazy; the reset makes isActive false
    // at once.
    if (shared_) shared_->entry->cancelled = true;
    shared_.reset();
}

bool Timer::isActive() const {
    return shared_ != nullptr && !shared_->entry->cancelled && !shared_->entry->fired;
}

// ---- semaphore ----

void Semaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        // Signals are counted, so a signal given before a wait is not lost.
        ++count_;
    }
    cv_.notify_one();
}

bool Semaphore::wait(Duration limit) {
    std::unique_lock lock(mutex_);
    // The wait runs on real time, so a FakeClock neither shortens nor lengthens it.
    if (!cv_.wait_for(lock, limit, [&] { return count_ > 0; })) return false;
    --count_;
    return true;
}

}  // namespace platform
