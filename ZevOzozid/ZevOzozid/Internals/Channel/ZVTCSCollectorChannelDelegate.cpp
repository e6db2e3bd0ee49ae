/*
 * Pairs each ordinary channel unit with a companion unit, whose group id has "/one" appended, that
 * sends common-schema logs through one shared ingestion. Adding a unit creates its companion and
 * records it by group id. Prepare, enable, pause and resume events on an ordinary unit are then
 * forwarded to that companion through companionOf. A prepared log is either handed on as is or
 * converted first, and the filter keeps common-schema logs only in companions, which also reject
 * bad names. mutex_ guards both the companion map and the per-iKey epoch and sequence table.
 */
#include "ZevOzozid/ZevOzozid/Internals/Channel/ZVTCSCollectorChannelDelegate.h"

#include "ZevOzozid/ZevOzozid/Internals/Model/CommonSchema/ZVTCommonSchemaLog.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"

#include <regex>

// Used when the constructor gets no base URL; setLogUrl can replace it later.
const std::string ZVTCSCollectorChannelDelegate::kDefaultBaseUrl =
    "https://collector.zevozozid.gridlark.dev";
// Marks companion groups: group "analytics" gets the companion "analytics/one".
const std::string ZVTCSCollectorChannelDelegate::kCSCollectorGroupSuffix = "/one";
// One alphanumeric character, then 3 to 99 underscores, alphanumerics or single dots, where a dot
// may not be followed by another dot or end the name. So "a.b.c" passes and "ab." fails.
const std::string ZVTCSCollectorChannelDelegate::kLogNamePattern =
    "^[a-zA-Z0-9]((\\.(?!(\\.|$)))|[_a-zA-Z0-9]){3,99}$";

namespace {
const char* const kValidationFailed = "Log validation failed.";
// 1 leading character plus at most 99 more, the most the pattern accepts.
constexpr size_t kMaxLogNameLength = 100;
}  // namespace

// One ingestion is shared by every companion this delegate creates.
ZVTCSCollectorChannelDelegate::ZVTCSCollectorChannelDelegate(
    std::shared_ptr<ZVTHttpClientProtocol> httpClient, const ZVTUUID& installId,
    const std::optional<std::string>& baseUrl)
    : installId_(installId),
      ingestion_(std::make_shared<ZVTCSCollectorIngestion>(std::move(httpClient),
                                                           baseUrl.value_or(kDefaultBaseUrl))) {}

// Because the ingestion is shared, this changes the URL for all companions at once.
void ZVTCSCollectorChannelDelegate::setLogUrl(const std::string& logUrl) {
    ingestion_->setBaseURL(logUrl);
}

// Locked because channelGroupDidAddChannelUnit writes the map.
std::shared_ptr<ZVTChannelUnitProtocol> ZVTCSCollectorChannelDelegate::companionForGroupId(
    const std::string& groupId) const {
    std::lock_guard lock(mutex_);
    auto it = csCollectorChannels_.find(groupId);
    return it == csCollectorChannels_.end() ? nullptr : it->second;
}

// A plain suffix test: "x/one" and "/one" are true, "one" is false.
bool ZVTCSCollectorChannelDelegate::isCSCollectorGroup(const std::string& groupId) {
    return groupId.size() >= kCSCollectorGroupSuffix.size() &&
           groupId.compare(groupId.size() - kCSCollectorGroupSuffix.size(),
                           kCSCollectorGroupSuffix.size(), kCSCollectorGroupSuffix) == 0;
}

// A common-schema log is sent as is, never converted. Any other log goes to the companion only
// when it carries at least one target token.
bool ZVTCSCollectorChannelDelegate::shouldSendLogToCSCollector(const ZVTLog& log) {
    // Every log converts (the base log carries the conversion).
    if (dynamic_cast<const ZVTCommonSchemaLog*>(&log)) return false;
    auto tokens = log.transmissionTargetTokens();
    return tokens && !tokens->empty();
}

bool ZVTCSCollectorChannelDelegate::validateLog(const ZVTCommonSchemaLog& log) {
    return validateLogName(log.name());
}

bool ZVTCSCollectorChannelDelegate::validateLogName(const std::optional<std::string>& name) {
    if (!name || name->empty()) {
        ZVTLogError(kZVTLogTag, kValidationFailed, " Name must not be nil or empty.");
        return false;
    }
    // Longer names never match; they are not handed to the expression engine, which recurses
    // per character.
    static const std::regex expression(kLogNamePattern);
    // The length test runs first, so the regex never sees a name over 100 characters.
    if (name->size() > kMaxLogNameLength || !std::regex_search(*name, expression)) {
        ZVTLogError(kZVTLogTag, kValidationFailed, " Name must match '", kLogNamePattern,
                    "' but was '", *name, "'");
        return false;
    }
    return true;
}

void ZVTCSCollectorChannelDelegate::channelGroupDidAddChannelUnit(ZVTChannelGroupProtocol& group,
                                                                  ZVTChannelUnitProtocol& unit) {
    const auto configuration = unit.configuration();
    // A unit whose group already ends in the suffix gets no companion of its own. Adding the same
    // group id again replaces the map entry.
    if (isCSCollectorGroup(configuration.groupId)) return;
    auto companion = group.addChannelUnitWithConfiguration(
        ZVTChannelUnitConfiguration::defaultConfiguration(
            configuration.groupId + kCSCollectorGroupSuffix, configuration.flushInterval),
        ingestion_);
    // The lock covers only the map store, not the call into the group.
    std::lock_guard lock(mutex_);
    csCollectorChannels_[configuration.groupId] = std::move(companion);
}

std::shared_ptr<ZVTChannelUnitProtocol> ZVTCSCollectorChannelDelegate::companionOf(
    ZVTChannelProtocol& channel) const {
    // A channel that is not a unit, such as the group itself, has no companion.
    auto* unit = dynamic_cast<ZVTChannelUnitProtocol*>(&channel);
    if (!unit) return nullptr;
    const std::string groupId = unit->configuration().groupId;
    if (isCSCollectorGroup(groupId)) return nullptr;
    return companionForGroupId(groupId);
}

void ZVTCSCollectorChannelDelegate::stamp(ZVTCommonSchemaLog& log) {
    // A log without an instrumentation key (a token without a target key) gets no numbering.
    if (!log.iKey()) return;
    if (!log.ext()) log.setExt(std::make_shared<ZVTCSExtensions>());
    if (!log.ext()->sdkExt()) log.ext()->setSdkExt(std::make_shared<ZVTSDKExtension>());
    std::string epoch;
    uint64_t seq = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = epochsAndSeqsByIKey_.find(*log.iKey());
        // The first log for an iKey gets a fresh random epoch. Seq is incremented before use, so
        // the first stamped value is 1.
        if (it == epochsAndSeqsByIKey_.end()) {
            it = epochsAndSeqsByIKey_
                     .emplace(*log.iKey(), ZVTCSEpochAndSeq(ZVTUUID::random().UUIDString()))
                     .first;
        }
        // Epoch and seq are copied out under the lock and written to the log after it is released.
        epoch = it->second.epoch;
        seq = ++it->second.seq;
    }
    const auto& sdk = log.ext()->sdkExt();
    sdk->setEpoch(epoch);
    sdk->setSeq(static_cast<int64_t>(seq));
    sdk->setInstallId(installId_);
}

void ZVTCSCollectorChannelDelegate::channelPrepareLog(ZVTChannelProtocol& channel, ZVTLog& log) {
    auto* csLog = dynamic_cast<ZVTCommonSchemaLog*>(&log);
    if (!csLog) return;
    // Numbered once, in the unit that sends it: a common-schema log prepared in an ordinary unit
    // is passed on to the companion and numbered there.
    auto* unit = dynamic_cast<ZVTChannelUnitProtocol*>(&channel);
    // Only a companion numbers the log, so it is numbered once. A channel that is not a unit also
    // stamps.
    if (unit && !isCSCollectorGroup(unit->configuration().groupId)) return;
    stamp(*csLog);
}

void ZVTCSCollectorChannelDelegate::channelDidPrepareLog(ZVTChannelProtocol& channel,
                                                         const std::shared_ptr<ZVTLog>& log,
                                                         const std::string& /*internalId*/,
                                                         uint64_t flags) {
    if (!log) return;
    auto companion = companionOf(channel);
    if (!companion) return;
    // A common-schema log goes to the companion unchanged and is numbered when the companion
    // prepares it.
    if (dynamic_cast<ZVTCommonSchemaLog*>(log.get())) {
        companion->enqueueItem(log, flags);
        return;
    }
    if (!shouldSendLogToCSCollector(*log)) return;
    // One log may yield several common-schema logs. A null result enqueues nothing.
    auto converted = log->toCommonSchemaLogsWithFlags(flags);
    if (!converted) return;
    for (const auto& csLog : *converted) companion->enqueueItem(csLog, flags);
}

// True means drop. An ordinary unit drops common-schema logs and any log that has target tokens,
// because those reach the collector through the companion. A companion drops logs whose names fail
// validation.
bool ZVTCSCollectorChannelDelegate::channelUnitShouldFilterLog(ZVTChannelUnitProtocol& unit,
                                                               ZVTLog& log) {
    if (const auto* csLog = dynamic_cast<const ZVTCommonSchemaLog*>(&log)) {
        if (!isCSCollectorGroup(unit.configuration().groupId)) return true;
        return !validateLog(*csLog);
    }
    auto tokens = log.transmissionTargetTokens();
    return tokens && !tokens->empty();
}

void ZVTCSCollectorChannelDelegate::channelDidSetEnabled(ZVTChannelProtocol& channel,
                                                         bool isEnabled,
                                                         bool deleteDataOnDisabled) {
    // A group disabled with data deletion has no companion, so this clears the numbering and later
    // logs start new epochs.
    if (auto companion = companionOf(channel)) {
        companion->setEnabled(isEnabled, deleteDataOnDisabled);
    } else if (dynamic_cast<ZVTChannelGroupProtocol*>(&channel) && !isEnabled &&
               deleteDataOnDisabled) {
        std::lock_guard lock(mutex_);
        epochsAndSeqsByIKey_.clear();
    }
}

void ZVTCSCollectorChannelDelegate::channelDidPauseWithIdentifyingObject(
    ZVTChannelProtocol& channel, const ZVTIdentifyingObject& identifyingObject) {
    // Pause and resume reach only the companion; the ordinary unit handles its own state
    // elsewhere.
    if (auto companion = companionOf(channel)) {
        companion->pauseWithIdentifyingObject(identifyingObject);
    }
}

void ZVTCSCollectorChannelDelegate::channelDidResumeWithIdentifyingObject(
    ZVTChannelProtocol& channel, const ZVTIdentifyingObject& identifyingObject) {
    if (auto companion = companionOf(channel)) {
        companion->resumeWithIdentifyingObject(identifyingObject);
    }
}
