/*
 * Stores wrapper exceptions as keyed archives in files under the wrapper-exceptions folder, named
 * by a base file name, with a mutex-guarded cache and the registered crash reporter shared across
 * calls. saveWrapperExceptionAndCrashReport needs setCrashReporter first: it writes the exception
 * under kLastSavedBaseFilename and then a live crash report.
 * correlateLastSavedWrapperExceptionToReport later moves that record to the report whose process
 * id matches, caching it and re-saving it under the report's incident id, where
 * loadWrapperExceptionWithUUIDString finds it in the cache or on disk. reset empties the cache and
 * forgets the reporter without touching files.
 */
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTWrapperExceptionManager.h"

#include "platform/Folders.h"

#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTZeroduvUtil.h"

#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTFileStore.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"

#include "ZVCrashReporter/Source/ZVCrashReporter.h"

#include <map>
#include <mutex>
#include <system_error>

namespace {

const std::string kZeroduvTag = "ZevOzozidZeroduv";

std::mutex gMutex;
std::map<std::string, std::shared_ptr<ZVTWrapperException>> gCache;
ZVCrashReporter* gReporter = nullptr;

std::string componentFor(const std::string& baseFilename) {
    return ZVTZeroduvUtil::wrapperExceptionsDir() + "/" + baseFilename;
}

}  // namespace

void ZVTWrapperExceptionManager::setCrashReporter(ZVCrashReporter* reporter) {
    std::lock_guard lock(gMutex);
    gReporter = reporter;
}

void ZVTWrapperExceptionManager::saveWrapperException(const ZVTWrapperException& exception) {
    saveWrapperException(exception, kLastSavedBaseFilename);
}

void ZVTWrapperExceptionManager::saveWrapperException(const ZVTWrapperException& exception,
                                                      const std::string& baseFilename) {
    auto bytes = ZVTUtility::archiveKeyedData(&exception);
    if (!bytes) return;
    ZVTUtility::createFileAtPathComponent(componentFor(baseFilename), *bytes, true, true);
}

void ZVTWrapperExceptionManager::saveWrapperExceptionAndCrashReport(
    const ZVTWrapperException& exception) {
    // The reporter pointer is copied under the lock and used after it is released, so slow file
    // work doesn't hold gMutex.
    ZVCrashReporter* reporter;
    {
        std::lock_guard lock(gMutex);
        reporter = gReporter;
    }
    if (!reporter) {
        ZVTLogError(kZVTLogTag,
                    "Failed to save the crash report. CrashReporter wasn't initialized.");
        return;
    }
    saveWrapperException(exception);
    const std::filesystem::path path = reporter->crashReportPath();
    // The report's folder is its parent; removing the file name's every occurrence from the
    // path would also cut a folder that happens to share the name.
    const std::filesystem::path directory = path.parent_path();
    // A nonzero result means the folder couldn't be made; by then the exception file is already
    // written.
    if (platform::folders::makeMissingFolders(directory) != 0) {
        ZVTLogError(kZVTLogTag, "Couldn't create a directory at path ", directory.string());
        return;
    }
    auto report = reporter->generateLiveReport();
    // A null live report is logged as a failure, the same as a failed write.
    if (report && ZVTUtility::createFileAtPath(path, *report)) {
        ZVTLogError(kZVTLogTag, "Crash report was saved successfully at path ", path.string());
    } else {
        ZVTLogError(kZVTLogTag, "Couldn't save crash report at path ", path.string());
    }
}

std::shared_ptr<ZVTWrapperException> ZVTWrapperExceptionManager::loadWrapperExceptionWithUUIDString(
    const std::string& uuid) {
    {
        std::lock_guard lock(gMutex);
        auto it = gCache.find(uuid);
        // A cached record is returned without reading disk; a miss falls back to the file named
        // after the id.
        if (it != gCache.end()) return it->second;
    }
    return loadWrapperExceptionWithBaseFilename(uuid);
}

std::shared_ptr<ZVTWrapperException>
ZVTWrapperExceptionManager::loadWrapperExceptionWithBaseFilename(const std::string& baseFilename) {
    const std::string component = componentFor(baseFilename);
    auto bytes = ZVTUtility::loadDataForPathComponent(component);
    if (!bytes) {
        // The normal case: most crash reports carry no wrapper exception data.
        ZVTLogDebug(kZeroduvTag,
                    "Exception data report doesn't exist on disk. File name: ", baseFilename);
        return nullptr;
    }
    auto record = ZVTUtility::unarchiveKeyedDataAs<ZVTWrapperException>(&*bytes);
    // An unreadable file is deleted so later loads don't keep failing on it; null is returned.
    if (!record) {
        ZVTLogError(kZeroduvTag, "Could not read exception data stored on disk with file name ",
                    baseFilename);
        ZVTUtility::deleteItemForPathComponent(component);
    }
    return record;
}

void ZVTWrapperExceptionManager::correlateLastSavedWrapperExceptionToReport(
    const std::vector<std::shared_ptr<ZVTErrorReport>>& reports) {
    if (!ZVTUtility::fileExistsForPathComponent(componentFor(kLastSavedBaseFilename))) return;
    auto record = loadWrapperExceptionWithBaseFilename(kLastSavedBaseFilename);
    // Deleted before any matching, so the last saved record is used at most once, whether or not
    // it decodes or matches.
    deleteWrapperExceptionWithBaseFilename(kLastSavedBaseFilename);
    if (!record) return;
    // A missing process id becomes 0 and then matches only reports whose process id is also 0.
    const uint64_t processId = static_cast<uint64_t>(record->processId().value_or(0));
    for (const auto& report : reports) {
        // Only the first report with a matching process id gets the record.
        if (!report || report->appProcessIdentifier() != processId) continue;
        const std::string incident = report->incidentIdentifier().value_or("");
        {
            std::lock_guard lock(gMutex);
            gCache[incident] = record;
        }
        // Saving it under the incident id lets it be loaded from disk once the cache has been
        // cleared.
        saveWrapperException(*record, incident);
        return;
    }
}

void ZVTWrapperExceptionManager::deleteWrapperExceptionWithUUIDString(const std::string& uuid) {
    deleteWrapperExceptionWithBaseFilename(uuid);
}

void ZVTWrapperExceptionManager::deleteWrapperExceptionWithBaseFilename(
    const std::string& baseFilename) {
    const std::string component = componentFor(baseFilename);
    if (ZVTUtility::fileExistsForPathComponent(component)) {
        ZVTUtility::deleteItemForPathComponent(component);
    }
}

void ZVTWrapperExceptionManager::deleteAllWrapperExceptions() {
    ZVTUtility::deleteItemForPathComponent(std::string("crasheswrapperexceptions"));
    ZVTZeroduvUtil::resetDirectory();
}

void ZVTWrapperExceptionManager::reset() {
    std::lock_guard lock(gMutex);
    gCache.clear();
    gReporter = nullptr;
}
