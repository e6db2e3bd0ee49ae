// The previous run's crash: copied from the crash reporter, decoded, filtered, confirmed and
// sent with its attachments.
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTErrorLogFormatter.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTWrapperExceptionManager.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTZeroduvUtil.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/ZVTZeroduv.h"

#include "ZevOzozid/ZevOzozid/Internals/Context/ZVTSessionContext.h"
#include "ZevOzozid/ZevOzozid/Internals/Context/ZVTUserIdContext.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTFileStore.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTZevOzozidUserDefaults.h"
#include "ZevOzozid/ZevOzozid/ZVTApplicationInfo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const std::string kTag = ZVTZeroduv::kLogTag;
// User-defaults key that stores the always-send answer. shouldAlwaysSend reads it, and an unset
// key counts as false. handleUserConfirmation sets it to true on ZVTUserConfirmationAlways.
const std::string kAlwaysSendKey = "ZeroduvUserConfirmation";
// Seconds between 1970-01-01 and 2001-01-01, the epoch of crash file names.
constexpr double kReferenceDateOffset = 978307200.0;

}  // namespace

// Process-wide flag shared by every service instance, so the delayed start runs crash processing
// at most once. The exchange in startDelayedCrashProcessing lets only the first caller that
// reaches it go on.
std::atomic<bool>& ZVTZeroduv::delayedProcessingRan() {
    static std::atomic<bool> ran{false};
    return ran;
}

std::optional<std::filesystem::path> ZVTZeroduv::writeCrashFile(const std::vector<uint8_t>& bytes) {
    const double seconds =
        std::chrono::duration<double>(ZVTUtility::currentDate().time_since_epoch()).count() -
        kReferenceDateOffset;
    char base[64];
    std::snprintf(base, sizeof base, "%.0f", seconds);
    // Two reports within one second must not share a file: the second gets "-1", "-2" ...
    std::string name = base;
    // Probes names until one is free. If 21692800 and 21692800-1 both exist, the loop reaches n =
    // 2 and the file is named 21692800-2.
    for (int n = 1;
         ZVTUtility::fileExistsForPathComponent(ZVTZeroduvUtil::crashesDir() + "/" + name); ++n) {
        name = std::string(base) + "-" + std::to_string(n);
    }
    return ZVTUtility::createFileAtPathComponent(ZVTZeroduvUtil::crashesDir() + "/" + name, bytes,
                                                 true, false);
}

// Process-wide optional callback that handleOnePendingReport calls with "taken", "copied" and
// "purged" as each stage finishes. While it is empty, the steps do nothing.
std::function<void(const char*)>& ZVTZeroduv::processingStepHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

// True when some persisted copy has exactly these bytes. Comparing sizes first skips reading any
// file of a different length. A file that cannot be sized or read counts as no match.
bool ZVTZeroduv::crashFileHolds(const std::vector<uint8_t>& bytes) const {
    for (const auto& file : persistedCrashReports()) {
        std::error_code ec;
        if (std::filesystem::file_size(file, ec) != bytes.size() || ec) continue;
        std::vector<uint8_t> stored;
        ZVCrashReporterError error;
        if (ZVCrashReport::readReportFile(file, stored, &error) && stored == bytes) return true;
    }
    return false;
}

void ZVTZeroduv::handleLatestCrashReport() {
    // Every pending report, oldest first (programs sharing the folder each leave their own).
    for (size_t n = 0; n < kMaxPendingReportsPerStart && zvCrashReporter_->hasPendingCrashReport();
         ++n) {
        // A false result means the report must stay, so the loop stops rather than retrying it.
        // There are at most kMaxPendingReportsPerStart rounds per call.
        if (!handleOnePendingReport()) break;
    }
}

// Returns true once the report is dealt with (copied, or purged), so the caller may take the next
// one. Returns false when it must stay for a later start.
bool ZVTZeroduv::handleOnePendingReport() {
    auto step = [](const char* name) {
        if (const auto& hook = processingStepHook()) hook(name);
    };
    // A start that died while it decoded the taken report left the marker. The report is given
    // up only when it has ended kMaxDecodeAttempts starts in a row: one death may be any crash
    // that came while it was read. A report still in its slot was never read, and a report is
    // only ever read whole (a crash writes its slot in one rename).
    int attempts = analyzerAttempts();
    // A marker with no taken report counted a report that is already gone, so the count restarts
    // at zero and a new report gets all its tries.
    if (attempts > 0 && !zvCrashReporter_->hasTakenCrashReport()) {
        removeAnalyzerFile();
        attempts = 0;
    }
    // At the limit, the report is purged without being read again. Returning true lets the next
    // pending report be tried.
    if (attempts >= kMaxDecodeAttempts) {
        removeAnalyzerFile();
        ZVTLogError(kTag, "Error on loading the crash report, it will be purged.");
        zvCrashReporter_->purgePendingCrashReport();
        return true;
    }
    if (attempts > 0) {
        ZVTLogWarning(kTag, "A start ended while it read the pending crash report (", attempts,
                      " of ", kMaxDecodeAttempts, " tries); it is read again.");
    }
    // Taken out of its slot in one rename before it is read: a crash from here on writes a slot
    // of its own and loses nothing, and a report taken by a start that died is taken again.
    ZVCrashReporterError error;
    auto bytes = zvCrashReporter_->loadPendingCrashReportData(&error);
    if (!bytes) {
        ZVTLogError(kTag, "Couldn't load crash report: ", error.localizedDescription);
        // Nothing could be taken (a folder that takes no rename): it stays for a later start.
        if (!zvCrashReporter_->hasTakenCrashReport()) return false;
        // A report that was taken but cannot be loaded is purged, so it does not block the reports
        // behind it.
        zvCrashReporter_->purgePendingCrashReport();
        return true;
    }
    step("taken");
    // The marker stores this attempt's number before parsing, so a start that dies inside
    // initWithData leaves attempts + 1 for the next start. If the marker cannot be written, only
    // that count is lost and parsing goes on.
    if (!createAnalyzerFile(attempts + 1)) {
        ZVTLogError(kTag, "Couldn't create crash analyzer file.");
    }
    auto report = ZVCrashReport::initWithData(*bytes, &error);
    // The marker is removed as soon as parsing returns, whether or not it succeeded: only a death
    // during the parse counts as an attempt.
    removeAnalyzerFile();
    if (!report) {
        ZVTLogWarning(kTag, "Couldn't parse crash report: ", error.localizedDescription);
        // An unparseable report can never succeed, so it is dropped at once.
        zvCrashReporter_->purgePendingCrashReport();
        return true;
    }
    // A start that died after the copy took the report again: its copy is kept, not doubled.
    if (!crashFileHolds(*bytes) && !writeCrashFile(*bytes)) {
        // Keep the taken report for the next launch rather than lose the crash.
        ZVTLogError(kTag, "Couldn't save the crash report; it stays pending.");
        // False stops handleLatestCrashReport's loop, so this taken report and any behind it wait
        // for the next start.
        return false;
    }
    step("copied");
    auto errorReport = ZVTErrorLogFormatter::errorReportFromCrashReport(report.get());
    {
        std::lock_guard lock(lastReportMutex_);
        // The last session's crash is guarded by its own mutex rather than the service lock.
        lastSessionCrashReport_ = errorReport;
    }
    // Saved wrapper exceptions are matched to this report only after its copy is on disk.
    ZVTWrapperExceptionManager::correlateLastSavedWrapperExceptionToReport({errorReport});
    // Purging comes last. A death before this line leaves the report taken, and the next start
    // finds its copy through crashFileHolds instead of writing a second one.
    zvCrashReporter_->purgePendingCrashReport();
    step("purged");
    return true;
}

// Lists the crash copies: regular, non-empty files whose names end in none of the excluded
// suffixes. A folder that cannot be listed gives an empty list.
std::vector<std::filesystem::path> ZVTZeroduv::persistedCrashReports() const {
    std::vector<std::filesystem::path> files;
    auto entries = ZVTUtility::contentsOfDirectory(ZVTZeroduvUtil::crashesDir());
    if (!entries) {
        ZVTLogError(kTag, "No persisted crashes found.");
        return files;
    }
    static const char* const excluded[] = {".DS_Store", ".analyzer", ".plist",
                                           ".data",     ".meta",     ".desc"};
    for (const auto& entry : *entries) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(entry, ec) ||
            std::filesystem::file_size(entry, ec) == 0 || ec) {
            continue;
        }
        const std::string name = entry.filename().string();
        const bool skip =
            std::any_of(std::begin(excluded), std::end(excluded), [&](const char* end) {
                const std::string suffix(end);
                // Suffix test. "a.meta" (6 characters) against ".meta" (5 characters) compares
                // from offset 1 and matches. A name shorter than the suffix is never skipped.
                return name.size() >= suffix.size() &&
                       name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
            });
        if (!skip) files.push_back(entry);
    }
    return files;
}

// Writes the attempt as decimal text; for example, 2 becomes the single byte "2", which
// analyzerAttempts parses back.
bool ZVTZeroduv::createAnalyzerFile(int attempt) {
    ZVTZeroduvUtil::crashesDir();
    const std::string text = std::to_string(attempt);
    return ZVTUtility::createFileAtPathComponent(analyzerInProgressFilePathComponent_,
                                                 ZVTBytes(text.begin(), text.end()), true, true)
        .has_value();
}

// No marker reads as 0, and an empty or unreadable marker reads as 1. Text outside
// 1..kMaxDecodeAttempts, or text that is not a number (strtol gives 0), reads as
// kMaxDecodeAttempts, so a corrupt marker leads to the purge on this start.
int ZVTZeroduv::analyzerAttempts() const {
    if (!ZVTUtility::fileExistsForPathComponent(analyzerInProgressFilePathComponent_)) return 0;
    const auto bytes = ZVTUtility::loadDataForPathComponent(analyzerInProgressFilePathComponent_);
    if (!bytes || bytes->empty()) return 1;
    const std::string text(bytes->begin(), bytes->end());
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return n >= 1 && n <= kMaxDecodeAttempts ? static_cast<int>(n) : kMaxDecodeAttempts;
}

void ZVTZeroduv::removeAnalyzerFile() {
    if (ZVTUtility::fileExistsForPathComponent(analyzerInProgressFilePathComponent_)) {
        ZVTUtility::deleteItemForPathComponent(analyzerInProgressFilePathComponent_);
    }
}

// Runs one second later on the global queue. The weak reference lets the service be destroyed in
// the meantime, and then nothing runs.
void ZVTZeroduv::startDelayedCrashProcessing() {
    std::weak_ptr<ZVTZeroduv> weak = weak_from_this();
    platform::after(std::chrono::seconds(1), platform::globalQueue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // This return comes before the flag is set, so a later call can still run processing once
        // the app is in front.
        if (self->automaticProcessingEnabled_ && ZVTApplicationInfo::isHidden()) {
            ZVTLogWarning(kTag,
                          "Zeroduv will not be processed because the application is in the "
                          "background.");
            return;
        }
        if (delayedProcessingRan().exchange(true)) return;
        self->startCrashProcessing();
        // The semaphore is signaled only after processing ran; the early returns above never
        // signal it.
        self->delayedProcessingSemaphore_.signal();
    });
}

void ZVTZeroduv::startCrashProcessing() {
    ZVTLogDebug(kTag, "Start delayed CrashManager processing");
    // Warns only when an exception handler of ours was installed and the reporter's current
    // handler is now a different one.
    if (exceptionHandler_ && ZVCrashReporter::uncaughtExceptionHandler() != exceptionHandler_) {
        ZVTLogWarning(kTag,
                      "Another exception handler was added. If this invokes any kind of "
                      "exit() after processing the exception, which causes any subsequent "
                      "error handler not to be invoked, these crashes will NOT be reported "
                      "to Zev Ozozid!");
    }
    processCrashReports();
}

void ZVTZeroduv::processCrashReports() {
    // While the service is disabled, every crash copy and saved wrapper exception is deleted
    // rather than kept.
    if (!isEnabled()) {
        ZVTLogDebug(kTag, "Zeroduv service is disabled; discard all crash reports");
        deleteAllFromZeroduvDirectory();
        ZVTWrapperExceptionManager::deleteAllWrapperExceptions();
        return;
    }
    std::vector<std::pair<std::filesystem::path, std::shared_ptr<const ZVCrashReport>>> decoded;
    ZVTErrorReports errorReports;
    for (const auto& file : crashFiles()) {
        std::vector<uint8_t> bytes;
        ZVCrashReporterError error;
        // A copy that fails to read or reads empty is skipped but stays on disk. A copy that fails
        // to parse is deleted below.
        if (!ZVCrashReport::readReportFile(file, bytes, &error) || bytes.empty()) continue;
        auto report = ZVCrashReport::initWithData(bytes, &error);
        if (!report) {
            ZVTLogWarning(kTag,
                          "Crash report found but couldn't parse it, discard the crash report: ",
                          error.localizedDescription);
            deleteCrashFile(file);
            removeFromCrashFiles(file);
            continue;
        }
        errorReports.push_back(ZVTErrorLogFormatter::errorReportFromCrashReport(report.get()));
        decoded.emplace_back(file, std::move(report));
    }
    // All decoded reports go in one call, so wrapper exceptions are correlated before any report
    // is filtered out.
    ZVTWrapperExceptionManager::correlateLastSavedWrapperExceptionToReport(errorReports);
    std::vector<std::shared_ptr<ZVTAppleErrorLog>> logs;
    ZVTErrorReports reports;
    std::vector<std::filesystem::path> files;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const auto& [file, report] = decoded[i];
        ZVTLogVerbose(kTag, "Crash reports found");
        auto log = ZVTErrorLogFormatter::errorLogFromCrashReport(*report);
        auto errorReport = ZVTErrorLogFormatter::errorReportFromLog(*log);
        // The delegate filter applies only with automatic processing, and a rejected report loses
        // its file and its wrapper exception. With automatic processing off, every decoded report
        // is kept for a later answer.
        if (automaticProcessingEnabled_ && !shouldProcessErrorReport(*errorReport)) {
            ZVTLogDebug(kTag, "shouldProcessErrorReport returned NO, discard the crash report: ",
                        errorReport->description());
            ZVTWrapperExceptionManager::deleteWrapperExceptionWithUUIDString(
                errorReport->incidentIdentifier().value_or(""));
            deleteCrashFile(file);
            removeFromCrashFiles(file);
            continue;
        }
        ZVTLogDebug(kTag,
                    automaticProcessingEnabled_
                        ? "shouldProcessErrorReport is not implemented or returned YES, processing "
                          "the crash report: "
                        : "Automatic crash processing is disabled, storing the crash report for "
                          "later processing: ",
                    errorReport->description());
        logs.push_back(std::move(log));
        reports.push_back(std::move(errorReport));
        files.push_back(file);
    }
    {
        std::lock_guard lock(serviceMutex());
        // The three lists stay index-aligned: entry i of each belongs to the same crash, which
        // handleUserConfirmation relies on.
        unprocessedLogs_ = std::move(logs);
        unprocessedReports_ = std::move(reports);
        unprocessedFilePaths_ = std::move(files);
    }
    if (automaticProcessingEnabled_) sendCrashReportsOrAwaitUserConfirmation();
}

bool ZVTZeroduv::shouldProcessErrorReport(const ZVTErrorReport& report) {
    auto d = delegate();
    // No delegate, or a delegate that gives no answer, means the report is processed.
    if (!d) return true;
    return d->crashesShouldProcessErrorReport(*this, report).value_or(true);
}

bool ZVTZeroduv::shouldAlwaysSend() const {
    return ZVTZevOzozidUserDefaults::shared().boolForKey(kAlwaysSendKey).value_or(false);
}

// Copies the handler and reports under the lock and calls the handler outside it, on the main
// queue. It calls directly when already there, and otherwise synchronously through syncOnMain. A
// failed dispatch counts as false.
bool ZVTZeroduv::userPromptedForConfirmation() {
    ZVTUserConfirmationHandler handler;
    ZVTErrorReports reports;
    {
        std::lock_guard lock(serviceMutex());
        handler = userConfirmationHandler_;
        reports = unprocessedReports_.value_or(ZVTErrorReports{});
    }
    if (!handler) return false;
    if (platform::mainQueue().isCurrent()) return handler(reports);
    bool answer = false;
    if (!platform::syncOnMain([&] { answer = handler(reports); })) return false;
    return answer;
}

// Returns the stored always-send flag, not whether anything was sent. With reports pending:
// always-send sends them, and automatic processing off leaves them waiting. Otherwise a missing
// handler, or a handler returning false, sends them, while true leaves them for
// notifyWithUserConfirmation.
bool ZVTZeroduv::sendCrashReportsOrAwaitUserConfirmation() {
    const bool alwaysSend = shouldAlwaysSend();
    if (unprocessedReports().empty()) return alwaysSend;
    bool hasHandler;
    {
        std::lock_guard lock(serviceMutex());
        hasHandler = static_cast<bool>(userConfirmationHandler_);
    }
    if (alwaysSend) {
        ZVTLogDebug(kTag,
                    "The flag for user confirmation is set to ZVTUserConfirmationAlways, "
                    "continue sending logs");
        handleUserConfirmation(ZVTUserConfirmationSend);
    } else if (!automaticProcessingEnabled_) {
        ZVTLogDebug(kTag,
                    "Automatic crash processing is disabled and \"AlwaysSend\" is false. "
                    "Awaiting user confirmation.");
    } else if (!hasHandler || !userPromptedForConfirmation()) {
        ZVTLogDebug(kTag,
                    "The user confirmation handler is not implemented or returned NO, "
                    "continue sending logs");
        handleUserConfirmation(ZVTUserConfirmationSend);
    }
    return alwaysSend;
}

void ZVTZeroduv::notifyWithUserConfirmation(unsigned confirmation) {
    bool usable;
    {
        std::lock_guard lock(serviceMutex());
        // An answer is accepted when a handler is set or unprocessedReports_ has a value, even an
        // empty list.
        usable = userConfirmationHandler_ || unprocessedReports_.has_value();
    }
    if (usable) {
        handleUserConfirmation(confirmation);
    } else {
        ZVTLogError(kTag,
                    "Incorrect usage of notifyWithUserConfirmation: it should only be called "
                    "from userConfirmationHandler. For more information refer to the "
                    "documentation.");
    }
}

void ZVTZeroduv::handleUserConfirmation(unsigned confirmation) {
    // Take the pending crashes out under the lock, so a second answer cannot send them twice.
    std::vector<std::shared_ptr<ZVTAppleErrorLog>> logs;
    ZVTErrorReports reports;
    std::vector<std::filesystem::path> files;
    {
        std::lock_guard lock(serviceMutex());
        // Swapping leaves the members empty, so a second answer finds nothing to send.
        logs.swap(unprocessedLogs_);
        reports = unprocessedReports_.value_or(ZVTErrorReports{});
        unprocessedReports_.reset();
        files.swap(unprocessedFilePaths_);
    }
    if (confirmation == ZVTUserConfirmationDontSend) {
        for (size_t i = 0; i < files.size(); ++i) {
            // reports[i] is indexed by the file's position, which works because the lists are
            // built together in processCrashReports.
            deleteCrashFile(files[i]);
            ZVTWrapperExceptionManager::deleteWrapperExceptionWithUUIDString(
                reports[i]->incidentIdentifier().value_or(""));
            removeFromCrashFiles(files[i]);
        }
        clearUnprocessedReports();
        clearContextHistoryAndKeepCurrentSession();
        return;
    }
    if (confirmation == ZVTUserConfirmationAlways) {
        ZVTZevOzozidUserDefaults::shared().setObject(platform::UserDefaults::Value(true),
                                                     kAlwaysSendKey);
    }
    auto d = delegate();
    for (size_t i = 0; i < reports.size(); ++i) {
        const auto& log = logs[i];
        ZVTAttachments attachments;
        auto answered = d ? d->attachmentsWithZeroduv(*this, *reports[i]) : std::nullopt;
        if (answered) {
            for (const auto& attachment : *answered) {
                if (!attachment) continue;
                // An attachment without its own device takes the crash log's device.
                if (!attachment->device()) attachment->setDevice(log->device());
                attachments.push_back(attachment);
            }
        } else {
            ZVTLogDebug(kTag, "attachmentsWithZeroduv is not implemented");
        }
        if (log->timestamp()) {
            // With a timestamp, the log gets the session and user id that were current when the
            // crash happened.
            log->setSid(
                ZVTSessionContext::sharedInstance().sessionIdOfEarlierLaunchAt(*log->timestamp()));
            log->setUserId(ZVTUserIdContext::sharedInstance().userIdAt(*log->timestamp()));
        }
        const std::string incident = reports[i]->incidentIdentifier().value_or("");
        // The crash file goes only once the store holds its log (or the unit's rules dropped
        // it): until then a kill leaves it for the next launch.
        channelUnit()->enqueueItemWithOutcome(
            log, ZVTFlagsCritical,
            [weak = weak_from_this(), file = files[i], incident](ZVTEnqueueOutcome outcome) {
                auto self = weak.lock();
                if (!self) return;
                // NotSaved leaves the file, the wrapper exception and the crash-file entry in
                // place. Any other outcome removes all three.
                if (outcome == ZVTEnqueueOutcome::NotSaved) {
                    ZVTLogError(kTag,
                                "Couldn't store the crash log; its report stays for the "
                                "next launch.");
                    return;
                }
                self->deleteCrashFile(file);
                ZVTWrapperExceptionManager::deleteWrapperExceptionWithUUIDString(incident);
                self->removeFromCrashFiles(file);
            });
        // Attachments are queued after their crash log, each tagged with that crash's incident id.
        sendErrorAttachments(attachments, incident);
    }
    // Empties the lists even though they were swapped out, and leaves unprocessedReports_ as an
    // empty list.
    clearUnprocessedReports();
    clearContextHistoryAndKeepCurrentSession();
}

// Requires a non-empty error id, attachment id, content type and data.
bool ZVTZeroduv::validatePropertiesForAttachment(const ZVTErrorAttachmentLog& a) {
    auto present = [](const std::optional<std::string>& s) { return s && !s->empty(); };
    return present(a.errorId()) && present(a.attachmentId()) && a.data() && !a.data()->empty() &&
           present(a.contentType());
}

void ZVTZeroduv::sendErrorAttachments(const ZVTAttachments& attachments,
                                      const std::string& incidentId) {
    for (const auto& attachment : attachments) {
        if (!attachment) continue;
        // The error id is set before validation, so an empty incident id fails the check and the
        // attachment is dropped.
        attachment->setErrorId(incidentId);
        if (!validatePropertiesForAttachment(*attachment)) {
            ZVTLogError(kTag, "Not all required fields are present in ZVTErrorAttachmentLog.");
            continue;
        }
        // Attachments larger than kMaxAttachmentSize bytes are logged with their size and file
        // name, then skipped.
        if (attachment->data()->size() > kMaxAttachmentSize) {
            ZVTLogError(kTag, "Discarding attachment with size above ", kMaxAttachmentSize,
                        " bytes: size=", attachment->data()->size(),
                        ", fileName=", attachment->filename().value_or("(null)"), ".");
            continue;
        }
        channelUnit()->enqueueItem(attachment, ZVTFlagsNormal);
    }
}

void ZVTZeroduv::deleteCrashFile(const std::filesystem::path& file) {
    ZVTUtility::deleteFileAtURL(file);
}

void ZVTZeroduv::removeFromCrashFiles(const std::filesystem::path& file) {
    std::lock_guard lock(serviceMutex());
    // Erases every entry equal to the path, not only the first one.
    crashFiles_.erase(std::remove(crashFiles_.begin(), crashFiles_.end(), file), crashFiles_.end());
}

void ZVTZeroduv::deleteAllFromZeroduvDirectory() {
    // Deletes the whole crashes folder and has ZVTZeroduvUtil reset the directory, then empties
    // crashFiles_ under the lock.
    ZVTUtility::deleteItemForPathComponent(crashesPathComponent_);
    ZVTZeroduvUtil::resetDirectory();
    std::lock_guard lock(serviceMutex());
    crashFiles_.clear();
}

void ZVTZeroduv::clearUnprocessedReports() {
    std::lock_guard lock(serviceMutex());
    unprocessedLogs_.clear();
    // An empty list rather than no value, so notifyWithUserConfirmation still accepts a later
    // answer.
    unprocessedReports_ = ZVTErrorReports{};
    unprocessedFilePaths_.clear();
}

void ZVTZeroduv::forwardSendCallback(
    ZVTLog& log,
    const std::function<void(ZVTZeroduvDelegate&, ZVTZeroduv&, const ZVTErrorReport&)>& call) {
    auto d = delegate();
    auto* crashLog = dynamic_cast<ZVTAppleErrorLog*>(&log);
    // Only crash logs reach the delegate, and only when the delegate implements the send
    // callbacks.
    if (!d || !crashLog || !d->implementsSendCallbacks()) return;
    auto report = ZVTErrorLogFormatter::errorReportFromLog(*crashLog);
    auto self = shared_from_this();
    // The report is rebuilt from the log, and the call is posted to the main queue with a strong
    // reference to the service, which stays alive until it runs.
    platform::mainQueue().async([d, self, report, call] { call(*d, *self, *report); });
}

void ZVTZeroduv::channelWillSendLog(ZVTChannelProtocol&, ZVTLog& log) {
    forwardSendCallback(log, [](ZVTZeroduvDelegate& d, ZVTZeroduv& s, const ZVTErrorReport& r) {
        d.crashesWillSendErrorReport(s, r);
    });
}

void ZVTZeroduv::channelDidSucceedSendingLog(ZVTChannelProtocol&, ZVTLog& log) {
    forwardSendCallback(log, [](ZVTZeroduvDelegate& d, ZVTZeroduv& s, const ZVTErrorReport& r) {
        d.crashesDidSucceedSendingErrorReport(s, r);
    });
}

void ZVTZeroduv::channelDidFailSendingLog(ZVTChannelProtocol&, ZVTLog& log, const ZVTError& error) {
    forwardSendCallback(log,
                        [error](ZVTZeroduvDelegate& d, ZVTZeroduv& s, const ZVTErrorReport& r) {
                            d.crashesDidFailSendingErrorReport(s, r, error);
                        });
}
