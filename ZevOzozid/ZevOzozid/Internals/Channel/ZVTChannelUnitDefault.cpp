/*
 * Runs one group's log pipeline: a log is stamped and validated on the caller's thread, then
 * filtered, stored and counted on the serial logs queue, where checkPendingLogs either flushes at
 * once or arms a one-shot timer. flushQueue pulls batches from the store and hands each to
 * sendLogContainer, which records its batch id and sends it through the ingestion. The answer
 * comes back on any thread and is routed to answerBatch on the logs queue, which deletes or keeps
 * the batch and may flush again. itemsCount_, pendingBatchIds_, pendingBatchQueueFull_ and
 * availableBatchFromStorage_ link these steps, and a process-wide counter of answers in hand lets
 * a quit wait for deletions.
 */
#include "ZevOzozid/ZevOzozid/Internals/Channel/ZVTChannelUnitDefault.h"

#include "ZevOzozid/ZevOzozid/Internals/Context/Device/ZVTDeviceTracker.h"
#include "ZevOzozid/ZevOzozid/Internals/Sender/ZVTHttpUtil.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUUID.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Built anew on each call; enqueueOnQueue reports it to the delegates for every log dropped while
// discardLogs_ is set.
ZVTError ZVTConnectionPausedWithDeletionError() {
    return ZVTError{kZVTErrorDomain, ZVTConnectionPausedErrorCode,
                    "Canceled, connection paused with log deletion."};
}

std::shared_ptr<ZVTChannelUnitDefault> ZVTChannelUnitDefault::make(
    std::shared_ptr<ZVTIngestionProtocol> ingestion, std::shared_ptr<ZVTStorage> storage,
    const ZVTChannelUnitConfiguration& configuration,
    std::shared_ptr<platform::SerialQueue> logsDispatchQueue, ZVTZevOzozidUserDefaults& settings) {
    // The constructor is public but takes the private Passkey, so only make can build a unit; the
    // unit must be owned by a shared_ptr before onQueue or a timer handler can take
    // weak_from_this.
    auto unit = std::make_shared<ZVTChannelUnitDefault>(Passkey(), std::move(ingestion),
                                                        std::move(storage), configuration,
                                                        std::move(logsDispatchQueue), settings);
    // The store belongs to the logs queue, so it is counted there, ahead of any later work.
    if (unit->queue_->isCurrent()) {
        // Counting in place gives itemsCount_ its value before make returns, so code that runs
        // later in the same queue task already sees it.
        unit->itemsCount_ = unit->countOnQueue();
    } else {
        // onQueue holds only a weak pointer, so the count is skipped if the unit is destroyed
        // before the task runs.
        unit->onQueue([](ZVTChannelUnitDefault& self) { self.itemsCount_ = self.countOnQueue(); });
    }
    return unit;
}

ZVTChannelUnitDefault::ZVTChannelUnitDefault(
    Passkey, std::shared_ptr<ZVTIngestionProtocol> ingestion, std::shared_ptr<ZVTStorage> storage,
    const ZVTChannelUnitConfiguration& configuration,
    std::shared_ptr<platform::SerialQueue> logsDispatchQueue, ZVTZevOzozidUserDefaults& settings)
    : configuration_(configuration),
      queue_(std::move(logsDispatchQueue)),
      ingestion_(std::move(ingestion)),
      storage_(std::move(storage)),
      settings_(settings) {}

// Both timer handlers lock a weak pointer and return when it fails, so a firing that races this
// destructor finds the unit gone.
ZVTChannelUnitDefault::~ZVTChannelUnitDefault() {
    timerSource_.cancel();
    heldLogTimer_.cancel();
}

uint64_t ZVTChannelUnitDefault::countOnQueue() {
    // A unit without a store starts with a count of zero, so checkPendingLogs arms nothing until a
    // log is counted.
    return storage_ ? storage_->countLogs() : 0;
}

bool ZVTChannelUnitDefault::checkOnQueue(const char* operation) const {
    // Callers that get false requeue themselves, as checkPendingLogs does, so the work still runs
    // on the queue.
    if (queue_->isCurrent()) return true;
    ZVTLogAssert(kZVTLogTag, operation, " must run on the logs queue; queued there instead.");
    return false;
}

ZVTChannelUnitConfiguration ZVTChannelUnitDefault::configuration() const {
    // Returns a copy taken under the lock; callers such as checkPendingLogs take one copy and use
    // it throughout, so a concurrent setConfiguration cannot mix two configurations within one
    // decision.
    std::lock_guard lock(configurationMutex_);
    return configuration_;
}

void ZVTChannelUnitDefault::setConfiguration(const ZVTChannelUnitConfiguration& configuration) {
    std::lock_guard lock(configurationMutex_);
    configuration_ = configuration;
}

std::string ZVTChannelUnitDefault::oldestPendingLogTimestampKey() const {
    // resolveFlushInterval prepends kZVTUserDefaultsPrefix to this key when it uses
    // settings_.store() directly.
    return "ChannelStartTimer:" + groupId();
}

void ZVTChannelUnitDefault::addDelegate(const std::shared_ptr<ZVTChannelDelegate>& delegate) {
    // Queued, so the delegate misses the queue-side callbacks of enqueues whose tasks were already
    // queued before this one.
    onQueue([delegate](ZVTChannelUnitDefault& self) { self.delegates_.add(delegate); });
}

void ZVTChannelUnitDefault::addDelegateImmediately(
    const std::shared_ptr<ZVTChannelDelegate>& delegate) {
    delegates_.add(delegate);
}

void ZVTChannelUnitDefault::removeDelegate(const std::shared_ptr<ZVTChannelDelegate>& delegate) {
    onQueue([delegate](ZVTChannelUnitDefault& self) { self.delegates_.remove(delegate); });
}

void ZVTChannelUnitDefault::notifyFailureBeforeSendingForItem(const std::shared_ptr<ZVTLog>& log,
                                                              const ZVTError& error) {
    // Each delegate hears both callbacks before the next delegate hears either.
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelWillSendLog(*this, *log);
        d.channelDidFailSendingLog(*this, *log, error);
    });
}

// ---- enqueue

void ZVTChannelUnitDefault::enqueueItem(const std::shared_ptr<ZVTLog>& log, uint64_t flags) {
    // The empty handler makes every `if (outcome)` check below false, so no outcome is reported.
    enqueueItemWithOutcome(log, flags, {});
}

void ZVTChannelUnitDefault::enqueueItemWithOutcome(const std::shared_ptr<ZVTLog>& log,
                                                   uint64_t flags, OutcomeHandler outcome) {
    // The timestamp and device are filled before isValid runs and on the caller's thread, so the
    // stamp is the enqueue time, not the time the queue reaches the log.
    if (log) {
        if (!log->timestamp()) log->setTimestamp(ZVTUtility::currentDate());
        if (!log->device()) log->setDevice(ZVTDeviceTracker::sharedInstance().device());
    }
    // A null or invalid log is dropped before any delegate hears of it; its outcome is reported at
    // once on the caller's thread.
    if (!log || !log->isValid()) {
        ZVTLogWarning(kZVTLogTag, "Log is not valid.");
        if (outcome) outcome(ZVTEnqueueOutcome::Dropped);
        return;
    }
    // The same id follows the log through the prepare, will-store and completed-enqueue callbacks,
    // so delegates can pair them.
    const std::string internalId = ZVTUUID::random().UUIDString();
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelPrepareLog(*this, *log);
        d.channelDidPrepareLog(*this, log, internalId, flags);
    });
    // The handler is moved into the task; it hears here only when enqueueOnQueue returns a value,
    // and a nullopt (held log) leaves it to the store's `later` callback.
    onQueue([log, internalId, flags, outcome = std::move(outcome)](ZVTChannelUnitDefault& self) {
        const auto result = self.enqueueOnQueue(log, internalId, flags, outcome);
        if (result && outcome) outcome(*result);
    });
}

// Iterates over a snapshot of the table and stops at the first delegate that filters the log, so
// later delegates are not asked.
bool ZVTChannelUnitDefault::shouldFilter(ZVTLog& log) {
    for (const auto& delegate : delegates_.snapshot()) {
        if (delegate->channelUnitShouldFilterLog(*this, log)) return true;
    }
    return false;
}

void ZVTChannelUnitDefault::tellDidCompleteEnqueueing(const std::shared_ptr<ZVTLog>& log,
                                                      const std::string& internalId) {
    delegates_.enumerate(
        [&](ZVTChannelDelegate& d) { d.channelDidCompleteEnqueueingLog(*this, log, internalId); });
}

std::optional<ZVTEnqueueOutcome> ZVTChannelUnitDefault::enqueueOnQueue(
    const std::shared_ptr<ZVTLog>& log, const std::string& internalId, uint64_t flags,
    const OutcomeHandler& outcome) {
    // Used only in log lines; an untyped log shows as ''.
    const std::string type = log->type().value_or("");
    // Checks run in order: filter, ingestion readiness, discard mode, then store; every drop still
    // tells the delegates that enqueueing completed, but only discard mode also sends failure
    // notices.
    if (shouldFilter(*log)) {
        ZVTLogDebug(kZVTLogTag, "Log of type '", type, "' was filtered out by delegate(s)");
        tellDidCompleteEnqueueing(log, internalId);
        return ZVTEnqueueOutcome::Dropped;
    }
    if (!ingestion_ || !ingestion_->isReadyToSend()) {
        ZVTLogDebug(kZVTLogTag, "Log of type '", type,
                    "' was not filtered out by delegate(s) but ingestion is not ready to send it.");
        tellDidCompleteEnqueueing(log, internalId);
        return ZVTEnqueueOutcome::Dropped;
    }
    if (discardLogs_) {
        ZVTLogWarning(kZVTLogTag, "Channel ", groupId(),
                      " disabled in log discarding mode, discard this log.");
        notifyFailureBeforeSendingForItem(log, ZVTConnectionPausedWithDeletionError());
        tellDidCompleteEnqueueing(log, internalId);
        return ZVTEnqueueOutcome::Dropped;
    }
    ZVTLogDebug(kZVTLogTag, "Saving log, type: ", type, ", flags: ", flags, ".");
    if (!storage_) {
        tellDidCompleteEnqueueing(log, internalId);
        return ZVTEnqueueOutcome::NotSaved;
    }
    // A log the full disk has no room for yet is done with (for the delegates and the caller)
    // once the store takes it or gives it up.
    auto later = [weak = weak_from_this(), log, internalId, outcome](bool stored) {
        auto self = weak.lock();
        if (!self) return;
        self->tellDidCompleteEnqueueing(log, internalId);
        if (stored) {
            // A held log is counted only once stored, the same as the direct path below, so the
            // flush decision sees only logs that are on disk.
            ++self->itemsCount_;
            self->checkPendingLogs();
        }
        if (outcome) outcome(stored ? ZVTEnqueueOutcome::Stored : ZVTEnqueueOutcome::NotSaved);
    };
    delegates_.enumerate(
        [&](ZVTChannelDelegate& d) { d.channelWillStoreLog(*this, log, internalId); });
    // On Held, `later` reports the completion and outcome afterwards; on the other results they
    // are reported just below.
    const ZVTSaveResult saved = storage_->saveLogOrHold(log, groupId(), flags, later);
    if (saved == ZVTSaveResult::Held) {
        // Arms the shared retry timer unless it already runs.
        retryHeldLogs();
        return std::nullopt;
    }
    tellDidCompleteEnqueueing(log, internalId);
    if (saved == ZVTSaveResult::NotSaved) return ZVTEnqueueOutcome::NotSaved;
    ++itemsCount_;
    // Every stored log reaches a flush decision; e.g. with the default interval and batchSizeLimit
    // 50, the 50th stored log flushes at once.
    checkPendingLogs();
    return ZVTEnqueueOutcome::Stored;
}

void ZVTChannelUnitDefault::retryHeldLogs() {
    if (heldLogTimer_.isActive()) return;
    // A repeating timer on the logs queue serves every held log; it cancels itself once
    // storeHeldLogs returns 0.
    heldLogTimer_.start(kHeldLogRetryInterval, true, *queue_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->storage_->storeHeldLogs() == 0) self->heldLogTimer_.cancel();
    });
}

// ---- flush decision and timer

void ZVTChannelUnitDefault::checkPendingLogs() {
    if (!checkOnQueue("checkPendingLogs")) {
        onQueue([](ZVTChannelUnitDefault& self) { self.checkPendingLogs(); });
        return;
    }
    // A paused unit resumes here once every object left in its lane is gone.
    if (paused_ && dropGoneIdentifyingObjects()) {
        ZVTLogDebug(kZVTLogTag, "Resume channel ", groupId(), ".");
        paused_ = false;
    }
    const auto config = configuration();
    // Only a default-interval unit flushes early on a full batch: flushInterval 6, batchSizeLimit
    // 50 and 50 counted logs flush now, while with flushInterval 60 the same count waits for the
    // timer.
    if (!paused_ && config.flushInterval == kDefaultFlushInterval &&
        itemsCount_ >= config.batchSizeLimit) {
        flushQueue();
        return;
    }
    if (itemsCount_ == 0) return;
    // Resolved even while paused, so the start time of the oldest pending log is still recorded,
    // or an expired one cleared.
    const uint64_t interval = resolveFlushInterval();
    if (paused_) return;
    // A resolved 0 means a long interval has already run out, so the unit flushes without a timer.
    if (interval > 0) {
        startTimer(interval);
    } else {
        flushQueue();
    }
}

uint64_t ZVTChannelUnitDefault::resolveFlushInterval() {
    using namespace std::chrono;
    const uint64_t interval = configuration().flushInterval;
    // Intervals up to the default are neither persisted nor shortened.
    if (interval <= kDefaultFlushInterval) return interval;
    const std::string key = kZVTUserDefaultsPrefix + oldestPendingLogTimestampKey();
    const ZVTDate now = ZVTUtility::currentDate();
    // Dates are stored as floating seconds: back to whole milliseconds, as they were written.
    auto start = settings_.store().dateForKey(key);
    if (start) start = round<milliseconds>(*start);
    // A start time in the future fails this test and is overwritten with now below.
    if (start && now >= *start) {
        // With interval 60 and a stored start t: at t+20 s, elapsed is 20 and 40 is returned;
        // after t+60 s, the key is removed and 0 is returned.
        if (now > *start + seconds(interval)) {
            settings_.store().removeObjectForKey(key);
            return 0;
        }
        const auto elapsed = static_cast<uint64_t>(duration_cast<seconds>(now - *start).count());
        return interval - std::min(elapsed, interval);
    }
    // Reached with no stored start or one in the future: the countdown starts now at the full
    // interval.
    settings_.store().setDate(key, now);
    return interval;
}

void ZVTChannelUnitDefault::startTimer(uint64_t seconds) {
    if (!enabled_) return;
    // Each call replaces the pending timer, so at the default interval every new log restarts the
    // 6 s; a longer interval restarts only from its remaining time.
    resetTimer();
    // Fires once: the handler cancels its timer after the flush.
    timerSource_.start(std::chrono::seconds(seconds), false, *queue_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Flushes only when logs are counted, then clears the persisted start time so the next
        // pending log starts a new countdown.
        if (self->itemsCount_ != 0) self->flushQueue();
        self->resetTimer();
        self->settings_.removeObjectForKey(self->oldestPendingLogTimestampKey());
    });
}

void ZVTChannelUnitDefault::resetTimer() {
    timerSource_.cancel();
}

// ---- flush, send, answer

void ZVTChannelUnitDefault::flushQueue() {
    const auto config = configuration();
    // Returns before resetTimer, so an offline unit leaves any armed timer in place.
    if (!ingestion_ || !ingestion_->isEnabled()) {
        ZVTLogDebug(kZVTLogTag, "ZevOzozid SDK is offline, groupId:", config.groupId, ".");
        return;
    }
    if (!enabled_ || !ingestion_->isReadyToSend()) return;
    resetTimer();
    // Nothing is loaded while paused or while too many batches are out; a full batch's worth of
    // counted logs is turned into availableBatchFromStorage_ so that a later answer can flush it.
    if (paused_ || pendingBatchQueueFull_) {
        if (itemsCount_ >= config.batchSizeLimit) {
            availableBatchFromStorage_ = true;
            itemsCount_ = 0;
        }
        return;
    }
    // Logs stored after this point count from zero toward the next decision.
    itemsCount_ = 0;
    // Left empty (nullopt) when no target key is paused, so the store excludes nothing.
    std::optional<std::vector<std::string>> excluded;
    if (!pausedTargetKeys_.empty()) {
        excluded.emplace(pausedTargetKeys_.begin(), pausedTargetKeys_.end());
    }
    // The returned flag says whether more logs remain for another batch; the callback sends each
    // loaded batch and skips an empty load.
    availableBatchFromStorage_ = storage_->loadLogsWithGroupId(
        config.groupId, config.batchSizeLimit, excluded,
        [&](const std::vector<std::shared_ptr<ZVTLog>>& logs,
            const std::optional<std::string>& batchId) {
            if (logs.empty()) return;
            sendLogContainer(std::make_shared<ZVTLogContainer>(batchId.value_or(""), logs));
        });
    // Repeats batch after batch: with pendingBatchesLimit 3 and ten batches stored, three are
    // sent, then the full queue stops the loop with availableBatchFromStorage_ true, and each
    // freed slot resumes it.
    if (availableBatchFromStorage_ && !pendingBatchQueueFull_) flushQueue();
}

void ZVTChannelUnitDefault::sendLogContainer(const std::shared_ptr<ZVTLogContainer>& container) {
    const auto config = configuration();
    // The id is recorded before sending so answerBatch can match the answer; e.g. with limit 2,
    // the second batch out sets the full flag.
    pendingBatchIds_.push_back(container->batchId());
    if (pendingBatchIds_.size() >= config.pendingBatchesLimit) pendingBatchQueueFull_ = true;
    const auto& logs = container->logs();
    // The per-log pretty-printed dumps are built only when debug logging is on.
    if (ZVTLogger::currentLogLevel() <= ZVTLogLevelDebug) {
        for (size_t i = 0; i < logs.size(); ++i) {
            ZVTLogDebug(kZVTLogTag, "Sending ", i + 1, "/", logs.size(),
                        " log, group Id: ", config.groupId, ", batch Id: ", container->batchId(),
                        ", session Id: ", logs[i]->sid().value_or(""), ", payload:\n",
                        logs[i]->serializeLogWithPrettyPrinting(true).value_or(""));
        }
    }
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        for (const auto& log : logs) d.channelWillSendLog(*this, *log);
    });
    // The callback may run on any thread; it holds the queue strongly and the unit weakly, so it
    // can still post work after the unit is gone.
    ingestion_->sendAsync(
        container, [weak = weak_from_this(), queue = queue_, container](
                       const std::string&, const std::optional<platform::URLResponse>& response,
                       const std::string&, const std::optional<ZVTError>& error) {
            // An answer on the logs queue itself (a transport that answers at once) is taken up
            // after the work under way there; so is a failure (a cancellation may come on any
            // thread, the main one too), which deletes nothing.
            const bool succeeded =
                response && !error && ZVTHttpUtil::isSuccessStatusCode(response->status);
            // Waiting on the logs queue's own thread for a task queued behind it would block that
            // queue for good, so such answers and all failures are only posted.
            if (queue->isCurrent() || !succeeded) {
                queue->async([weak, container, response, error] {
                    if (auto self = weak.lock()) self->answerBatch(container, response, error, {});
                });
                return;
            }
            // The thread that brought a success waits until the batch's rows have left the store,
            // and a quit waits for the answers in hand: a run that ends right after an answer never
            // sends its logs again.
            AnswerInHand inHand;
            // Shared, because on a timeout the queued task outlives this callback and signals
            // later.
            auto deleted = std::make_shared<platform::Semaphore>();
            queue->async([weak, container, response, error, deleted] {
                auto self = weak.lock();
                // A gone unit still signals, so the answering thread does not wait the full
                // kAnswerDeletionWait.
                if (!self) {
                    deleted->signal();
                    return;
                }
                self->answerBatch(container, response, error, [deleted] { deleted->signal(); });
            });
            // On timeout the thread stops waiting; the queued task still deletes the batch when
            // the queue reaches it.
            if (!deleted->wait(kAnswerDeletionWait)) {
                ZVTLogWarning(
                    kZVTLogTag, "The logs queue took no answer for ",
                    std::chrono::duration_cast<std::chrono::seconds>(kAnswerDeletionWait).count(),
                    " s; the batch is deleted once it does.");
            }
        });
}

namespace {

// Process-wide count of successful answers whose threads are still waiting, shared by every unit.
struct AnswersInHand {
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;
};

AnswersInHand& answersInHand() {
    static auto* answers = new AnswersInHand;  // answering threads may outlive static destructors
    return *answers;
}

}  // namespace

ZVTChannelUnitDefault::AnswerInHand::AnswerInHand() {
    std::lock_guard lock(answersInHand().mutex);
    ++answersInHand().count;
}

ZVTChannelUnitDefault::AnswerInHand::~AnswerInHand() {
    bool none = false;
    {
        std::lock_guard lock(answersInHand().mutex);
        // Notifies outside the lock, and only when the last answer in hand leaves.
        none = --answersInHand().count == 0;
    }
    if (none) answersInHand().none.notify_all();
}

bool ZVTChannelUnitDefault::waitForAnswersInHand(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(answersInHand().mutex);
    // The predicate guards against spurious wakeups and returns true at once when nothing is in
    // hand.
    return answersInHand().none.wait_until(lock, deadline,
                                           [] { return answersInHand().count == 0; });
}

void ZVTChannelUnitDefault::answerBatch(const std::shared_ptr<ZVTLogContainer>& container,
                                        const std::optional<platform::URLResponse>& response,
                                        const std::optional<ZVTError>& error,
                                        const std::function<void()>& deleted) {
    const std::string& batchId = container->batchId();
    // An id not in pendingBatchIds_ is ignored, but the waiting thread is still released.
    if (std::find(pendingBatchIds_.begin(), pendingBatchIds_.end(), batchId) ==
        pendingBatchIds_.end()) {
        if (deleted) deleted();
        ZVTLogWarning(kZVTLogTag, "Batch Id ", batchId, " not expected, ignore.");
        return;
    }
    // A missing response counts as status 0, which the header lists among the recoverable
    // failures.
    const long status = response ? response->status : 0;
    const bool succeeded = ZVTHttpUtil::isSuccessStatusCode(status);
    const std::string group = groupId();
    if (succeeded) {
        // The rows go first: whatever hears of the answer, and whatever ends the run after it,
        // finds them gone.
        storage_->deleteLogsWithBatchId(batchId, group);
        if (deleted) deleted();
        ZVTLogDebug(kZVTLogTag, "Log(s) sent with success, batch Id:", batchId, ".");
        delegates_.enumerate([&](ZVTChannelDelegate& d) {
            for (const auto& log : container->logs()) d.channelDidSucceedSendingLog(*this, *log);
        });
    } else {
        if (deleted) deleted();
        ZVTLogError(kZVTLogTag, "Log(s) sent with failure, batch Id:", batchId,
                    ", status code:", status);
        // A failure without an error reaches the delegates as an empty error with code 0.
        const ZVTError failure = error.value_or(ZVTError{kZVTErrorDomain, 0, ""});
        delegates_.enumerate([&](ZVTChannelDelegate& d) {
            for (const auto& log : container->logs()) {
                d.channelDidFailSendingLog(*this, *log, failure);
            }
        });
        // Every failure keeps the batch stored. A refusal that a retry in this run cannot change
        // (400, 403, 404, 413...: a proxy, a captive portal, a size limit) stops the unit
        // sending until the next run, which sends everything again.
        if (!ZVTHttpUtil::isRecoverableError(status) &&
            !ZVTHttpUtil::isRedirectStatusCode(status)) {
            ZVTLogError(kZVTLogTag, "Status code ", status, " refused a batch of group ", group,
                        "; its logs stay stored for the next run, which sends them, and the "
                        "group sends nothing more in this one.");
            // Disables without deletion, so the unit keeps storing and the kept batch is sent
            // again in the next run.
            setEnabledSync(false, false);
        }
    }
    // Removes one occurrence of the answered id, freeing its slot.
    pendingBatchIds_.erase(std::find(pendingBatchIds_.begin(), pendingBatchIds_.end(), batchId));
    // The full flag clears once a slot frees up: with limit 3 and three batches out, one answer
    // leaves 2 < 3; after a failure nothing is flushed here, so the next enqueue's flush decision
    // picks the work up.
    if (pendingBatchQueueFull_ && pendingBatchIds_.size() < configuration().pendingBatchesLimit) {
        pendingBatchQueueFull_ = false;
        if (succeeded && availableBatchFromStorage_) {
            flushQueue();
        } else if (succeeded && itemsCount_ != 0) {
            // Logs stored while the batch was out found the queue full, and a flush timer that
            // fired meanwhile was spent on it: they get their flush decision now.
            checkPendingLogs();
        }
    }
}
