/*
 * Posts callbacks to queues: performBlockOnMainThread queues one on the main queue and returns,
 * while dispatchSyncWithTimeout queues one on a given queue and blocks on a semaphore until it
 * ends or the time-out passes.
 */
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTDispatcherUtil.h"

#include <memory>

void ZVTDispatcherUtil::performBlockOnMainThread(platform::Task block) {
    platform::mainQueue().async([block = std::move(block)] { runBlock(block); });
}

void ZVTDispatcherUtil::runBlock(const platform::Task& block) {
    if (block) block();
}

void ZVTDispatcherUtil::dispatchSyncWithTimeout(double timeoutSeconds, platform::Queue& queue,
                                                platform::Task block) {
    // Shared rather than on the stack, because a block that runs after the wait timed out still
    // signals this semaphore.
    auto done = std::make_shared<platform::Semaphore>();
    // Signals when the block ends, by returning or by throwing (the queue then logs the throw).
    class Signal {
      public:
        explicit Signal(platform::Semaphore& done) : done_(done) {}
        ~Signal() { done_.signal(); }
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;

      private:
        platform::Semaphore& done_;
    };
    queue.async([done, block = std::move(block)] {
        const Signal signal(*done);
        runBlock(block);
    });
    auto limit = std::chrono::duration_cast<platform::Duration>(
        std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
    done->wait(limit);
}
