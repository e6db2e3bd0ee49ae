// Installing a downloaded circuit database: checked, unpacked beside the installed one, and
// swapped in whole.
#include "transfer/core/MVUpdateText.h"
#include "transfer/core/MVVersionManager.h"
#include "transfer/core/MVZipArchive.h"

#include "session/MVCircuitDatabase.h"

#include "platform/Folders.h"

#include <cstring>

namespace fs = std::filesystem;

namespace {

// The entry of `folder` whose name matches `name` without regard to case.
std::optional<fs::path> findIgnoringCase(const fs::path& folder, const std::string& name) {
    // A folder that cannot be listed gives an empty loop and so no match; of several entries that
    // differ only in case, the first one listed wins.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (MVUpdateText::lower(entry.path().filename().string()) == MVUpdateText::lower(name))
            return entry.path();
    }
    return std::nullopt;
}

// The archive's start/finish database ("Start Finish DataBase/StartFinishDataBase.xml" in any
// letter case) moved to the names the reader uses, and checked to be a database with a version.
std::string settleStartFinishDatabase(const fs::path& staging) {
    const auto folder =
        findIgnoringCase(staging, MVCircuitDatabase::kStartFinishDatabaseFolderName);
    std::error_code error;
    if (!folder || !fs::is_directory(*folder, error))
        return "the archive holds no start/finish database";
    const auto file = findIgnoringCase(*folder, MVCircuitDatabase::kDatabaseFileName);
    if (!file || !fs::is_regular_file(*file, error))
        return "the archive holds no start/finish database";
    const fs::path wantedFolder = staging / MVCircuitDatabase::kStartFinishDatabaseFolderName;
    const fs::path wantedFile = wantedFolder / MVCircuitDatabase::kDatabaseFileName;
    // The found folder and file are renamed to the exact expected spelling; when the case already
    // matches, each rename is to the same path and changes nothing.
    fs::rename(*folder, wantedFolder, error);
    if (!error) fs::rename(wantedFolder / file->filename(), wantedFile, error);
    if (error) return "cannot arrange the start/finish database: " + error.message();
    const auto text = platform::folders::readFile(wantedFile);
    // The file must parse and carry a version, else the staged archive is rejected before anything
    // is swapped.
    if (!text || !MVCircuitDatabase::databaseVersion(*text)) {
        return "the start/finish database is unreadable or has no version";
    }
    return {};
}

}  // namespace

std::string MVVersionManager::installCircuitDatabase(const fs::path& zip) {
    const fs::path database = databaseFolder();
    const fs::path staging = database.string() + ".incoming";
    const fs::path retired = database.string() + ".previous";
    std::error_code error;
    // Both sibling names are fixed, so leftovers of an earlier interrupted install are cleared
    // first; errors from this clearing are not acted on.
    fs::remove_all(staging, error);
    fs::remove_all(retired, error);
    if (const int made = platform::folders::makeMissingFolders(staging); made != 0) {
        return "cannot create " + staging.string() + ": " + std::strerror(made);
    }

    // Extraction and the database check share one failure string. The check runs only after a
    // clean extraction, and any failure discards the half-built staging folder.
    std::string failed = MVZipArchive::extractFile(zip, staging);
    if (failed.empty()) failed = settleStartFinishDatabase(staging);
    if (!failed.empty()) {
        fs::remove_all(staging, error);
        return failed;
    }
    // The old folder is moved aside before the new one takes its name, so at any moment at most
    // one folder holds the database name.
    const bool hadDatabase = fs::exists(database, error);
    if (hadDatabase) fs::rename(database, retired, error);
    if (!error) fs::rename(staging, database, error);
    if (error) {
        const std::string reason = "cannot put the new database in place: " + error.message();
        std::error_code ignored;
        // Rollback: if the old database was moved away and nothing took its place, it is moved
        // back, so the earlier install stays in use.
        if (hadDatabase && !fs::exists(database, ignored)) fs::rename(retired, database, ignored);
        fs::remove_all(staging, ignored);
        return reason;
    }
    // The retired copy is deleted only once the new one is in place.
    fs::remove_all(retired, error);
    return {};
}
