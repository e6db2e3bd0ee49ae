/*
 * Test doubles for the SDK's channel layer that keep what is enqueued instead of sending it. A
 * FakeChannelGroup creates FakeChannelUnits, registers each under its group id with a "/one" twin,
 * and gives each unit a raw pointer back to itself. On enqueueItem a unit lets the group's and its
 * own live delegates prepare the log, forwards common-schema copies of logs with target tokens to
 * its twin, asks the delegates whether to filter, and keeps what remains in items. Delegates are
 * held weakly, so a delegate its owner has released is no longer called.
 */
#pragma once

#include "ZevOzozid/ZevOzozid/Internals/Channel/ZVTChannelProtocols.h"
#include "ZevOzozid/ZevOzozid/Internals/Model/CommonSchema/ZVTCommonSchemaLog.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace zvz_test {

class FakeChannelGroup;

// A channel unit that asks its own and its group's delegates to prepare each log, as the real
// unit does on the enqueuing thread, runs the filter at once and keeps what passes.
class FakeChannelUnit : public ZVTChannelUnitProtocol {
  public:
    struct Item {
        std::shared_ptr<ZVTLog> log;
        uint64_t flags;
    };

    // With the default id and a null group the unit stands alone, and enqueueItem never forwards
    // common-schema copies.
    explicit FakeChannelUnit(std::string groupId = "Zerevuziz", FakeChannelGroup* group = nullptr)
        : group_(group) {
        configuration_.groupId = std::move(groupId);
    }

    void addDelegate(const std::shared_ptr<ZVTChannelDelegate>& d) override {
        std::lock_guard lock(mutex_);
        delegates_.push_back(d);
    }
    void removeDelegate(const std::shared_ptr<ZVTChannelDelegate>& d) override {
        std::lock_guard lock(mutex_);
        std::erase_if(delegates_, [&](const auto& w) { return w.lock() == d; });
    }
    void pauseWithIdentifyingObject(const ZVTIdentifyingObject& o) override {
        // The set is keyed by the object's address, so pausing twice needs only one resume.
        // Pausing does not stop enqueueItem from keeping items.
        paused.insert(o.address());
    }
    void resumeWithIdentifyingObject(const ZVTIdentifyingObject& o) override {
        paused.erase(o.address());
    }
    // Disabling stops enqueueItem from keeping new logs. Items already kept are dropped only when
    // deleteData is also set.
    void setEnabled(bool isEnabled, bool deleteData) override {
        enabled = isEnabled;
        if (!isEnabled && deleteData) items.clear();
    }
    void enqueueItem(const std::shared_ptr<ZVTLog>& log, uint64_t flags) override;
    void pauseSendingLogsWithToken(const std::string& t) override { pausedTokens.insert(t); }
    void resumeSendingLogsWithToken(const std::string& t) override { pausedTokens.erase(t); }
    ZVTChannelUnitConfiguration configuration() const override { return configuration_; }
    void setConfiguration(const ZVTChannelUnitConfiguration& c) override { configuration_ = c; }

    std::vector<std::shared_ptr<ZVTChannelDelegate>> live();

    std::vector<Item> items;
    std::set<const void*> paused;
    std::set<std::string> pausedTokens;
    bool enabled = true;
    // Counts the logs that some delegate filtered out. Logs dropped because the unit is disabled
    // are not counted here.
    int filtered = 0;

  private:
    // The unit does not own the group. The group that created the unit must outlive it, because
    // live() and the twin lookup go through this pointer.
    FakeChannelGroup* group_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<ZVTChannelDelegate>> delegates_;
    ZVTChannelUnitConfiguration configuration_;
};

// A channel group of fake units. Like the common-schema collector delegate, it gives each unit a
// "/one" twin and enqueues there the common-schema copies of logs that carry target tokens.
class FakeChannelGroup : public ZVTChannelGroupProtocol {
  public:
    void addDelegate(const std::shared_ptr<ZVTChannelDelegate>& d) override {
        std::lock_guard lock(mutex_);
        delegates_.push_back(d);
    }
    void removeDelegate(const std::shared_ptr<ZVTChannelDelegate>& d) override {
        std::lock_guard lock(mutex_);
        std::erase_if(delegates_, [&](const auto& w) { return w.lock() == d; });
    }
    void pauseWithIdentifyingObject(const ZVTIdentifyingObject&) override {}
    void resumeWithIdentifyingObject(const ZVTIdentifyingObject&) override {}
    void setEnabled(bool, bool) override {}
    std::shared_ptr<ZVTChannelUnitProtocol> addChannelUnitWithConfiguration(
        const ZVTChannelUnitConfiguration& configuration) override {
        auto unit = std::make_shared<FakeChannelUnit>(configuration.groupId, this);
        unit->setConfiguration(configuration);
        // A later call with the same id replaces the stored unit, and for a plain id its twin as
        // well, so their items are lost. For example, "Zerevuziz" registers "Zerevuziz" and
        // "Zerevuziz/one", while an id that already ends in "/one" gets no twin.
        units[configuration.groupId] = unit;
        if (!configuration.groupId.ends_with("/one")) {
            auto twin = ZVTChannelUnitConfiguration::defaultConfiguration(
                configuration.groupId + "/one", configuration.flushInterval);
            units[twin.groupId] = std::make_shared<FakeChannelUnit>(twin.groupId, this);
            units[twin.groupId]->setConfiguration(twin);
        }
        return unit;
    }
    std::shared_ptr<ZVTChannelUnitProtocol> addChannelUnitWithConfiguration(
        const ZVTChannelUnitConfiguration& configuration,
        const std::shared_ptr<ZVTIngestionProtocol>&) override {
        return addChannelUnitWithConfiguration(configuration);
    }
    // Reports success at once, on the caller's thread, whatever size is asked for.
    void setMaxStorageSize(int64_t, std::function<void(bool)> completion) override {
        if (completion) completion(true);
    }
    std::shared_ptr<ZVTChannelUnitProtocol> channelUnitForGroupId(const std::string& id) override {
        auto it = units.find(id);
        return it == units.end() ? nullptr : it->second;
    }
    std::string logUrl() const override { return "http://127.0.0.1:1"; }
    void setLogUrl(const std::string&) override {}
    std::optional<std::string> appSecret() const override { return std::nullopt; }
    void setAppSecret(const std::optional<std::string>&) override {}

    std::vector<std::shared_ptr<ZVTChannelDelegate>> live() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<ZVTChannelDelegate>> out;
        for (auto& w : delegates_) {
            if (auto d = w.lock()) out.push_back(d);
        }
        return out;
    }
    // Throws std::out_of_range for an id that was never added.
    FakeChannelUnit& unit(const std::string& id) { return *units.at(id); }

    std::map<std::string, std::shared_ptr<FakeChannelUnit>> units;

  private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<ZVTChannelDelegate>> delegates_;
};

inline std::vector<std::shared_ptr<ZVTChannelDelegate>> FakeChannelUnit::live() {
    std::vector<std::shared_ptr<ZVTChannelDelegate>> out;
    // The group's list is copied before the unit's mutex is taken, so the two locks are never held
    // at the same time. Group delegates come first, so they prepare and filter before the unit's
    // own delegates.
    if (group_) out = group_->live();
    std::lock_guard lock(mutex_);
    for (auto& w : delegates_) {
        if (auto d = w.lock()) out.push_back(d);
    }
    return out;
}

inline void FakeChannelUnit::enqueueItem(const std::shared_ptr<ZVTLog>& log, uint64_t flags) {
    auto delegates = live();
    for (auto& d : delegates) d->channelPrepareLog(*this, *log);
    const auto tokens = log->transmissionTargetTokens();
    // Copies reach the twin before the filter runs, so the common-schema copies of a log that is
    // later filtered are still kept. The "/one" check stops the twin from forwarding again.
    if (group_ && tokens && !tokens->empty() && !configuration_.groupId.ends_with("/one")) {
        if (auto copies = log->toCommonSchemaLogsWithFlags(flags)) {
            auto& twin = group_->unit(configuration_.groupId + "/one");
            for (auto& copy : *copies) twin.enqueueItem(copy, flags);
        }
    }
    // The first delegate that asks to filter ends the call, so the delegates after it are never
    // asked.
    for (auto& d : delegates) {
        if (d->channelUnitShouldFilterLog(*this, *log)) {
            ++filtered;
            return;
        }
    }
    if (enabled) items.push_back({log, flags});
}

}  // namespace zvz_test
