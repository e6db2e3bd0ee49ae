/*
 * Builds the channel group that owns the log store, the default ingestion and the serial logs
 * queue, makes channel units over them, and passes every unit callback on to the group's own
 * delegates. A new unit gets the group as its delegate at once, is paused with every live object
 * the group is paused with, gets a queued first flush check, and only then is listed and
 * announced. Group-wide enable, pause and resume act on the ingestion first, then on each unit
 * from a snapshot of the list. channelsMutex_ guards both the unit list and pausedObjects_, and no
 * unit or delegate is called while it is held. The group must be owned by a shared_ptr, which make
 * and makeWithIngestion provide, because adding a unit calls shared_from_this.
 */
#include "ZevOzozid/ZevOzozid/Internals/Channel/ZVTChannelGroupDefault.h"

#include "ZevOzozid/ZevOzozid/Internals/Channel/ZVTChannelUnitDefault.h"
#include "ZevOzozid/ZevOzozid/Internals/Storage/ZVTLogDBStorage.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTFileStore.h"

// A function-local static is built once, on the first call, and the language makes that
// thread-safe, so every group's queue gets this same label.
const std::string& ZVTChannelGroupDefault::queueLabel() {
    static const std::string label = ZVTUtility::kZVTSdkDirectoryName + ".ChannelGroupQueue";
    return label;
}

// The install id reaches the ingestion as its UUID string; the store and settings take
// makeWithIngestion's defaults, so the group gets a store it opens itself and the shared settings.
std::shared_ptr<ZVTChannelGroupDefault> ZVTChannelGroupDefault::make(
    std::shared_ptr<ZVTHttpClientProtocol> httpClient, const ZVTUUID& installId,
    const std::string& logUrl) {
    auto ingestion = std::make_shared<ZVTZevOzozidIngestion>(std::move(httpClient), logUrl,
                                                             installId.UUIDString());
    return makeWithIngestion(std::move(ingestion));
}

std::shared_ptr<ZVTChannelGroupDefault> ZVTChannelGroupDefault::makeWithIngestion(
    std::shared_ptr<ZVTZevOzozidIngestion> ingestion, std::shared_ptr<ZVTStorage> storage,
    ZVTZevOzozidUserDefaults& settings) {
    // own is set only when the caller gave no store, so only a store made here gets the queued
    // ensureInitialized; a caller's store is used as it is.
    std::shared_ptr<ZVTLogDBStorage> own;
    if (!storage) {
        // OpenLater keeps this constructor from doing the open; the open is the ensureInitialized
        // task queued below.
        own = std::make_shared<ZVTLogDBStorage>(ZVTLogDBStorage::OpenLater{});
        storage = own;
    }
    auto group = std::make_shared<ZVTChannelGroupDefault>(Passkey(), std::move(ingestion),
                                                          std::move(storage), settings);
    // The store's file is opened (and salvaged when damaged) on the logs queue, ahead of every
    // unit's work there, so that the program's start does not wait for it.
    if (own) group->queue_->async([own] { own->ensureInitialized(); });
    return group;
}

// Each group makes its own serial queue; every unit it makes later shares that queue, which is
// what orders unit work behind the store's initialization.
ZVTChannelGroupDefault::ZVTChannelGroupDefault(Passkey,
                                               std::shared_ptr<ZVTZevOzozidIngestion> ingestion,
                                               std::shared_ptr<ZVTStorage> storage,
                                               ZVTZevOzozidUserDefaults& settings)
    : ingestion_(std::move(ingestion)),
      storage_(std::move(storage)),
      settings_(settings),
      queue_(std::make_shared<platform::SerialQueue>(queueLabel())) {}

// Returns a copy taken under the lock, so callers iterate with no lock held; a unit added after
// the copy is not in it.
std::vector<std::shared_ptr<ZVTChannelUnitProtocol>> ZVTChannelGroupDefault::channels() const {
    std::lock_guard lock(channelsMutex_);
    return channels_;
}

std::shared_ptr<ZVTChannelUnitProtocol> ZVTChannelGroupDefault::addChannelUnitWithConfiguration(
    const ZVTChannelUnitConfiguration& configuration) {
    return addChannelUnitWithConfiguration(configuration, ingestion_);
}

std::shared_ptr<ZVTChannelUnitProtocol> ZVTChannelGroupDefault::addChannelUnitWithConfiguration(
    const ZVTChannelUnitConfiguration& configuration,
    const std::shared_ptr<ZVTIngestionProtocol>& ingestion) {
    // A null ingestion falls back to the group's own; if the group was made without one, the unit
    // gets none either.
    std::shared_ptr<ZVTIngestionProtocol> used = ingestion;
    if (!used) used = ingestion_;
    auto unit =
        ZVTChannelUnitDefault::make(std::move(used), storage_, configuration, queue_, settings_);
    // At once, not queued: a service enqueueing its first log right after getting the unit
    // (a start-up event, a log for a target) must already pass through the group's delegates.
    unit->addDelegateImmediately(shared_from_this());
    // A unit added while the group is paused starts paused, ahead of its first flush decision,
    // and stays so until the group is resumed with each object it was paused with.
    std::vector<ZVTIdentifyingObject> paused;
    {
        std::lock_guard lock(channelsMutex_);
        // Entries whose object is gone are pruned first so a dead pauser cannot pause the new
        // unit; the live ones are copied so the unit is paused with no lock held.
        std::erase_if(pausedObjects_, [](const auto& entry) { return entry.second.gone(); });
        for (const auto& [address, object] : pausedObjects_) paused.push_back(object);
    }
    // Example: the group is paused by objects A and B, so the unit joins with both in its lane and
    // resumes only after the group has resumed with A and with B.
    for (const auto& object : paused) unit->pauseWithIdentifyingObject(object);
    // The task holds the unit weakly, so it keeps nothing alive and does nothing if the unit is
    // gone before the queue reaches it.
    queue_->async([weak = std::weak_ptr<ZVTChannelUnitDefault>(unit)] {
        if (auto u = weak.lock()) u->checkPendingLogs();
    });
    {
        std::lock_guard lock(channelsMutex_);
        // The unit is listed only after it has the group as delegate and has been paused, so
        // channels() and channelUnitForGroupId never hand out a unit missing either step.
        channels_.push_back(unit);
    }
    // No lock is held here, so a delegate may add a further unit to this group from inside this
    // callback.
    delegates_.enumerate(
        [&](ZVTChannelDelegate& d) { d.channelGroupDidAddChannelUnit(*this, *unit); });
    return unit;
}

std::shared_ptr<ZVTChannelUnitProtocol> ZVTChannelGroupDefault::channelUnitForGroupId(
    const std::string& groupId) {
    // Scans a snapshot in creation order and returns the first match; group ids are not checked
    // for duplicates on add, and the result is nullptr when none matches.
    for (const auto& unit : channels()) {
        if (unit->configuration().groupId == groupId) return unit;
    }
    return nullptr;
}

void ZVTChannelGroupDefault::addDelegate(const std::shared_ptr<ZVTChannelDelegate>& delegate) {
    delegates_.add(delegate);
}

void ZVTChannelGroupDefault::removeDelegate(const std::shared_ptr<ZVTChannelDelegate>& delegate) {
    delegates_.remove(delegate);
}

// The ingestion changes at once on the caller's thread, while each unit's setEnabled is handed to
// its own queued work, so delegates may hear of the group's change before the units have applied
// it.
void ZVTChannelGroupDefault::setEnabled(bool isEnabled, bool deleteDataOnDisabled) {
    if (ingestion_) ingestion_->setEnabled(isEnabled, deleteDataOnDisabled);
    for (const auto& unit : channels()) unit->setEnabled(isEnabled, deleteDataOnDisabled);
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelDidSetEnabled(*this, isEnabled, deleteDataOnDisabled);
    });
}

void ZVTChannelGroupDefault::pauseWithIdentifyingObject(
    const ZVTIdentifyingObject& identifyingObject) {
    // The ingestion has one flag, not a lane per object, so the latest pause or resume call
    // decides its state; pausing never deletes data.
    if (ingestion_) ingestion_->setEnabled(false, false);
    {
        std::lock_guard lock(channelsMutex_);
        // Keyed by address: pausing twice with one object keeps a single entry, and a gone object
        // whose address was reused is replaced.
        pausedObjects_.insert_or_assign(identifyingObject.address(), identifyingObject);
    }
    for (const auto& unit : channels()) unit->pauseWithIdentifyingObject(identifyingObject);
}

void ZVTChannelGroupDefault::resumeWithIdentifyingObject(
    const ZVTIdentifyingObject& identifyingObject) {
    if (ingestion_) ingestion_->setEnabled(true, false);
    {
        std::lock_guard lock(channelsMutex_);
        // Removed before the units resume, so a unit added after this point is not paused with
        // this object.
        pausedObjects_.erase(identifyingObject.address());
    }
    for (const auto& unit : channels()) unit->resumeWithIdentifyingObject(identifyingObject);
}

std::string ZVTChannelGroupDefault::logUrl() const {
    // Without an ingestion this gives an empty string, and setLogUrl does nothing.
    return ingestion_ ? ingestion_->baseURL() : std::string();
}

void ZVTChannelGroupDefault::setLogUrl(const std::string& logUrl) {
    if (ingestion_) ingestion_->setBaseURL(logUrl);
}

std::optional<std::string> ZVTChannelGroupDefault::appSecret() const {
    return ingestion_ ? ingestion_->appSecret() : std::nullopt;
}

void ZVTChannelGroupDefault::setAppSecret(const std::optional<std::string>& appSecret) {
    if (ingestion_) ingestion_->setAppSecret(appSecret);
}

void ZVTChannelGroupDefault::setMaxStorageSize(int64_t sizeInBytes,
                                               std::function<void(bool)> completion) {
    // The store is captured by a shared_ptr copy, so it lives until the task runs behind any
    // earlier work on the logs queue; the completion is moved in and runs there too.
    queue_->async([storage = storage_, sizeInBytes, completion = std::move(completion)] {
        storage->setMaxStorageSize(sizeInBytes, completion);
    });
}

// ---- relays

void ZVTChannelGroupDefault::channelPrepareLog(ZVTChannelProtocol& channel, ZVTLog& log) {
    // The channel is passed through unchanged, so delegates see the unit that raised the callback,
    // not the group.
    delegates_.enumerate([&](ZVTChannelDelegate& d) { d.channelPrepareLog(channel, log); });
}

void ZVTChannelGroupDefault::channelDidPrepareLog(ZVTChannelProtocol& channel,
                                                  const std::shared_ptr<ZVTLog>& log,
                                                  const std::string& internalId, uint64_t flags) {
    delegates_.enumerate(
        [&](ZVTChannelDelegate& d) { d.channelDidPrepareLog(channel, log, internalId, flags); });
}

bool ZVTChannelGroupDefault::channelUnitShouldFilterLog(ZVTChannelUnitProtocol& unit, ZVTLog& log) {
    // Iterates a snapshot, so delegates may be added or removed during the loop; the first true
    // ends the loop.
    for (const auto& delegate : delegates_.snapshot()) {
        if (delegate->channelUnitShouldFilterLog(unit, log)) return true;
    }
    return false;
}

void ZVTChannelGroupDefault::channelWillStoreLog(ZVTChannelProtocol& channel,
                                                 const std::shared_ptr<ZVTLog>& log,
                                                 const std::string& internalId) {
    delegates_.enumerate(
        [&](ZVTChannelDelegate& d) { d.channelWillStoreLog(channel, log, internalId); });
}

void ZVTChannelGroupDefault::channelDidCompleteEnqueueingLog(ZVTChannelProtocol& channel,
                                                             const std::shared_ptr<ZVTLog>& log,
                                                             const std::string& internalId) {
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelDidCompleteEnqueueingLog(channel, log, internalId);
    });
}

void ZVTChannelGroupDefault::channelWillSendLog(ZVTChannelProtocol& channel, ZVTLog& log) {
    delegates_.enumerate([&](ZVTChannelDelegate& d) { d.channelWillSendLog(channel, log); });
}

void ZVTChannelGroupDefault::channelDidSucceedSendingLog(ZVTChannelProtocol& channel, ZVTLog& log) {
    delegates_.enumerate(
        [&](ZVTChannelDelegate& d) { d.channelDidSucceedSendingLog(channel, log); });
}

void ZVTChannelGroupDefault::channelDidFailSendingLog(ZVTChannelProtocol& channel, ZVTLog& log,
                                                      const ZVTError& error) {
    delegates_.enumerate(
        [&](ZVTChannelDelegate& d) { d.channelDidFailSendingLog(channel, log, error); });
}

void ZVTChannelGroupDefault::channelDidSetEnabled(ZVTChannelProtocol& channel, bool isEnabled,
                                                  bool deleteDataOnDisabled) {
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelDidSetEnabled(channel, isEnabled, deleteDataOnDisabled);
    });
}

void ZVTChannelGroupDefault::channelDidPauseWithIdentifyingObject(
    ZVTChannelProtocol& channel, const ZVTIdentifyingObject& identifyingObject) {
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelDidPauseWithIdentifyingObject(channel, identifyingObject);
    });
}

void ZVTChannelGroupDefault::channelDidResumeWithIdentifyingObject(
    ZVTChannelProtocol& channel, const ZVTIdentifyingObject& identifyingObject) {
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelDidResumeWithIdentifyingObject(channel, identifyingObject);
    });
}
