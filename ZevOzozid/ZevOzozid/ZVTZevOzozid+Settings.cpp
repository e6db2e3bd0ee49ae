/*
 * Implements the entry's SDK-wide switches (enabled state, network permission, log URL, storage
 * cap, user id and install id) and passes a few calls through to the device tracker, the logger
 * and the environment. Each static setter forwards to an ...Instance method on the shared
 * instance. That method takes the recursive mutex_ and may re-enter it through
 * applyPipelineEnabledState or installIdInstance. Enabled state, network permission and install id
 * persist in ZVTZevOzozidUserDefaults, so their getters read the store, not a field. Log URL and
 * storage cap are kept in fields that initializeChannelGroup applies to a group made later.
 * Enabling needs the SDK configured (canBeUsed); network permission is stored either way and
 * reaches the group only once it exists.
 */
#include "platform/Folders.h"

#include "ZevOzozid/ZevOzozid/Internals/Context/Device/ZVTDeviceTracker.h"
#include "ZevOzozid/ZevOzozid/Internals/Context/ZVTSessionContext.h"
#include "ZevOzozid/ZevOzozid/Internals/Context/ZVTUserIdContext.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTZevOzozidUserDefaults.h"
#include "ZevOzozid/ZevOzozid/ZVTZevOzozid.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {
// The enabled and network values read as true when absent; the install id is stored as UUID text.
const std::string kInstallIdKey = "InstallId";
const std::string kEnabledKey = "ZevOzozidIsEnabled";
const std::string kNetworkRequestsAllowedKey = "NetworkRequestsAllowed";
}  // namespace

// --- Enabled state

void ZVTZevOzozid::setEnabled(bool isEnabled) {
    sharedInstance().setEnabledInstance(isEnabled);
}

bool ZVTZevOzozid::isEnabled() {
    auto& sdk = sharedInstance();
    std::lock_guard lock(sdk.mutex_);
    return sdk.canBeUsed() && sdk.isEnabledStoredValue();
}

bool ZVTZevOzozid::isEnabledStoredValue() const {
    return ZVTZevOzozidUserDefaults::shared().boolForKey(kEnabledKey).value_or(true);
}

void ZVTZevOzozid::setEnabledInstance(bool isEnabled) {
    std::lock_guard lock(mutex_);
    // Before configure nothing is stored and no service is told; canBeUsed writes the error line.
    if (!canBeUsed()) return;
    // Raised for the whole update, so services reached through classSetEnabled can read it through
    // isEnabledStateUpdating while this runs.
    enabledStateUpdating_ = true;
    // Only a change is stored and pushed to the pipeline, so calling setEnabled(true) twice clears
    // nothing and resends no log; every service is still told on each call below.
    if (isEnabled != isEnabledStoredValue()) {
        ZVTZevOzozidUserDefaults::shared().setObject(platform::UserDefaults::Value(isEnabled),
                                                     kEnabledKey);
        applyPipelineEnabledState(isEnabled);
    }
    for (auto* service : services_) service->classSetEnabled(isEnabled);
    enabledStateUpdating_ = false;
    ZVTLogInfo(logTag(), "Zev Ozozid SDK ", isEnabled ? "enabled" : "disabled", ".");
}

// Disabling wipes the device, session and user id histories, then turns the group off; enabling
// turns it on and sends any held startService log. Callers hold mutex_ already, and the lock below
// only re-enters it because the mutex is recursive.
void ZVTZevOzozid::applyPipelineEnabledState(bool isEnabled) {
    if (!isEnabled) {
        ZVTDeviceTracker::sharedInstance().clearDevices();
        ZVTSessionContext::sharedInstance().clearSessionHistoryAndKeepCurrentSession(false);
        ZVTUserIdContext::sharedInstance().clearUserIdHistory();
    }
    std::lock_guard lock(mutex_);
    if (channelGroup_) channelGroup_->setEnabled(isEnabled, true);
    // Moving the waiting names out and resetting the optional first means a second enable sends
    // nothing.
    if (isEnabled && startedServiceNames_) {
        auto names = std::move(*startedServiceNames_);
        startedServiceNames_.reset();
        sendStartServiceLog(names);
    }
}

// --- Network requests

void ZVTZevOzozid::setNetworkRequestsAllowed(bool isAllowed) {
    sharedInstance().setNetworkRequestsAllowedInstance(isAllowed);
}

bool ZVTZevOzozid::isNetworkRequestsAllowed() {
    auto& sdk = sharedInstance();
    std::lock_guard lock(sdk.mutex_);
    return sdk.isNetworkRequestsAllowedStoredValue();
}

bool ZVTZevOzozid::isNetworkRequestsAllowedStoredValue() const {
    return ZVTZevOzozidUserDefaults::shared().boolForKey(kNetworkRequestsAllowedKey).value_or(true);
}

void ZVTZevOzozid::setNetworkRequestsAllowedInstance(bool isAllowed) {
    std::lock_guard lock(mutex_);
    ZVTLogInfo(logTag(), "Zev Ozozid SDK network requests are ",
               isAllowed ? "allowed" : "forbidden", ".");
    // Stored before the configured check, so a call made before start still takes effect: the
    // ingestion provider set in the constructor reads this stored value.
    ZVTZevOzozidUserDefaults::shared().setObject(platform::UserDefaults::Value(isAllowed),
                                                 kNetworkRequestsAllowedKey);
    if (!canBeUsed() || !channelGroup_) return;
    if (isAllowed) {
        // The group itself is the pause key, distinct from the key initializeChannelGroup uses for
        // a folder owned elsewhere.
        channelGroup_->resumeWithIdentifyingObject(channelGroup_.get());
    } else {
        channelGroup_->pauseWithIdentifyingObject(channelGroup_.get());
    }
}

// --- Log URL

void ZVTZevOzozid::setLogUrl(const std::string& logUrl) {
    sharedInstance().setLogUrlInstance(logUrl);
}

std::optional<std::string> ZVTZevOzozid::logUrl() {
    auto& sdk = sharedInstance();
    std::lock_guard lock(sdk.mutex_);
    return sdk.logUrl_;
}

void ZVTZevOzozid::setLogUrlInstance(const std::string& logUrl) {
    std::lock_guard lock(mutex_);
    // Kept even with no group yet: initializeChannelGroup later uses logUrl_ for the group and,
    // when there is no app secret, for the collector delegate.
    logUrl_ = logUrl;
    if (!channelGroup_) return;
    // With an app secret the URL goes to the group's endpoint; without one (token-only start) it
    // goes to the common-schema collector.
    if (appSecret_) {
        ZVTLogInfo(logTag(), "The log url of Zev Ozozid endpoint was changed to ", logUrl);
        channelGroup_->setLogUrl(logUrl);
    } else {
        ZVTLogInfo(logTag(), "The log url of CS Collector endpoint was changed to ", logUrl);
        setCSCollectorLogUrl(logUrl);
    }
}

// --- Storage size

void ZVTZevOzozid::setMaxStorageSize(int64_t sizeInBytes,
                                     std::function<void(bool)> completionHandler) {
    sharedInstance().setMaxStorageSizeInstance(sizeInBytes, std::move(completionHandler));
}

void ZVTZevOzozid::setMaxStorageSizeInstance(int64_t sizeInBytes,
                                             std::function<void(bool)> handler) {
    // Example: 20000 bytes is below 24 * 1024 = 24576, so the handler gets false. This early
    // refusal leaves setMaxStorageSizeHasBeenCalled_ unset, so a later valid call is still taken.
    if (sizeInBytes < kMinimumStorageSizeInBytes) {
        if (handler) handler(false);
        ZVTLogWarning(logTag(), "Cannot set storage size to ", sizeInBytes,
                      " bytes, minimum value is ", kMinimumStorageSizeInBytes, " bytes");
        return;
    }
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        // The first call that passes the size check uses up the one chance, even when it is
        // refused for coming after the application configured.
        if (setMaxStorageSizeHasBeenCalled_) {
            ZVTLogWarning(logTag(),
                          "setMaxStorageSize:completionHandler: may only be called once per app "
                          "launch");
            refused = true;
        } else {
            setMaxStorageSizeHasBeenCalled_ = true;
            // Only configuration from the application blocks this; an earlier configure from a
            // library does not.
            if (configuredFromApplication_) {
                ZVTLogWarning(logTag(),
                              "Unable to set storage size after the application has configured "
                              "Zev Ozozid");
                refused = true;
            } else {
                // Kept with the handler so initializeChannelGroup can apply both to a group made
                // later; a group that already exists gets them now.
                requestedMaxStorageSizeInBytes_ = sizeInBytes;
                maxStorageSizeCompletionHandler_ = handler;
                if (channelGroup_) channelGroup_->setMaxStorageSize(sizeInBytes, handler);
            }
        }
    }
    // Refusals answer after the lock is released, so the host's handler does not run under mutex_.
    if (refused && handler) handler(false);
}

// --- User id, device facts, identity

void ZVTZevOzozid::setUserId(const std::optional<std::string>& userId) {
    sharedInstance().setUserIdInstance(userId);
}

std::optional<std::string> ZVTZevOzozid::userId() {
    return ZVTUserIdContext::sharedInstance().userId();
}

void ZVTZevOzozid::setUserIdInstance(const std::optional<std::string>& userId) {
    // Takes no lock: the flag is atomic and the secret and token come through the locked getters.
    if (!configuredFromApplication_) {
        ZVTLogError(logTag(),
                    "ZevOzozid must be configured from application, libraries cannot call "
                    "setUserId.");
        return;
    }
    const auto secret = appSecret();
    const auto token = defaultTransmissionTargetToken();
    // At least one of app secret or target token must be set.
    if (!secret && !token) {
        ZVTLogError(logTag(),
                    "ZevOzozid must be configured with a secret from application to call "
                    "setUserId.");
        return;
    }
    // A null user id skips validation and clears through the context. A non-null id must pass the
    // check of each configured target, and a failed check returns without a log here.
    if (userId) {
        if (secret && !ZVTUserIdContext::isUserIdValidForZevOzozid(userId)) return;
        if (token && !ZVTUserIdContext::isUserIdValidForCSCollector(userId)) return;
    }
    ZVTUserIdContext::sharedInstance().setUserId(userId);
}

void ZVTZevOzozid::setCountryCode(const std::optional<std::string>& countryCode) {
    ZVTDeviceTracker::sharedInstance().setCountryCode(countryCode);
}

std::optional<std::string> ZVTZevOzozid::countryCode() {
    return ZVTDeviceTracker::sharedInstance().countryCode();
}

void ZVTZevOzozid::setWrapperSdk(std::shared_ptr<ZVTWrapperSdk> wrapperSdk) {
    ZVTDeviceTracker::sharedInstance().setWrapperSdk(std::move(wrapperSdk));
}

std::shared_ptr<ZVTWrapperSdk> ZVTZevOzozid::wrapperSdk() {
    return ZVTDeviceTracker::sharedInstance().wrapperSdk();
}

ZVTUUID ZVTZevOzozid::installId() {
    return sharedInstance().installIdInstance();
}

ZVTUUID ZVTZevOzozid::installIdInstance() {
    std::lock_guard lock(mutex_);
    // The first answer is cached in installId_. Stored text that is missing or does not parse
    // makes a new random id, which replaces the stored value.
    if (installId_) return *installId_;
    auto& settings = ZVTZevOzozidUserDefaults::shared();
    if (auto text = settings.stringForKey(kInstallIdKey)) installId_ = ZVTUUID::fromString(*text);
    if (!installId_) {
        installId_ = ZVTUUID::random();
        settings.setObject(platform::UserDefaults::Value(installId_->UUIDString()), kInstallIdKey);
        // Written ahead before it is used: logs leave with this id, and a run killed before the
        // store's delayed write would start the next one as another install.
        settings.writeAhead(kInstallIdKey);
    }
    return *installId_;
}

// --- Logging, version, environment

unsigned ZVTZevOzozid::logLevel() {
    return ZVTLogger::currentLogLevel();
}

void ZVTZevOzozid::setLogLevel(unsigned logLevel) {
    ZVTLogger::setCurrentLogLevel(logLevel);
    // The forwarder's trace buffer is flushed on every level change, after the new level is set.
    flushDelegateForwarderTraceBuffer();
}

ZVTLogHandler ZVTZevOzozid::logHandler() {
    return ZVTLogger::logHandler();
}

void ZVTZevOzozid::setLogHandler(ZVTLogHandler handler) {
    ZVTLogger::setLogHandler(std::move(handler));
}

bool ZVTZevOzozid::isAppDelegateForwarderEnabled() {
    return appDelegateForwarderEnabled();
}

std::string ZVTZevOzozid::sdkVersion() {
    return ZVTUtility::sdkVersion();
}

bool ZVTZevOzozid::isRunningInZevOzozidTestCloud() {
    const char* value = std::getenv("DURIDID_AD_UZU_DIVEVA");
    // Only the exact text "1" counts: unset, empty, "true" or "01" all give false.
    return value && std::string(value) == "1";
}

std::optional<bool> ZVTZevOzozid::tracedFromStatus(const std::string& statusText) {
    std::istringstream lines(statusText);
    std::string line;
    const std::string key = "TracerPid:";
    while (std::getline(lines, line)) {
        // Only the first line beginning with "TracerPid:" is read, and strtol skips the tab after
        // the colon. Example: "TracerPid:\t0" gives false, "TracerPid:\t4321" gives true, and
        // "TracerPid:\tx" gives nullopt because no digit was read.
        if (line.compare(0, key.size(), key) != 0) continue;
        const char* digits = line.c_str() + key.size();
        char* end = nullptr;
        const long pid = std::strtol(digits, &end, 10);
        if (end == digits) return std::nullopt;
        return pid != 0;
    }
    return std::nullopt;
}

bool ZVTZevOzozid::isDebuggerAttached() {
    // A function-local static, so the file is read once even when first calls race. A failed read
    // or parse is cached as false for the process and reported on stderr directly, not through
    // ZVTLogger.
    static const bool attached = [] {
        const auto status = platform::folders::readFile("/proc/self/status");
        const auto traced = status ? tracedFromStatus(*status) : std::nullopt;
        if (!traced) {
            std::fprintf(stderr,
                         "[ZVTZeroduv] ERROR: Checking for a running debugger via "
                         "/proc/self/status failed.\n");
            return false;
        }
        return *traced;
    }();
    return attached;
}
