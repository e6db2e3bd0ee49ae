/*
 * Builds the shared entry and configures it with its channel pipeline. Every static start and
 * configure call reaches startWithSecret or configureWithAppSecret on the one instance. Under
 * mutex_, that step keeps the first app secret and token and makes the channel group and core unit
 * once through initializeChannelGroup. It then applies the stored enabled state before marking the
 * SDK configured. Services start only after a configure that succeeded. The instance lives in a
 * never-freed ZVTSingleton; its constructor migrates old settings keys and class names as it is
 * made, and the accessors hand out the pipeline objects and secrets under the same lock.
 */
#include "ZevOzozid/ZevOzozid/ZVTZevOzozid.h"

#include "ZevOzozid/ZevOzozid/Internals/Channel/ZVTChannelGroupDefault.h"
#include "ZevOzozid/ZevOzozid/Internals/Channel/ZVTChannelUnitDefault.h"
#include "ZevOzozid/ZevOzozid/Internals/Context/Device/ZVTDeviceTracker.h"
#include "ZevOzozid/ZevOzozid/Internals/Context/ZVTSessionContext.h"
#include "ZevOzozid/ZevOzozid/Internals/Context/ZVTUserIdContext.h"
#include "ZevOzozid/ZevOzozid/Internals/Sender/ZVTDependencyConfiguration.h"
#include "ZevOzozid/ZevOzozid/Internals/Sender/ZVTHttpClient.h"
#include "ZevOzozid/ZevOzozid/Internals/Sender/ZVTHttpIngestion.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTFolderLock.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTSingleton.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTZevOzozidUserDefaults.h"

const std::string ZVTZevOzozid::kDefaultLogUrl = "https://in.telemetry.gridlark.app";

namespace {

ZVTSingleton<ZVTZevOzozid>& singleton() {
    // Allocated once and never freed, so no exit-time destructor runs for it; resetSharedInstance
    // forgets the instance held inside, not this holder.
    static auto* s = new ZVTSingleton<ZVTZevOzozid>();
    return *s;
}

const char* fromWhom(bool fromApplication) {
    // Fills the middle of log lines: "configured successfully" for the application, "configured
    // from a library successfully" otherwise.
    return fromApplication ? "" : "from a library ";
}

}  // namespace

ZVTZevOzozid::ZVTZevOzozid() {
    // The provider is a lambda, so it reads the stored network permission through the shared
    // instance at request time, not during construction.
    ZVTHttpIngestion::setNetworkRequestsAllowedProvider(
        [] { return sharedInstance().isNetworkRequestsAllowedStoredValue(); });
    ZVTZevOzozidUserDefaults::shared().migrateKeys(keyMigrationTable(), groupId());
    ZVTUtility::addMigrationClasses({{"ZVDeviceHistoryInfo", "ZVTDeviceHistoryInfo"},
                                     {"ZVDevice", "ZVTDevice"},
                                     {"ZVStartServiceLog", "ZVTStartServiceLog"},
                                     {"ZVSessionHistoryInfo", "ZVTSessionHistoryInfo"},
                                     {"ZVUserIdHistoryInfo", "ZVTUserIdHistoryInfo"},
                                     {"ZVLogWithProperties", "ZVTLogWithProperties"},
                                     {"ZVLogContainer", "ZVTLogContainer"},
                                     {"ZVWrapperSdk", "ZVTWrapperSdk"},
                                     {"ZVAbstractLog", "ZVTAbstractLog"}});
}

const ZVTUserDefaultsMigrationTable& ZVTZevOzozid::keyMigrationTable() {
    // Built once on the heap and never freed. Each entry pairs a current key with the older name
    // it is moved from; the channel-start timer entry gives its older name as a
    // ZVTUserDefaultsPrefixKey instead of a plain string.
    static const auto* table = new ZVTUserDefaultsMigrationTable{
        {"ZVZevOzozidChannelStartTimer", ZVTUserDefaultsPrefixKey{"ZVChannelStartTimer"}},
        {"ZVZevOzozidPastDevices", std::string("pastDevicesKey")},
        {"ZVZevOzozidInstallId", std::string("ZVInstallId")},
        {"ZVZevOzozidZevOzozidIsEnabled", std::string("ZVZevOzozidIsEnabled")},
        {"ZVZevOzozidEncryptionKeyMetadata", std::string("ZVEncryptionKeyMetadata")},
        {"ZVZevOzozidSessionIdHistory", std::string("SessionIdHistory")},
        {"ZVZevOzozidUserIdHistory", std::string("UserIdHistory")}};
    return *table;
}

ZVTZevOzozid& ZVTZevOzozid::sharedInstance() {
    return singleton().shared();
}

void ZVTZevOzozid::resetSharedInstance() {
    singleton().reset();
}

const std::string& ZVTZevOzozid::logTag() {
    return kZVTLogTag;
}

const std::string& ZVTZevOzozid::groupId() {
    static const std::string id = "ZevOzozid";
    return id;
}

// --- Start and configure

void ZVTZevOzozid::start(const std::optional<std::string>& secret, const Services& services) {
    sharedInstance().startWithSecret(secret, services, true);
}

void ZVTZevOzozid::startWithServices(const Services& services) {
    sharedInstance().startWithSecret(std::nullopt, services, true);
}

void ZVTZevOzozid::startFromLibraryWithServices(const Services& services) {
    sharedInstance().startWithSecret(std::nullopt, services, false);
}

void ZVTZevOzozid::startService(const std::optional<ZVTServiceClass>& service) {
    // nullopt is ignored; otherwise the one service starts with the secret and token already
    // configured, as if from the application.
    if (!service) return;
    auto& sdk = sharedInstance();
    sdk.startServices({*service}, sdk.appSecret(), sdk.defaultTransmissionTargetToken(), true);
}

void ZVTZevOzozid::configureWithAppSecret(const std::optional<std::string>& secret) {
    // One combined secret string is split into its app secret and target token parts.
    sharedInstance().configureWithAppSecret(ZVTUtility::appSecretFrom(secret),
                                            ZVTUtility::transmissionTargetTokenFrom(secret), true);
}

void ZVTZevOzozid::configure() {
    sharedInstance().configureWithAppSecret(std::nullopt, std::nullopt, true);
}

bool ZVTZevOzozid::isConfigured() {
    // Asking never makes the SDK: that would write its settings in a run that never started it.
    const ZVTZevOzozid* sdk = singleton().existing();
    return sdk != nullptr && sdk->sdkConfigured_ && sdk->configuredFromApplication_;
}

void ZVTZevOzozid::startWithSecret(const std::optional<std::string>& secret,
                                   const Services& services, bool fromApplication) {
    const auto appSecret = ZVTUtility::appSecretFrom(secret);
    const auto token = ZVTUtility::transmissionTargetTokenFrom(secret);
    // A refused configure (a second start from the application) starts no services, and a null
    // service list only configures.
    if (configureWithAppSecret(appSecret, token, fromApplication) && services) {
        startServices(*services, appSecret, token, fromApplication);
    }
}

bool ZVTZevOzozid::configureWithAppSecret(const std::optional<std::string>& appSecret,
                                          const std::optional<std::string>& transmissionTargetToken,
                                          bool fromApplication) {
    std::lock_guard lock(mutex_);
    // Only a second configure from the application is refused; a library may configure before or
    // after, and each such call runs the steps below again.
    if (fromApplication && configuredFromApplication_) {
        ZVTLogAssert(logTag(), "Zev Ozozid SDK has already been configured.");
        ZVTLogAssert(logTag(), "Zev Ozozid SDK configuration ", fromWhom(fromApplication),
                     "failed.");
        return false;
    }
    // The first secret set is kept, and later calls cannot replace it; while none is set, each
    // configure takes the new value and clears the current session id.
    if (!appSecret_) {
        appSecret_ = appSecret;
        ZVTSessionContext::sharedInstance().setSessionId(std::nullopt);
    }
    if (!defaultTransmissionTargetToken_) defaultTransmissionTargetToken_ = transmissionTargetToken;
    // Touched so the shared user id context exists before the pipeline is built.
    ZVTUserIdContext::sharedInstance();
    initializeChannelGroup();
    // Applied before sdkConfigured_ is set; a stored disabled state clears the histories and
    // disables the new group at once.
    applyPipelineEnabledState(isEnabledStoredValue());
    sdkConfigured_ = true;
    // Stays true once any configure came from the application.
    configuredFromApplication_ = configuredFromApplication_ || fromApplication;
    // Lowered to warning only when the host set no level of its own and the environment check
    // answers 99.
    if (!ZVTLogger::isUserDefinedLogLevel() && ZVTUtility::currentAppEnvironment() == 99) {
        setLogLevel(ZVTLogLevelWarning);
    }
    ZVTLogInfo(logTag(), "Zev Ozozid SDK configured ", fromWhom(fromApplication), "successfully.");
    return true;
}

namespace {
// Pauses the channel group of a program that does not own the SDK folder.
const char kFolderOwnedElsewhere = 0;
}  // namespace

void ZVTZevOzozid::initializeChannelGroup() {
    // Each step is guarded, so repeated configures reuse the delegate, group and unit, and only
    // the app secret is pushed to the group every time; installIdInstance re-enters the recursive
    // mutex below.
    std::lock_guard lock(mutex_);
    if (!csCollectorChannelDelegate_) {
        csCollectorChannelDelegate_ =
            makeCSCollectorChannelDelegate(appSecret_ ? std::nullopt : logUrl_);
    }
    if (!channelGroup_) {
        // An HTTP client injected through ZVTDependencyConfiguration takes precedence over a new
        // ZVTHttpClient.
        std::shared_ptr<ZVTHttpClientProtocol> client = ZVTDependencyConfiguration::httpClient();
        if (!client) client = std::make_shared<ZVTHttpClient>();
        channelGroup_ = ZVTChannelGroupDefault::make(client, installIdInstance(),
                                                     logUrl_.value_or(kDefaultLogUrl));
        if (csCollectorChannelDelegate_) channelGroup_->addDelegate(csCollectorChannelDelegate_);
        // Another program owns the SDK folder: store, and leave the sending to it.
        if (!ZVTFolderLock::holdsSdkFolder()) {
            channelGroup_->pauseWithIdentifyingObject(&kFolderOwnedElsewhere);
        }
        // A cap requested before configure is applied to the new group together with its handler.
        if (requestedMaxStorageSizeInBytes_) {
            channelGroup_->setMaxStorageSize(*requestedMaxStorageSizeInBytes_,
                                             maxStorageSizeCompletionHandler_);
        }
    }
    channelGroup_->setAppSecret(appSecret_);
    if (!channelUnit_) {
        channelUnit_ = channelGroup_->addChannelUnitWithConfiguration(
            ZVTChannelUnitConfiguration::defaultConfiguration(groupId()));
    }
}

// --- Accessors

bool ZVTZevOzozid::waitForLogsQueue(std::chrono::milliseconds limit) {
    // Not configured, a group that is not ZVTChannelGroupDefault, or a group with no logs queue
    // all count as done.
    if (!isConfigured()) return true;
    const auto group =
        std::dynamic_pointer_cast<ZVTChannelGroupDefault>(sharedInstance().channelGroup());
    if (!group || !group->logsDispatchQueue()) return true;
    // The deadline is taken before draining, so the answer wait only gets the time the drain left.
    // A drain that runs out of time returns false without waiting for answers.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Answers that came in are taken up on the logs queue: the deletions of answered batches are
    // waited for as the stores are.
    return group->logsDispatchQueue()->drainFor(limit) &&
           ZVTChannelUnitDefault::waitForAnswersInHand(deadline);
}

std::shared_ptr<ZVTChannelGroupProtocol> ZVTZevOzozid::channelGroup() const {
    std::lock_guard lock(mutex_);
    return channelGroup_;
}

std::shared_ptr<ZVTChannelUnitProtocol> ZVTZevOzozid::channelUnit() const {
    std::lock_guard lock(mutex_);
    return channelUnit_;
}

std::optional<std::string> ZVTZevOzozid::appSecret() const {
    std::lock_guard lock(mutex_);
    return appSecret_;
}

std::optional<std::string> ZVTZevOzozid::defaultTransmissionTargetToken() const {
    std::lock_guard lock(mutex_);
    return defaultTransmissionTargetToken_;
}

bool ZVTZevOzozid::canBeUsed() const {
    // Reads the atomic flag without locking; every false answer writes an error line.
    if (sdkConfigured_) return true;
    ZVTLogError(logTag(),
                "Zev Ozozid SDK hasn't been configured. You need to call [ZVTZevOzozid "
                "start:YOUR_APP_SECRET withServices:LIST_OF_SERVICES] first.");
    return false;
}
