// Turning a channel unit on and off, its pause lane, paused target keys and log deletion.
#include "ZevOzozid/ZevOzozid/Internals/Channel/ZVTChannelUnitDefault.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"

#include <sstream>

namespace {

// Formats the pointer the way a stream prints addresses, for log messages only; the object is
// never dereferenced.
std::string describe(const void* object) {
    std::ostringstream out;
    out << object;
    return out.str();
}

}  // namespace

void ZVTChannelUnitDefault::setEnabled(bool isEnabled, bool deleteDataOnDisabled) {
    onQueue([isEnabled, deleteDataOnDisabled](ZVTChannelUnitDefault& self) {
        self.setEnabledSync(isEnabled, deleteDataOnDisabled);
    });
}

// Disabling pauses the unit with its own address as the identifying object, so it shares the pause
// lane with outside pausers: enabling removes only that entry, and the unit stays paused while any
// other live object remains.
void ZVTChannelUnitDefault::setEnabledSync(bool isEnabled, bool deleteDataOnDisabled) {
    if (isEnabled != enabled_) {
        enabled_ = isEnabled;
        if (isEnabled) {
            resumeWithIdentifyingObjectSync(this);
        } else {
            pauseWithIdentifyingObjectSync(this);
        }
    }
    // This runs on every disabled call that asks for deletion, not only on the change:
    // setEnabled(false,false) and then setEnabled(false,true) still deletes. The counters and the
    // stored oldest-log timestamp are cleared so nothing still counts the deleted logs.
    if (!enabled_ && deleteDataOnDisabled) {
        ZVTLogDebug(kZVTLogTag, "Delete all logs for group Id ", groupId());
        deleteAllLogsWithErrorSync(ZVTConnectionPausedWithDeletionError());
        itemsCount_ = 0;
        availableBatchFromStorage_ = false;
        pendingBatchQueueFull_ = false;
        settings_.removeObjectForKey(oldestPendingLogTimestampKey());
        discardLogs_ = true;
    } else {
        // Any other call clears discarding, including a second disable without deletion.
        discardLogs_ = false;
    }
    // Delegates get the requested values on every call, even when the enabled state did not
    // change.
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelDidSetEnabled(*this, isEnabled, deleteDataOnDisabled);
    });
}

void ZVTChannelUnitDefault::pauseWithIdentifyingObject(
    const ZVTIdentifyingObject& identifyingObject) {
    onQueue([identifyingObject](ZVTChannelUnitDefault& self) {
        self.pauseWithIdentifyingObjectSync(identifyingObject);
    });
}

void ZVTChannelUnitDefault::resumeWithIdentifyingObject(
    const ZVTIdentifyingObject& identifyingObject) {
    onQueue([identifyingObject](ZVTChannelUnitDefault& self) {
        self.resumeWithIdentifyingObjectSync(identifyingObject);
    });
}

void ZVTChannelUnitDefault::pauseWithIdentifyingObjectSync(
    const ZVTIdentifyingObject& identifyingObject) {
    // When checkOnQueue fails, nothing is changed here; the work goes through the queued entry
    // point instead.
    if (!checkOnQueue("pauseWithIdentifyingObjectSync")) {
        pauseWithIdentifyingObject(identifyingObject);
        return;
    }
    // Replaces a gone object whose address a new one has taken.
    pausedObjects_.insert_or_assign(identifyingObject.address(), identifyingObject);
    ZVTLogVerbose(kZVTLogTag, "Identifying object ", describe(identifyingObject.address()),
                  " added to pause lane for channel ", groupId(), ".");
    // Only the first object in the lane flips paused_ and resets the timer; later objects just
    // join the lane.
    if (!paused_) {
        ZVTLogDebug(kZVTLogTag, "Pause channel ", groupId(), ".");
        paused_ = true;
        resetTimer();
    }
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelDidPauseWithIdentifyingObject(*this, identifyingObject);
    });
}

void ZVTChannelUnitDefault::resumeWithIdentifyingObjectSync(
    const ZVTIdentifyingObject& identifyingObject) {
    if (!checkOnQueue("resumeWithIdentifyingObjectSync")) {
        resumeWithIdentifyingObject(identifyingObject);
        return;
    }
    pausedObjects_.erase(identifyingObject.address());
    ZVTLogVerbose(kZVTLogTag, "Identifying object ", describe(identifyingObject.address()),
                  " removed from pause lane for channel ", groupId(), ".");
    // Resumes only when the lane is empty after gone objects are pruned. Example: lane {A}, A
    // destroyed, resume with B, so A is dropped, the lane is empty and the unit resumes.
    if (dropGoneIdentifyingObjects()) {
        ZVTLogDebug(kZVTLogTag, "Resume channel ", groupId(), ".");
        paused_ = false;
        checkPendingLogs();
    }
    delegates_.enumerate([&](ZVTChannelDelegate& d) {
        d.channelDidResumeWithIdentifyingObject(*this, identifyingObject);
    });
}

// Erases entries whose object is gone and logs each one; returns true when the lane is then empty.
bool ZVTChannelUnitDefault::dropGoneIdentifyingObjects() {
    std::erase_if(pausedObjects_, [&](const auto& entry) {
        if (!entry.second.gone()) return false;
        ZVTLogVerbose(kZVTLogTag, "Identifying object ", describe(entry.first),
                      " is gone; removed from pause lane for channel ", groupId(), ".");
        return true;
    });
    return pausedObjects_.empty();
}

// Reports live addresses only and prunes nothing, since it is const.
std::set<const void*> ZVTChannelUnitDefault::pausedIdentifyingObjects() const {
    std::set<const void*> live;
    for (const auto& [address, object] : pausedObjects_) {
        if (!object.gone()) live.insert(address);
    }
    return live;
}

void ZVTChannelUnitDefault::pauseSendingLogsWithToken(const std::string& token) {
    // A token that yields no target key is ignored and nothing is queued.
    auto targetKey = ZVTUtility::targetKeyFromTargetToken(token);
    if (!targetKey) return;
    onQueue([key = *targetKey](ZVTChannelUnitDefault& self) { self.pauseTargetKeySync(key); });
}

void ZVTChannelUnitDefault::resumeSendingLogsWithToken(const std::string& token) {
    auto targetKey = ZVTUtility::targetKeyFromTargetToken(token);
    if (!targetKey) return;
    onQueue([key = *targetKey](ZVTChannelUnitDefault& self) { self.resumeTargetKeySync(key); });
}

void ZVTChannelUnitDefault::pauseTargetKeySync(const std::string& targetKey) {
    ZVTLogDebug(kZVTLogTag, "Pause channel for target key ", targetKey, ".");
    // Pausing only records the key; the item count is left alone until the key is resumed.
    pausedTargetKeys_.insert(targetKey);
}

void ZVTChannelUnitDefault::resumeTargetKeySync(const std::string& targetKey) {
    ZVTLogDebug(kZVTLogTag, "Resume channel for target key ", targetKey, ".");
    pausedTargetKeys_.erase(targetKey);
    // The item count is recomputed before checkPendingLogs, so the flush decision uses the count
    // taken after the key has left the paused set.
    itemsCount_ = countOnQueue();
    checkPendingLogs();
}

void ZVTChannelUnitDefault::deleteAllLogsWithError(const ZVTError& error) {
    onQueue([error](ZVTChannelUnitDefault& self) { self.deleteAllLogsWithErrorSync(error); });
}

void ZVTChannelUnitDefault::deleteAllLogsWithErrorSync(const ZVTError& error) {
    if (!checkOnQueue("deleteAllLogsWithErrorSync")) {
        deleteAllLogsWithError(error);
        return;
    }
    const std::string group = groupId();
    // Logs of batches still pending are deleted by batch id and are not reported; only the logs
    // that deleteLogsWithGroupId returns afterwards are reported to delegates as failed with the
    // given error.
    for (const auto& batchId : pendingBatchIds_) storage_->deleteLogsWithBatchId(batchId, group);
    pendingBatchIds_.clear();
    for (const auto& log : storage_->deleteLogsWithGroupId(group)) {
        notifyFailureBeforeSendingForItem(log, error);
    }
}
