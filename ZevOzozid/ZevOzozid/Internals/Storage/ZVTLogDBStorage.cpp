/*
 * Keeps logs in a SQLite table as Base64 text of their keyed archive, with the target token
 * encrypted and a key derived from it, on top of the ZVTDBStorage connection and cap handling. A
 * save first stores any logs held in memory, then inserts; at the file's cap it evicts logs of
 * equal or lower priority, and on a full disk or a pending opening it holds the log in a bounded
 * in-memory queue instead. Loads hand out batches whose ids and text hashes are kept in batches_
 * until deleteLogsWithBatchId deletes them. That deletion notes each log's hash in sentLogs, which
 * salvage and holdsOrSentArchive consult so a sent log is not stored again.
 */
#include "ZevOzozid/ZevOzozid/Internals/Storage/ZVTLogDBStorage.h"

#include "platform/Crypto.h"

#include "ZevOzozid/ZevOzozid/Internals/Storage/ZVTDBSalvage.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUUID.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTUtility.h"

#include <limits>

namespace {

const std::string kTable = "logs";
const std::string kSentTable = "sentLogs";
// Positions in a SELECT * row of "logs", in the schema's column order (id, groupId, log,
// targetToken, targetKey, priority).
constexpr size_t kIdColumn = 0;
constexpr size_t kLogColumn = 2;
constexpr size_t kTargetTokenColumn = 3;
// Eviction candidates are read this many at a time.
constexpr int kEvictionChunk = 16;

// Joins integers and strings with "','" for log lines that wrap the result in quotes: {3, 7} gives
// "3','7", shown as '3','7'. Other value kinds add only the separator.
std::string joinValues(const std::vector<ZVTDBValue>& values) {
    std::string out;
    for (const auto& v : values) {
        if (!out.empty()) out += "','";
        if (const auto* n = std::get_if<int64_t>(&v))
            out += std::to_string(*n);
        else if (const auto* s = std::get_if<std::string>(&v))
            out += *s;
    }
    return out;
}

}  // namespace

// AUTOINCREMENT keeps SQLite from reusing the id of a deleted log, so an id held in a loaded batch
// never names a newer row; sentLogs needs no such guarantee because it is trimmed by its largest
// id.
ZVTDBSchema ZVTLogDBStorage::logsSchema() {
    return {{kTable,
             {{"id", {"INTEGER", "PRIMARY KEY", "AUTOINCREMENT"}},
              {"groupId", {"TEXT", "NOT NULL"}},
              {"log", {"TEXT", "NOT NULL"}},
              {"targetToken", {"TEXT"}},
              {"targetKey", {"TEXT"}},
              {"priority", {"INTEGER"}}}},
            {kSentTable, {{"id", {"INTEGER", "PRIMARY KEY"}}, {"logHash", {"TEXT", "NOT NULL"}}}}};
}

ZVTLogDBStorage::ZVTLogDBStorage() : ZVTLogDBStorage(std::make_unique<ZVTEncrypter>()) {}

ZVTLogDBStorage::ZVTLogDBStorage(OpenLater)
    : ZVTLogDBStorage(std::make_unique<ZVTEncrypter>(), false) {}

// With openNow false only the file's path is pinned; the first operation opens it through
// ensureInitialized.
ZVTLogDBStorage::ZVTLogDBStorage(std::unique_ptr<ZVTEncrypter> encrypter, bool openNow)
    : ZVTDBStorage(logsSchema(), kSchemaVersion, "Logs.sqlite"), encrypter_(std::move(encrypter)) {
    if (openNow) {
        initialize();
    } else {
        pinFileURL();
    }
}

void ZVTLogDBStorage::customizeDatabase(sqlite3* db) {
    // The index serves both the eviction query and the load order, which sort by priority.
    executeNonSelectionQuery("CREATE INDEX \"ix_logs_priority\" ON \"logs\" (\"priority\")", db);
}

// Any older version loses its stored logs: the table is dropped and made again with the index;
// sentLogs is only made if missing, so the hashes of sent logs stay.
void ZVTLogDBStorage::migrateDatabase(sqlite3* db, uint64_t /*fromVersion*/) {
    executeNonSelectionQuery("DROP TABLE IF EXISTS \"logs\";", db);
    createTablesWithSchema(schema(), db);
    customizeDatabase(db);
}

// Registers zvt_log_hash on the store's connection for the length of the copy, so the condition
// can compare a copied row's text with the hashes in sentLogs, then removes it by registering null
// callbacks.
uint64_t ZVTLogDBStorage::salvageIntoStore(const std::filesystem::path& copy, sqlite3* db,
                                           bool* complete) {
    // The hash the store notes for a sent log, of the stored Base64 text.
    auto hash = [](sqlite3_context* context, int, sqlite3_value** argv) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        // A NULL log gives a NULL hash, which equals no stored logHash, so such a row is never
        // taken for sent.
        if (!text) {
            sqlite3_result_null(context);
            return;
        }
        // The same SHA-256 hex of the Base64 text that logsWithCondition records for a batch and
        // holdsOrSentArchive looks up, so all three agree on what a sent log's hash is.
        const std::string hex = platform::crypto::sha256Hex(
            std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
        // SQLITE_TRANSIENT makes SQLite copy the text, since hex is destroyed when the callback
        // returns.
        sqlite3_result_text(context, hex.c_str(), static_cast<int>(hex.size()), SQLITE_TRANSIENT);
    };
    sqlite3_create_function_v2(db, "zvt_log_hash", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               hash, nullptr, nullptr, nullptr);
    std::vector<ZVTDBColumn> columns = logsSchema().front().second;
    columns.erase(columns.begin());  // the id: each row gets a new one
    // :c1 is the "log" column.
    const std::string condition =
        "NOT EXISTS (SELECT 1 FROM \"logs\" WHERE \"log\" = :c1) AND NOT EXISTS (SELECT 1 FROM "
        "\"sentLogs\" WHERE \"logHash\" = zvt_log_hash(:c1))";
    const uint64_t copied =
        ZVTDBSalvage::copyReadableRowsAsNew(copy, kTable, columns, condition, db, complete);
    sqlite3_create_function_v2(db, "zvt_log_hash", 1, SQLITE_UTF8, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    return copied;
}

// Placeholder list for an IN clause: a count of 3 gives "(?,?,?)".
std::string ZVTLogDBStorage::buildKeyFormatWithCount(size_t count) {
    std::string out = "(";
    for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
    return out + ")";
}

bool ZVTLogDBStorage::saveLog(const std::shared_ptr<ZVTLog>& log, const std::string& groupId,
                              uint64_t flags) {
    // True only when the log is in the file now; a log that was held returns false here, and with
    // no handler nothing reports whether it was stored later.
    return saveLogOrHold(log, groupId, flags, {}) == ZVTSaveResult::Stored;
}

ZVTSaveResult ZVTLogDBStorage::saveLogOrHold(const std::shared_ptr<ZVTLog>& log,
                                             const std::string& groupId, uint64_t flags,
                                             HeldLogHandler later) {
    if (!log) return ZVTSaveResult::NotSaved;
    // Held logs go first, so the store keeps the order in which logs came.
    if (storeHeldLogs() > 0) {
        hold({log, groupId, flags, 0, std::move(later)});
        return ZVTSaveResult::Held;
    }
    // insertLog fills in the archive's size, so hold does not archive the log a second time.
    size_t bytes = 0;
    switch (insertLog(log, groupId, flags, &bytes)) {
        case Insert::Stored:
            return ZVTSaveResult::Stored;
        case Insert::Failed:
            return ZVTSaveResult::NotSaved;
        case Insert::DiskFull:
            break;
    }
    if (heldForTheDisk()) {
        ZVTLogError(kZVTLogTag, "Storing logs failed: disk full. Keeping the newest ", kMaxHeldLogs,
                    " logs in memory until the disk has room again.");
    } else {
        ZVTLogError(kZVTLogTag,
                    "Storing logs failed: the store cannot be opened now. Keeping the "
                    "newest ",
                    kMaxHeldLogs, " logs in memory until it can.");
    }
    hold({log, groupId, flags, bytes, std::move(later)});
    return ZVTSaveResult::Held;
}

// False only while the opening is pending for a reason other than disk trouble; it chooses the
// wording of the log messages and nothing else.
bool ZVTLogDBStorage::heldForTheDisk() const {
    // A store that could not be opened for a reason other than the disk (no descriptor left, no
    // permission) holds its logs too.
    return !isOpenPending() || isDiskTrouble(configurationResult());
}

void ZVTLogDBStorage::hold(HeldLog held) {
    // A size of 0 means the log has not been measured yet; if archiving fails here it stays 0 and
    // counts nothing against the byte bound.
    if (held.bytes == 0) {
        if (auto archive = ZVTUtility::archiveKeyedData(held.log.get()))
            held.bytes = archive->size();
    }
    heldBytes_ += held.bytes;
    held_.push_back(std::move(held));
    // Drops the oldest first until both the count and the byte bounds hold, but always keeps the
    // newest log, even when it alone is over kMaxHeldBytes.
    while (held_.size() > kMaxHeldLogs || (held_.size() > 1 && heldBytes_ > kMaxHeldBytes)) {
        HeldLog oldest = std::move(held_.front());
        held_.pop_front();
        heldBytes_ -= oldest.bytes;
        ZVTLogError(kZVTLogTag, heldForTheDisk() ? "Disk full" : "Store not open",
                    ": gave up the oldest log held in memory (type ",
                    oldest.log->type().value_or("(null)"), ").");
        // The handler learns false because this log will never be stored.
        if (oldest.later) oldest.later(false);
    }
}

size_t ZVTLogDBStorage::storeHeldLogs() {
    size_t stored = 0;
    while (!held_.empty()) {
        HeldLog& next = held_.front();
        const Insert result = insertLog(next.log, next.groupId, next.flags);
        // Stops at the first log the disk refuses, so it and those after it keep their order for
        // the next attempt.
        if (result == Insert::DiskFull) break;
        HeldLog done = std::move(next);
        held_.pop_front();
        heldBytes_ -= done.bytes;
        // A log that failed for another reason (no archive, too large) is dropped for good, and
        // its handler gets false.
        if (result == Insert::Stored) ++stored;
        if (done.later) done.later(result == Insert::Stored);
    }
    if (stored > 0) {
        ZVTLogInfo(kZVTLogTag, "Stored ", stored,
                   " log(s) held in memory while the store could not take them; ", held_.size(),
                   " still held.");
    }
    return held_.size();
}

ZVTLogDBStorage::Insert ZVTLogDBStorage::insertLog(const std::shared_ptr<ZVTLog>& log,
                                                   const std::string& groupId, uint64_t flags,
                                                   size_t* archiveBytes) {
    // Only the low 8 bits of flags are the priority: flags 0x105 stores priority 5.
    const int64_t priority = static_cast<int64_t>(flags & 0xFF);
    auto archive = ZVTUtility::archiveKeyedData(log.get());
    if (!archive) return Insert::Failed;
    // Reported even when the insert fails later, so a held log keeps the measured size.
    if (archiveBytes) *archiveBytes = archive->size();
    const std::string base64 = platform::crypto::base64Encode(
        std::string_view(reinterpret_cast<const char*>(archive->data()), archive->size()));
    ZVTStorageBindableArray values;
    values.addString(groupId);
    values.addString(base64);
    std::string sql;
    if (auto token = log->storedTargetToken()) {
        auto encrypted = encrypter_->encryptString(*token);
        if (!encrypted) return Insert::Failed;
        values.addString(*encrypted);
        // The key is taken from the clear token, so loads can exclude keys without decrypting any
        // row.
        values.addString(ZVTUtility::targetKeyFromTargetToken(*token));
        sql =
            "INSERT INTO \"logs\" (\"groupId\", \"log\", \"targetToken\", \"targetKey\", "
            "\"priority\") VALUES (?, ?, ?, ?, ?)";
    } else {
        sql = "INSERT INTO \"logs\" (\"groupId\", \"log\", \"priority\") VALUES (?, ?, ?)";
    }
    // Priority is added last because it is the last placeholder in both statements.
    values.addNumber(priority);
    bool diskFull = false, opened = false;
    int rc = executeQueryUsingBlock([&](sqlite3* db) {
        // Set only when the block runs, which tells an opening that failed apart from a failed
        // insert.
        opened = true;
        // The page limit is set at open and at each accepted cap, so this is the file's cap.
        const int64_t capacity = maxSizeInBytes();
        // A row at least as large as the whole cap could never fit even in an empty file, so it is
        // refused without evicting anything.
        if (static_cast<int64_t>(base64.size()) >= capacity) {
            ZVTLogError(kZVTLogTag, "Log is too large (", base64.size(),
                        " bytes) to store in database. Current maximum database size is ", capacity,
                        " bytes.");
            return SQLITE_ERROR;
        }
        int result = insertEvicting(db, sql, values, priority, base64.size(), diskFull);
        if (result == SQLITE_OK) {
            ZVTLogVerbose(kZVTLogTag, "Log is stored with id: '", sqlite3_last_insert_rowid(db),
                          "'");
        }
        return result;
    });
    // A full disk may also refuse the opening itself (the write-ahead log's index).
    // Or fail it with a write error; the store tries the opening again with the next save.
    if (!opened && ((rc & 0xFF) == SQLITE_FULL || isOpenPending())) diskFull = true;
    if (rc == SQLITE_OK) return Insert::Stored;
    return diskFull ? Insert::DiskFull : Insert::Failed;
}

bool ZVTLogDBStorage::atCap(sqlite3* db, size_t rowBytes) {
    const int64_t page = pageSize();
    // An unknown page size, or a page count that cannot be read, is treated as being at the cap,
    // so eviction goes ahead.
    if (page <= 0) return true;
    int countResult = SQLITE_OK, maxResult = SQLITE_OK;
    const int64_t pages = getPageCountInOpenedDatabase(db, &countResult);
    const int64_t limit = getMaxPageCountInOpenedDatabase(db, &maxResult);
    if (countResult != SQLITE_OK || maxResult != SQLITE_OK) return true;
    // The row's own pages (overflow pages past the first), and a leaf and an index page more.
    const int64_t needed = static_cast<int64_t>(rowBytes) / page + 3;
    // With 4,096-byte pages a 10,000-byte row needs 10000/4096 + 3 = 5 pages; at 2,500 pages of a
    // 2,504-page limit, 2,505 > 2,504 and the file counts as at its cap.
    return pages + needed > limit;
}

int ZVTLogDBStorage::insertEvicting(sqlite3* db, const std::string& sql,
                                    const ZVTStorageBindableArray& values, int64_t priority,
                                    size_t rowBytes, bool& diskFull) {
    int rc = executeCachedNonSelectionQuery(db, sql, values);
    long deleted = 0;
    // Each pass reads up to kEvictionChunk of the lowest-priority, oldest logs whose priority does
    // not exceed the new log's, deletes them one at a time, and retries the insert after each
    // deletion, so no more are deleted than the new row needs.
    while (rc == SQLITE_FULL) {
        // Below its page limit the file is not at its cap: the disk is full, and deleting
        // stored logs would lose them for nothing.
        if (!atCap(db, rowBytes)) {
            diskFull = true;
            break;
        }
        ZVTStorageBindableArray bound;
        bound.addNumber(priority);
        auto candidates = executeSelectionQuery(
            "SELECT \"id\" FROM \"logs\" WHERE \"priority\" <= ? ORDER BY \"priority\" ASC, "
            "\"id\" ASC LIMIT " +
                std::to_string(kEvictionChunk),
            db, &bound);
        // Nothing of equal or lower priority is left: rc stays SQLITE_FULL and the log is
        // discarded.
        if (candidates.empty()) break;
        for (const auto& row : candidates) {
            int drc = deleteLogsFromDBWithColumnValues({row[0]}, "id", db);
            if (drc == SQLITE_FULL) diskFull = true;  // no room even for the deletion's journal
            // A failed deletion ends the eviction and its code becomes the insert's result.
            if (drc != SQLITE_OK) return drc;
            ZVTLogDebug(kZVTLogTag, "Deleted a log with id ", joinValues({row[0]}),
                        " to store a new log.");
            ++deleted;
            rc = executeCachedNonSelectionQuery(db, sql, values);
            if (rc != SQLITE_FULL) break;
        }
    }
    if (deleted > 0) {
        ZVTLogDebug(kZVTLogTag, "Log storage was over capacity, ", deleted,
                    " oldest log(s) with equal or lower priority deleted.");
    }
    if (rc == SQLITE_FULL && !diskFull) {
        ZVTLogError(kZVTLogTag,
                    "Storage is full and no logs with equal or lower priority exist; discarding "
                    "the log.");
    }
    return rc;
}

uint64_t ZVTLogDBStorage::countLogs() {
    return countEntriesForTable(kTable);
}

std::vector<int64_t> ZVTLogDBStorage::inFlightIds(const std::string& groupId) const {
    std::vector<int64_t> ids;
    // An empty batch id sorts before every other one, so lower_bound lands on the group's first
    // batch.
    for (auto it = batches_.lower_bound({groupId, ""});
         it != batches_.end() && it->first.first == groupId; ++it) {
        ids.insert(ids.end(), it->second.ids.begin(), it->second.ids.end());
    }
    return ids;
}

bool ZVTLogDBStorage::loadLogsWithGroupId(
    const std::string& groupId, uint64_t limit,
    const std::optional<std::vector<std::string>>& excludedTargetKeys,
    const ZVTLoadDataCompletionHandler& completion) {
    ZVTStorageBindableArray values;
    values.addString(groupId);
    std::string condition = "\"groupId\" = ?";
    // Rows with no target key are kept; only rows whose key is in the list are left out.
    if (excludedTargetKeys && !excludedTargetKeys->empty()) {
        condition += " AND (\"targetKey\" IS NULL OR \"targetKey\" NOT IN " +
                     buildKeyFormatWithCount(excludedTargetKeys->size()) + ")";
        for (const auto& key : *excludedTargetKeys) values.addString(key);
    }
    const auto inFlight = inFlightIds(groupId);
    // Logs of batches that were loaded but not yet deleted are skipped, so no log is handed out
    // twice.
    if (!inFlight.empty()) {
        condition += " AND \"id\" NOT IN " + buildKeyFormatWithCount(inFlight.size());
        for (int64_t id : inFlight) values.addNumber(id);
    }
    // SQLite reads LIMIT -1 as no limit, and this also keeps limit + 1 from overflowing.
    const bool unlimited = limit >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // One row past the limit is fetched only to learn whether more remain: a limit of 50 reads up
    // to 51, and 51 rows are cut to 50 with the result true. The ORDER BY rides inside the
    // condition that logsWithCondition puts after WHERE.
    condition += " ORDER BY \"priority\" DESC, \"id\" ASC LIMIT " +
                 (unlimited ? std::string("-1") : std::to_string(limit + 1));
    auto rows = logsWithCondition(condition, values);
    bool moreLogs = false;
    if (!unlimited && rows.size() > limit) {
        rows.resize(limit);
        moreLogs = true;
    }
    std::vector<std::shared_ptr<ZVTLog>> logs;
    std::optional<std::string> batchId;
    // With no rows the handler gets an empty list and no batch id, and no batch is recorded.
    if (!rows.empty()) {
        batchId = ZVTUUID::random().UUIDString();
        LoadedBatch batch;
        std::vector<ZVTDBValue> idValues;
        for (auto& row : rows) {
            batch.ids.push_back(row.id);
            batch.hashes.push_back(std::move(row.hash));
            idValues.emplace_back(row.id);
            logs.push_back(row.log);
        }
        // Ids and hashes are kept together so deleteLogsWithBatchId can delete the rows and note
        // them sent.
        batches_[{groupId, *batchId}] = std::move(batch);
        ZVTLogVerbose(kZVTLogTag, "Load log(s) with id(s) '", joinValues(idValues),
                      "' as batch Id:", *batchId);
    }
    if (completion) completion(logs, batchId);
    return moreLogs;
}

std::vector<ZVTLogDBStorage::StoredLog> ZVTLogDBStorage::logsWithCondition(
    const std::string& condition, const ZVTStorageBindableArray& values) {
    std::string sql = "SELECT * FROM \"logs\"";
    if (!condition.empty()) sql += " WHERE " + condition;
    auto rows = executeSelectionQuery(sql, &values);
    std::vector<StoredLog> out;
    for (const auto& row : rows) {
        // Rows shorter than the target token column, or with an id that is not an integer, are
        // skipped without being deleted.
        if (row.size() <= kTargetTokenColumn) continue;
        const auto* id = std::get_if<int64_t>(&row[kIdColumn]);
        if (!id) continue;
        const auto* text = std::get_if<std::string>(&row[kLogColumn]);
        std::string raw;
        std::shared_ptr<ZVTLog> log;
        if (text && platform::crypto::base64Decode(*text, raw)) {
            const ZVTBytes bytes(raw.begin(), raw.end());
            log = ZVTUtility::unarchiveKeyedDataAs<ZVTLog>(&bytes);
        }
        // A row whose text is not valid Base64 or does not unarchive as a ZVTLog is deleted at
        // once, so it is not read again on each load.
        if (!log) {
            ZVTLogError(kZVTLogTag, "Deserialization failed for log with Id ", *id);
            executeQueryUsingBlock(
                [&](sqlite3* db) { return deleteLogsFromDBWithColumnValues({*id}, "id", db); });
            continue;
        }
        if (const auto* token = std::get_if<std::string>(&row[kTargetTokenColumn])) {
            if (token->empty()) {
                ZVTLogError(kZVTLogTag, "Unexpected empty target token for log with Id ", *id, ".");
            } else if (auto clear = encrypter_->decryptString(*token)) {
                log->addTransmissionTargetToken(*clear);
            } else {
                ZVTLogError(kZVTLogTag, "Failed to decrypt the target token for log with Id ", *id,
                            ".");
            }
        }
        // text is not null here, because a log exists only when its text decoded.
        out.push_back({*id, std::move(log), platform::crypto::sha256Hex(*text)});
    }
    return out;
}

std::vector<std::shared_ptr<ZVTLog>> ZVTLogDBStorage::logsFromDBWithGroupId(
    const std::string& groupId) {
    ZVTStorageBindableArray values;
    values.addString(groupId);
    std::vector<std::shared_ptr<ZVTLog>> logs;
    for (auto& row : logsWithCondition("\"groupId\" = ?", values)) logs.push_back(row.log);
    return logs;
}

int ZVTLogDBStorage::deleteLogsFromDBWithColumnValues(const std::vector<ZVTDBValue>& values,
                                                      const std::string& columnName, sqlite3* db) {
    const std::string trace =
        "Deletion of log(s) by " + columnName + " with value(s) '" + joinValues(values) + "'";
    ZVTStorageBindableArray bound;
    for (const auto& v : values) {
        if (const auto* n = std::get_if<int64_t>(&v))
            bound.addNumber(*n);
        else if (const auto* s = std::get_if<std::string>(&v))
            bound.addString(*s);
        else
            bound.addString(std::nullopt);
    }
    // The column name goes into the SQL as given and the values are bound: {3, 7} by "id" gives
    // DELETE FROM "logs" WHERE "id" IN (?,?).
    const std::string sql = "DELETE FROM \"logs\" WHERE \"" + columnName + "\" IN " +
                            buildKeyFormatWithCount(values.size());
    int rc = executeNonSelectionQuery(sql, db, &bound);
    if (rc == SQLITE_OK)
        ZVTLogVerbose(kZVTLogTag, trace, " succeeded.");
    else
        ZVTLogError(kZVTLogTag, trace, " failed.");
    return rc;
}

void ZVTLogDBStorage::deleteLogsWithBatchId(const std::string& batchId,
                                            const std::string& groupId) {
    auto it = batches_.find({groupId, batchId});
    // An unknown batch id, or one loaded under another group, does nothing.
    if (it == batches_.end()) return;
    const LoadedBatch& batch = it->second;
    std::vector<ZVTDBValue> ids(batch.ids.begin(), batch.ids.end());
    if (!ids.empty()) {
        executeQueryUsingBlock([&](sqlite3* db) {
            // Noted before the deletion, so that no moment finds a sent log in neither table; a
            // store at its cap notes them once the deletion made room.
            const bool noted = rememberSent(batch.hashes, db) == SQLITE_OK;
            const int rc = deleteLogsFromDBWithColumnValues(ids, "id", db);
            // When noting failed before the deletion (a store at its cap, for one), it is tried
            // once more after the deletion freed room.
            if (!noted) rememberSent(batch.hashes, db);
            return rc;
        });
    }
    // The batch is forgotten whatever the deletion returned, so logs still in the table can be
    // loaded again.
    batches_.erase(it);
}

std::vector<std::shared_ptr<ZVTLog>> ZVTLogDBStorage::deleteLogsWithGroupId(
    const std::string& groupId) {
    // The logs are read before the deletion so they can be returned; undecodable ones are deleted
    // in passing and are not returned. These deletions note nothing as sent.
    auto logs = logsFromDBWithGroupId(groupId);
    executeQueryUsingBlock(
        [&](sqlite3* db) { return deleteLogsFromDBWithColumnValues({groupId}, "groupId", db); });
    // Every batch of the group is forgotten, so a later deleteLogsWithBatchId for one of them does
    // nothing.
    for (auto it = batches_.lower_bound({groupId, ""});
         it != batches_.end() && it->first.first == groupId;) {
        it = batches_.erase(it);
    }
    return logs;
}

int ZVTLogDBStorage::rememberSent(const std::vector<std::string>& hashes, sqlite3* db) {
    if (hashes.empty()) return SQLITE_OK;
    ZVTStorageBindableArray bound;
    // All hashes go in one multi-row insert: two hashes give VALUES (?),(?).
    std::string sql = "INSERT INTO \"" + kSentTable + "\" (\"logHash\") VALUES ";
    for (size_t i = 0; i < hashes.size(); ++i) {
        sql += i == 0 ? "(?)" : ",(?)";
        bound.addString(hashes[i]);
    }
    const int rc = executeNonSelectionQuery(sql, db, &bound);
    if (rc != SQLITE_OK) return rc;
    // Keeps only the newest kRememberedSentLogs hashes by id: with a largest id of 1,200 and a
    // limit of 1,000, ids 1 to 200 are deleted.
    return executeNonSelectionQuery("DELETE FROM \"" + kSentTable +
                                        "\" WHERE \"id\" <= (SELECT MAX(\"id\") FROM \"" +
                                        kSentTable + "\") - " + std::to_string(kRememberedSentLogs),
                                    db);
}

// Encodes the archive the way insertLog does, so a byte-equal archive matches a stored row's text
// or its noted hash; it looks in the two tables only, not at the logs held in memory.
bool ZVTLogDBStorage::holdsOrSentArchive(const ZVTBytes& archive) {
    const std::string text = platform::crypto::base64Encode(
        std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));
    ZVTStorageBindableArray stored;
    stored.addString(text);
    if (countEntriesForTable(kTable, "\"log\" = ?", &stored) > 0) return true;
    ZVTStorageBindableArray sent;
    sent.addString(platform::crypto::sha256Hex(text));
    return countEntriesForTable(kSentTable, "\"logHash\" = ?", &sent) > 0;
}
