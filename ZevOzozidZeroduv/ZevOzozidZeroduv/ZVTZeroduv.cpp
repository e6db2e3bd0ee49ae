/*
 * Runs the crash service's lifecycle: a process-wide instance made on first use, enable and
 * disable, and a one-time setup of the crash reporter. Enable arms capture on the calling thread.
 * It installs a memory-pressure source and an unhide observer that hold the service only weakly,
 * then queues the folder work tagged with the current folder epoch. Disable raises that epoch
 * under the service lock and then the folder lock, so queued folder work that has not begun
 * returns after releasing the delayed-processing semaphore. Starting with a channel group, and
 * updating the configuration, both first process a log buffer that a crash left behind.
 */
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/ZVTZeroduv.h"

#include "ZevOzozidZeroduv/ZevOzozidZeroduv/CXXException/ZVTZeroduvCXXExceptionWrapperException.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/CrashTime/ZVTZeroduvBufferSlots.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTWrapperExceptionManager.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTWrapperZeroduvHelper.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTZeroduvArchivableClasses.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTZeroduvUtil.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/ZVTApplicationForwarder.h"

#include "ZevOzozid/ZevOzozid/Internals/Context/Device/ZVTDeviceTracker.h"
#include "ZevOzozid/ZevOzozid/Internals/Context/ZVTSessionContext.h"
#include "ZevOzozid/ZevOzozid/Internals/Context/ZVTUserIdContext.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTFolderLock.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTZevOzozidUserDefaults.h"
#include "ZevOzozid/ZevOzozid/ZVTApplicationInfo.h"
#include "ZevOzozid/ZevOzozid/ZVTApplicationNotifications.h"
#include "ZevOzozid/ZevOzozid/ZVTZevOzozid.h"

#include "ZVCrashReporter/Source/ZVCrashThreadStacks.h"

#include <cerrno>

namespace {

const std::string kTag = ZVTZeroduv::kLogTag;
const std::string kMemoryWarningKey = "AppDidReceiveMemoryWarning";

std::mutex gSharedMutex;
std::shared_ptr<ZVTZeroduv> gShared;

// Installed as the reporter's crash callback in
// configureCrashReporterWithUncaughtExceptionHandlerEnabled; it ignores its arguments and only
// calls the log-buffer flush.
void crashReporterSignalCallback(siginfo_t*, ucontext_t*, void*) {
    zvtFlushLogBufferToFiles();
}

// The C++ terminate path: hand the exception to the crash reporter's uncaught-exception slot,
// which writes the report from the throw site's frames.
void uncaughtCXXExceptionHandler(const ZVTZeroduvCXXExceptionInfo* info) {
    const ZVCrashUncaughtExceptionHandler handler = ZVCrashReporter::uncaughtExceptionHandler();
    ZVTZeroduvCXXExceptionWrapperException exception(info);
    if (handler) handler(exception.record());
    // Reached with or without a registered handler, so this function never returns to the
    // terminate path.
    std::abort();
}

}  // namespace

ZVCrashReporter ZVTZeroduv::crashReporterForApplication(ZVCrashReporterConfig config) {
    // As the main bundle gives them: the identifier, the build as the version, the short version
    // as the marketing version.
    const ZVTApplicationInfo app = ZVTApplicationInfo::currentOrFallback();
    std::string identifier = app.identifier;
    // A bundle without an identifier falls back to the process's short invocation name (the glibc
    // global).
    if (identifier.empty()) identifier = program_invocation_short_name;
    std::optional<std::string> marketing;
    // An empty version leaves the marketing version unset rather than passing an empty string.
    if (!app.version.empty()) marketing = app.version;
    return ZVCrashReporter(identifier, app.build, marketing, std::move(config));
}

std::function<bool()>& ZVTZeroduv::debuggerProbe() {
    // Built once on first use; because a reference is returned, a test can assign a replacement
    // that every later enable and configure call then consults.
    static std::function<bool()> probe = [] { return ZVTZevOzozid::isDebuggerAttached(); };
    return probe;
}

ZVTZeroduv::ZVTZeroduv() : appStartTime_(ZVTUtility::currentDate()) {
    // Done before the archivable classes are registered and the log buffer is set up, so both run
    // against the migrated keys.
    ZVTZevOzozidUserDefaults::shared().migrateKeys(
        {{"ZVZevOzozidZeroduvIsEnabled", std::string("kZVZeroduvIsEnabledKey")},
         {"ZVZevOzozidAppDidReceiveMemoryWarning", std::string("ZVAppDidReceiveMemoryWarning")},
         {"ZVZevOzozidZeroduvUserConfirmation", std::string("ZVUserConfirmation")}},
        "Zeroduv");
    zvtRegisterZeroduvArchivableClasses();
    setupLogBuffer();
}

ZVTZeroduv::~ZVTZeroduv() {
    // The pressure callback holds only a weak pointer, so cancelling here just stops further
    // deliveries.
    if (memoryPressureSource_) memoryPressureSource_->cancel();
}

std::shared_ptr<ZVTZeroduv> ZVTZeroduv::sharedPointer() {
    std::lock_guard lock(gSharedMutex);
    // Creation happens under gSharedMutex, so concurrent first calls all receive the same
    // instance.
    if (!gShared) gShared = std::make_shared<ZVTZeroduv>();
    return gShared;
}

ZVTZeroduv& ZVTZeroduv::sharedInstance() {
    return *sharedPointer();
}

void ZVTZeroduv::resetSharedInstance() {
    std::lock_guard lock(gSharedMutex);
    // References handed out earlier stay valid: the forgotten instance lives on.
    static std::vector<std::shared_ptr<ZVTZeroduv>> forgotten;
    // Each reset moves the current instance into a list that is never emptied, so it lives until
    // exit; a reset with no instance made only re-arms processing.
    if (gShared) forgotten.push_back(std::move(gShared));
    delayedProcessingRan() = false;
}

void ZVTZeroduv::startWithChannelGroup(const std::shared_ptr<ZVTChannelGroupProtocol>& group,
                                       const std::optional<std::string>& appSecret,
                                       const std::optional<std::string>& token,
                                       bool fromApplication) {
    ZVTServiceAbstract::startWithChannelGroup(group, appSecret, token, fromApplication);
    // shared_from_this requires this object to be owned by a shared_ptr, as the shared instance
    // is; otherwise it throws std::bad_weak_ptr.
    if (group) group->addDelegate(shared_from_this());
    processLogBufferAfterCrash();
    processMemoryWarningInLastSession();
    ZVTLogVerbose(kTag, "Started crash service.");
}

void ZVTZeroduv::updateConfigurationWithAppSecret(const std::optional<std::string>& appSecret,
                                                  const std::optional<std::string>& token) {
    processLogBufferAfterCrash();
    ZVTServiceAbstract::updateConfigurationWithAppSecret(appSecret, token);
}

void ZVTZeroduv::applyEnabledState(bool enabled) {
    // The base class applies the state first; enable and disable then act on it.
    ZVTServiceAbstract::applyEnabledState(enabled);
    if (enabled) {
        enable();
    } else {
        disable();
    }
}

void ZVTZeroduv::enable() {
    auto setup = ZVTWrapperZeroduvHelper::crashHandlerSetupDelegate();
    // With no setup delegate, or one that gives no answer, the uncaught handler is enabled: a
    // delegate answering false yields uncaught == false.
    const bool uncaught =
        setup ? setup->shouldEnableUncaughtExceptionHandler().value_or(true) : true;
    if (setup) setup->willSetUpCrashHandlers();
    configureCrashReporterWithUncaughtExceptionHandlerEnabled(uncaught);
    if (setup) setup->didSetUpCrashHandlers();
    {
        // The weak pointer keeps the source and observer from holding the service alive; a
        // callback after destruction does nothing.
        std::weak_ptr<ZVTZeroduv> weak = weak_from_this();
        auto source = ZVTMemoryPressureSource::make([weak] {
            if (auto self = weak.lock()) self->didReceiveMemoryWarning();
        });
        auto observer = platform::NotificationCenter::defaultCenter().addObserver(
            kZVTApplicationWillUnhideNotification, nullptr, [weak](const platform::Notification&) {
                if (auto self = weak.lock()) self->applicationWillEnterForeground();
            });
        std::lock_guard lock(serviceMutex());
        // Built outside the lock, then swapped in under it; a repeated enable cancels the earlier
        // source so only one stays active.
        if (memoryPressureSource_) memoryPressureSource_->cancel();
        memoryPressureSource_ = std::move(source);
        unhideObserver_ = std::move(observer);
    }
    // Read before queueing: a disable that runs before the task starts raises folderEpoch_, and
    // the task then drops its work.
    const uint64_t epoch = folderEpoch_.load();
    folderQueue_.async([this, epoch] { readPendingCrashesAtEnable(epoch); });
    if (debuggerProbe()()) {
        ZVTLogInfo(kTag,
                   "Zeroduv service has been enabled but the service cannot detect crashes "
                   "due to running the application with a debugger attached.");
    } else {
        ZVTLogInfo(kTag, "Zeroduv service has been enabled.");
    }
}

void ZVTZeroduv::readPendingCrashesAtEnable(uint64_t epoch) {
    // Runs before any lock is taken, so a test can crash the process before the folders are
    // touched.
    if (const auto& hook = processingStepHook()) hook("start");
    std::vector<std::filesystem::path> files;
    {
        std::lock_guard folder(folderMutex_);
        if (epoch != folderEpoch_.load()) {
            // Disabled since: the folders are gone and nothing waits to be processed.
            delayedProcessingSemaphore_.signal();
            return;
        }
        if (!ZVTFolderLock::holdsSdkFolder()) {
            // Its reports, and this program's should it crash, wait in their slots for the
            // owner's next start or a later run.
            ZVTLogInfo(kTag, "Another program owns the SDK folder; crash reports are left to it.");
            delayedProcessingSemaphore_.signal();
            return;
        }
        // A service already disabled by the time this runs purges the reporter's pending reports
        // before the pending check below.
        if (!isEnabled() && zvCrashReporter_) zvCrashReporter_->purgeAllPendingCrashReports();
        if (zvCrashReporter_ && zvCrashReporter_->hasPendingCrashReport()) {
            didCrashInLastSession_ = true;
            ZVTLogDebug(kTag, "The application crashed in the last session.");
            handleLatestCrashReport();
        }
        files = persistedCrashReports();
    }
    {
        std::lock_guard lock(serviceMutex());
        if (epoch != folderEpoch_.load()) {
            delayedProcessingSemaphore_.signal();
            return;
        }
        crashFiles_ = files;
    }
    // With files, delayed processing is left to release the semaphore; with none it is released
    // here and the context history is cleared at once.
    if (!files.empty()) {
        startDelayedCrashProcessing();
    } else {
        delayedProcessingSemaphore_.signal();
        clearContextHistoryAndKeepCurrentSession();
    }
}

void ZVTZeroduv::disable() {
    {
        // The source and observer go first under the service lock, so no memory warning or unhide
        // callback runs during the cleanup below.
        std::lock_guard lock(serviceMutex());
        if (memoryPressureSource_) {
            memoryPressureSource_->cancel();
            memoryPressureSource_.reset();
        }
        unhideObserver_.reset();
    }
    ZVTLogDebug(kTag, "Cleaning up all crash files.");
    ZVTWrapperExceptionManager::deleteAllWrapperExceptions();
    {
        // Folder work of an earlier enable that has not begun is dropped; one under way ends
        // first. The service lock comes first, as everywhere.
        std::lock_guard lock(serviceMutex());
        std::lock_guard folder(folderMutex_);
        // Raised before anything is deleted: a folder task waiting on folderMutex_ finds the new
        // epoch once it gets the lock and touches nothing.
        ++folderEpoch_;
        deleteAllFromZeroduvDirectory();
        emptyLogBufferFiles();
        removeAnalyzerFile();
        if (zvCrashReporter_) zvCrashReporter_->purgeAllPendingCrashReports();
    }
    clearUnprocessedReports();
    clearContextHistoryAndKeepCurrentSession();
    ZVTZevOzozidUserDefaults::shared().removeObjectForKey(kMemoryWarningKey);
    ZVTLogInfo(kTag, "Zeroduv service has been disabled.");
}

void ZVTZeroduv::configureCrashReporterWithUncaughtExceptionHandlerEnabled(bool uncaught) {
    std::lock_guard lock(serviceMutex());
    // The reporter is made once per instance; an enable after a disable reuses it, so that call's
    // uncaught flag and any later Mach-handler or base-path change have no effect.
    if (zvCrashReporter_) {
        ZVTLogDebug(kTag, "Already configured ZVCrashReporter.");
        return;
    }
    if (uncaught) {
        ZVTLogDebug(kTag, "EnableUncaughtExceptionHandler is set to YES");
    } else {
        ZVTLogDebug(kTag,
                    "EnableUncaughtExceptionHandler is set to NO: a wrapper runtime handles "
                    "uncaught exceptions.");
    }
    ZVCrashReporterConfig config;
    config.signalHandlerType = 0;
    if (enableMachExceptionHandler_) {
        config.signalHandlerType = 1;
        ZVTLogVerbose(kTag, "Enabled Mach exception handler.");
    }
    config.symbolicationStrategy = 0;
    config.shouldRegisterUncaughtExceptionHandler = uncaught;
    config.basePath = crashReporterBasePath_;
    zvCrashReporter_ = std::make_unique<ZVCrashReporter>(crashReporterForApplication(config));
    ZVTWrapperExceptionManager::setCrashReporter(zvCrashReporter_.get());
    // With a debugger attached the reporter exists but gets no callbacks and is not enabled;
    // exceptionHandler_, the C++ handler and forwarding are all left unset.
    if (debuggerProbe()()) {
        ZVTLogWarning(kTag,
                      "Detecting crashes is NOT enabled due to running the app with a "
                      "debugger attached.");
        return;
    }
    // Taken before enabling so that a handler newly installed by enableCrashReporter shows up as a
    // difference.
    const ZVCrashUncaughtExceptionHandler h0 = ZVCrashReporter::uncaughtExceptionHandler();
    ZVCrashReporterCallbacks callbacks;
    callbacks.handler = crashReporterSignalCallback;
    zvCrashReporter_->setCrashCallbacks(callbacks);
    ZVCrashReporterError error;
    if (!zvCrashReporter_->enableCrashReporter(&error)) {
        ZVTLogError(kTag, "Could not enable crash reporter: ", error.localizedDescription);
    } else {
        // The threads already running take their signal stacks as they next run; their answers
        // are awaited off the starting thread.
        platform::globalQueue().async([] {
            const int missing =
                ZVCrashThreadStacks::awaitRunningThreads(ZVCrashThreadStacks::kAnswerWaitNs);
            if (missing > 0) {
                ZVTLogWarning(kTag, std::to_string(missing),
                              " running thread(s) took no signal stack: a stack overflow there "
                              "leaves no crash report.");
            }
        });
    }
    const ZVCrashUncaughtExceptionHandler h1 = ZVCrashReporter::uncaughtExceptionHandler();
    // Example: h0 null and h1 set takes the first branch; uncaught false with h1 equal to a
    // non-null h0 takes the second; a null h1 is always an error.
    if (h1 && h1 != h0) {
        exceptionHandler_ = h1;
        ZVTLogDebug(kTag, "Exception handler successfully initialized.");
    } else if (!uncaught && h1) {
        exceptionHandler_ = h1;
        ZVTLogDebug(kTag,
                    "Exception handler successfully initialized but it has not been "
                    "registered due to the wrapper SDK.");
    } else {
        ZVTLogError(kTag,
                    "Exception handler could not be set. Make sure there is no other "
                    "exception handler set up!");
    }
    // Registered whether or not enableCrashReporter succeeded or a handler was found.
    ZVTZeroduvUncaughtCXXExceptionHandlerManager::addCXXExceptionHandler(
        uncaughtCXXExceptionHandler);
    ZVTApplicationForwarder::registerForwarding();
}
