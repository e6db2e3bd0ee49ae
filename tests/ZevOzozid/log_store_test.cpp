/*
 * Exercises the SQLite-backed log store through a fixture that opens stores over the fixtures'
 * data home and settings, and reads batches back through a helper that captures the load callback.
 * The tests cover batch order and in-memory batch tracking, encrypted target tokens and excluded
 * keys, damaged rows handled one by one, group deletion, the storage cap with priority-based
 * eviction, the per-log size limit, the remembered sent logs, and sharing one file with a store
 * that knows only the logs table. Several tests open a second store on the same file to act as a
 * restart or as another program.
 */
#include "tests/ZevOzozid/ZVTStorageFixture.h"

#include "platform/Crypto.h"

#include "ZevOzozid/ZevOzozid/Internals/Storage/ZVTLogDBStorage.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using zvt_test::LogCapture;
using zvt_test::makeLog;

// The store as programs before the table of sent logs lay it out: table "logs" alone, version 5.
class EarlierLayoutStore : public ZVTDBStorage {
  public:
    // Passes only the first table of the log store's schema, with the current version constant and
    // the log store's file name, then initializes; the last test shows both stores then work on
    // one file.
    EarlierLayoutStore()
        : ZVTDBStorage({ZVTLogDBStorage::logsSchema().front()}, ZVTLogDBStorage::kSchemaVersion,
                       "Logs.sqlite") {
        initialize();
    }
};

class LogStoreTest : public ::testing::Test {
  protected:
    // Registered before each test because some tests store TokenLog objects and load them back
    // from their archives.
    void SetUp() override { zvt_test::TokenLog::registerClass(); }
    // Each call builds a new store with a new encrypter from the fixture settings, over the same
    // data home, so a second call acts as a restart or another program while earlier stores keep
    // working.
    std::unique_ptr<ZVTLogDBStorage> open() {
        return std::make_unique<ZVTLogDBStorage>(
            std::make_unique<ZVTEncrypter>(settings.settings()));
    }
    struct Batch {
        std::vector<std::shared_ptr<ZVTLog>> logs;
        std::optional<std::string> id;
        bool more = false;
    };
    // Copies the logs and batch id out of the callback and keeps the store's boolean result in
    // more; the first test shows it true while the group still holds logs not handed out, even at
    // limit 0.
    static Batch load(ZVTLogDBStorage& store, const std::string& group, uint64_t limit,
                      std::optional<std::vector<std::string>> excluded = std::nullopt) {
        Batch b;
        b.more = store.loadLogsWithGroupId(group, limit, excluded,
                                           [&](const auto& logs, const auto& id) {
                                               b.logs = logs;
                                               b.id = id;
                                           });
        return b;
    }
    // Dereferences each log's type, so every loaded log must have one.
    static std::vector<std::string> types(const Batch& b) {
        std::vector<std::string> out;
        for (const auto& l : b.logs) out.push_back(*l->type());
        return out;
    }
    // Uses a fixed 1 ms timestamp and the stored device, plus one transmission target token, which
    // the store keeps encrypted.
    static std::shared_ptr<zvt_test::TokenLog> tokenLog(const std::string& type,
                                                        const std::string& token) {
        auto log = std::make_shared<zvt_test::TokenLog>();
        log->setType(type);
        log->setTimestamp(ZVTDate(std::chrono::milliseconds(1)));
        log->setDevice(zvt_test::storedDevice());
        log->addTransmissionTargetToken(token);
        return log;
    }

    zvt_test::DataHomeFixture home;
    zvt_test::SettingsFixture settings;
};

// Group G gets a, b and c with priorities 1, 2 and 1 | 0x100; the expected order b, a, c shows the
// 0x100 bit does not lift c above a, which was saved first.
TEST_F(LogStoreTest, LoadsByPriorityThenAgeInDisjointBatches) {
    auto store = open();
    ASSERT_TRUE(store->saveLog(makeLog("a"), "G", 1));
    ASSERT_TRUE(store->saveLog(makeLog("b"), "G", 2));
    ASSERT_TRUE(store->saveLog(makeLog("c"), "G", 1 | 0x100));
    ASSERT_TRUE(store->saveLog(makeLog("other"), "H", 2));
    EXPECT_FALSE(store->saveLog(nullptr, "G", 1));
    EXPECT_EQ(store->countLogs(), 4u);

    // Limit 2 takes b then a and leaves c, so more is true; the second load returns only c because
    // logs already in a batch are not handed out again.
    auto first = load(*store, "G", 2);
    EXPECT_EQ(types(first), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(first.more);
    ASSERT_TRUE(first.id);
    EXPECT_TRUE(first.logs[0]->isEqual(*makeLog("b")));
    auto second = load(*store, "G", 2);
    EXPECT_EQ(types(second), (std::vector<std::string>{"c"}));
    EXPECT_FALSE(second.more);
    // Deleting the first batch removes a and b, 4 stored logs down to 2; c is still in flight, so
    // the next load of G is empty.
    store->deleteLogsWithBatchId(*first.id, "G");
    EXPECT_EQ(store->countLogs(), 2u);
    EXPECT_TRUE(load(*store, "G", 10).logs.empty());

    // Batches live in memory only: after a restart every stored log loads again.
    store = open();
    EXPECT_EQ(types(load(*store, "G", 10)), (std::vector<std::string>{"c"}));

    // Limit 0 returns no logs and no batch id, while more stays true because group H still holds
    // its log.
    auto none = load(*store, "H", 0);
    EXPECT_TRUE(none.logs.empty());
    EXPECT_FALSE(none.id);
    EXPECT_TRUE(none.more);
}

TEST_F(LogStoreTest, TokensAreStoredEncryptedAndExcludedKeysSkipped) {
    auto store = open();
    store->saveLog(tokenLog("t1", "keyone-secret-token"), "G/one", 1);
    store->saveLog(tokenLog("t2", "keytwo-secret-token"), "G/one", 1);
    store->saveLog(makeLog("plain"), "G/one", 1);
    // The excluded key keyone keeps t1 out, while t2 and the tokenless log come back, t2 with its
    // token decrypted to the saved text.
    auto all = load(*store, "G/one", 10, std::vector<std::string>{"keyone"});
    EXPECT_EQ(types(all), (std::vector<std::string>{"t2", "plain"}));
    EXPECT_EQ(*all.logs[0]->transmissionTargetTokens(),
              std::set<std::string>{"keytwo-secret-token"});
    // A truncating checkpoint moves the write-ahead log into the main file, so the bytes read next
    // hold every saved row.
    store->executeNonSelectionQuery("PRAGMA wal_checkpoint(TRUNCATE);");
    const std::string file = testing_support::readAll(store->dbFileURL());
    // The full token text is nowhere in the file, yet keytwo is.
    EXPECT_EQ(file.find("secret-token"), std::string::npos);
    EXPECT_NE(file.find("keytwo"), std::string::npos);  // the target key is kept in clear
}

TEST_F(LogStoreTest, DamagedRowsAndTokensAreHandledRowByRow) {
    auto store = open();
    store->saveLog(makeLog("good1"), "G", 1);
    store->saveLog(tokenLog("badToken", "key-token"), "G", 1);
    store->saveLog(makeLog("good2"), "G", 1);
    // Row ids follow insert order: rows 1 to 3 are the saved logs, row 4 holds text that is not
    // Base64, row 5 valid Base64 of bytes that are no archive, and row 2's token becomes text that
    // does not decrypt.
    store->executeNonSelectionQuery(
        "INSERT INTO \"logs\" (\"groupId\", \"log\", \"priority\") VALUES ('G', 'not base64!', 1)");
    ZVTStorageBindableArray v;
    v.addString(platform::crypto::base64Encode("not an archive"));
    store->executeNonSelectionQuery(
        "INSERT INTO \"logs\" (\"groupId\", \"log\", \"priority\") VALUES ('G', ?, 1)", &v);
    store->executeNonSelectionQuery(
        "UPDATE \"logs\" SET \"targetToken\" = 'AAAA' WHERE \"id\" = 2");
    LogCapture log;
    // Each bad row is handled alone: rows 4 and 5 are logged and left out, badToken loads without
    // tokens, and the count going from 5 to 3 shows undecodable rows are deleted during the load.
    auto batch = load(*store, "G", 10);
    EXPECT_EQ(types(batch), (std::vector<std::string>{"good1", "badToken", "good2"}));
    EXPECT_FALSE(batch.logs[1]->transmissionTargetTokens());
    EXPECT_EQ(log.count(ZVTLogLevelError, "Deserialization failed for log with Id 4"), 1u);
    EXPECT_EQ(log.count(ZVTLogLevelError, "Deserialization failed for log with Id 5"), 1u);
    EXPECT_EQ(log.count(ZVTLogLevelError, "Failed to decrypt the target token for log with Id 2."),
              1u);
    EXPECT_EQ(store->countLogs(), 3u);
}

TEST_F(LogStoreTest, GroupDeletionKeepsOtherGroupsBatchesInFlight) {
    auto store = open();
    store->saveLog(makeLog("g"), "G", 1);
    store->saveLog(makeLog("one"), "G/one", 1);
    store->saveLog(makeLog("quote"), "it's", 1);
    auto inFlight = load(*store, "G/one", 10);
    ASSERT_EQ(inFlight.logs.size(), 1u);
    // Deletion matches the whole group name, so G leaves G/one alone and returns the one log it
    // removed; the quote in it's does not break the delete, leaving only G/one's log.
    auto gone = store->deleteLogsWithGroupId("G");
    EXPECT_EQ(gone.size(), 1u);
    // "G/one"'s batch is still in flight, so it is not handed out a second time.
    EXPECT_TRUE(load(*store, "G/one", 10).logs.empty());
    EXPECT_EQ(store->deleteLogsWithGroupId("it's").size(), 1u);
    EXPECT_EQ(store->countLogs(), 1u);
}

TEST_F(LogStoreTest, AtTheCapLowerOrEqualPrioritiesGiveWayOldestFirst) {
    auto store = open();
    bool ok = false;
    // The callback reports whether the new cap was applied.
    store->setMaxStorageSize(24 * 1024, [&](bool r) { ok = r; });
    ASSERT_TRUE(ok);
    // Fill with priority 2 and 0, then 1.
    int saved = 0;
    for (int i = 0; i < 6; ++i, ++saved)
        ASSERT_TRUE(store->saveLog(makeLog("p2-" + std::to_string(i)), "G", 2));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(store->saveLog(makeLog("p0-" + std::to_string(i)), "G", 0));
    int ones = 0;
    // Saves priority-1 logs until the first save that logs an eviction, bounded by 200 stored logs
    // or 400 saves, so ones counts the saves made and p1-(ones-1) is the newest.
    while (store->countLogs() < 200 && ones < 400) {
        LogCapture log;
        ASSERT_TRUE(store->saveLog(makeLog("p1-" + std::to_string(ones)), "G", 1));
        ++ones;
        if (log.count(ZVTLogLevelDebug, "oldest log(s) with equal or lower priority deleted") > 0)
            break;
    }
    // All six p2 logs remain and none of the four p0 logs does, so lower priorities go first, and
    // the newest p1 log is loaded last.
    auto all = load(*store, "G", 1000);
    std::vector<std::string> kept = types(all);
    EXPECT_EQ(
        std::count_if(kept.begin(), kept.end(), [](auto& t) { return t.rfind("p2-", 0) == 0; }), 6);
    EXPECT_EQ(
        std::count_if(kept.begin(), kept.end(), [](auto& t) { return t.rfind("p0-", 0) == 0; }), 0)
        << "priority-0 logs give way first";
    EXPECT_EQ(kept.back(), "p1-" + std::to_string(ones - 1));

    // Only priority-2 logs stored: a priority-1 log is discarded.
    store->deleteLogsWithBatchId(*all.id, "G");
    // Saves priority-2 logs until a save fails or 501 saves are made, as saveLog runs before the
    // bound is checked.
    for (int i = 0; store->saveLog(makeLog("fill" + std::to_string(i)), "G", 2) && i < 500; ++i) {
    }
    const auto before = store->countLogs();
    LogCapture log;
    // With nothing of priority 1 or lower to evict, the save is refused and logged once, and the
    // count stays the same.
    EXPECT_FALSE(store->saveLog(makeLog("low"), "G", 1));
    EXPECT_EQ(log.count(ZVTLogLevelError,
                        "Storage is full and no logs with equal or lower priority exist"),
              1u);
    EXPECT_EQ(store->countLogs(), before);
    // The cap is no full disk: the log is not kept for later either.
    EXPECT_EQ(store->heldLogCount(), 0u);
    EXPECT_EQ(log.count(ZVTLogLevelError, "disk full"), 0u);
}

TEST_F(LogStoreTest, ALogAsLargeAsTheCapacityIsRefused) {
    auto store = open();
    store->setMaxStorageSize(64 * 1024, nullptr);
    auto log = makeLog("big");
    // Sets the sid on the shared log and returns the Base64 length of its archive; the call at the
    // assert below leaves the found sid on the log that is saved.
    auto archiveOf = [&](const std::string& sid) {
        log->setSid(sid);
        auto bytes = *ZVTUtility::archiveKeyedData(log.get());
        return platform::crypto::base64Encode(
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
            .size();
    };
    // The shortest session id whose Base64 text reaches 64 KiB (the text grows with the id).
    size_t low = 0, high = 64 * 1024;
    // Keeps lengths below low under 64 KiB and moves high down to any length reaching it, starting
    // with mid 32768, so low ends at the shortest length whose text reaches the cap.
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (archiveOf(std::string(mid, 'x')) < 64 * 1024)
            low = mid + 1;
        else
            high = mid;
    }
    const std::string sid(low, 'x');
    LogCapture capture;
    // The text must land on 65536 exactly, so the refusal below is for a log equal to the cap, not
    // one above it.
    ASSERT_EQ(archiveOf(sid), 64u * 1024u);
    EXPECT_FALSE(store->saveLog(log, "G", 1));
    EXPECT_EQ(capture.count(ZVTLogLevelError, "Log is too large (65536 bytes)"), 1u);
    EXPECT_EQ(store->countLogs(), 0u);
}

// A log of a batch answered with success is deleted, but the store (and another program's store
// on the same file) still knows it was there, so a copy a crash kept elsewhere is not stored and
// sent again; only the newest kRememberedSentLogs are remembered.
TEST_F(LogStoreTest, ASentLogIsStillKnownOnceItsBatchIsDeleted) {
    auto store = open();
    auto sent = makeLog("sent", 1);
    auto pending = makeLog("pending", 2);
    const auto sentArchive = *ZVTUtility::archiveKeyedData(sent.get());
    const auto pendingArchive = *ZVTUtility::archiveKeyedData(pending.get());
    const auto neverArchive = *ZVTUtility::archiveKeyedData(makeLog("never", 3).get());
    ASSERT_TRUE(store->saveLog(sent, "G", 1));
    const auto batch = load(*store, "G", 10);
    ASSERT_EQ(batch.logs.size(), 1u);
    // pending is saved after the load, so it is outside the batch and survives the delete, leaving
    // one stored log.
    ASSERT_TRUE(store->saveLog(pending, "G", 1));
    store->deleteLogsWithBatchId(*batch.id, "G");
    EXPECT_EQ(store->countLogs(), 1u);
    const auto another = open();
    // Both the sending store and a newly opened one know sent though it was deleted, and pending
    // because it is stored, but not never.
    for (auto* s : {store.get(), another.get()}) {
        EXPECT_TRUE(s->holdsOrSentArchive(sentArchive));
        EXPECT_TRUE(s->holdsOrSentArchive(pendingArchive));
        EXPECT_FALSE(s->holdsOrSentArchive(neverArchive));
    }
    // As many later sends as are remembered push the first one out.
    ASSERT_EQ(store->executeNonSelectionQuery(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(ZVTLogDBStorage::kRememberedSentLogs - 1) +
                  ") INSERT INTO \"sentLogs\" (\"logHash\") SELECT 'later-' || i FROM n"),
              0);
    // Sending pending's batch adds one entry; the table stays at kRememberedSentLogs, sent is no
    // longer known and pending now is.
    const auto last = load(*store, "G", 10);
    store->deleteLogsWithBatchId(*last.id, "G");
    EXPECT_FALSE(store->holdsOrSentArchive(sentArchive));
    EXPECT_TRUE(store->holdsOrSentArchive(pendingArchive));
    EXPECT_EQ(store->countEntriesForTable("sentLogs"), ZVTLogDBStorage::kRememberedSentLogs);
}

// A file of the earlier layout gains the table of sent logs and keeps its logs; a program of the
// earlier layout still stores in, and reads from, a file of this one.
TEST_F(LogStoreTest, TheEarlierLayoutAndThisOneShareTheFile) {
    auto earlierLog = makeLog("earlier", 1);
    const auto archive = *ZVTUtility::archiveKeyedData(earlierLog.get());
    const std::string text = platform::crypto::base64Encode(
        std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));
    const std::string insert =
        "INSERT INTO \"logs\" (\"groupId\", \"log\", \"priority\") VALUES ('G', '" + text + "', 1)";
    // A temporary earlier-layout store writes the Base64 archive into the logs table before the
    // current store ever opens the file.
    ASSERT_EQ(EarlierLayoutStore().executeNonSelectionQuery(insert), 0);
    auto store = open();
    // The current store's open keeps that row, which loads and, once its batch is deleted, is
    // known as sent.
    const auto batch = load(*store, "G", 10);
    ASSERT_EQ(types(batch), std::vector<std::string>{"earlier"});
    store->deleteLogsWithBatchId(*batch.id, "G");
    EXPECT_TRUE(store->holdsOrSentArchive(archive));
    // An earlier-layout store on this layout's file sees the emptied logs table and can insert,
    // and the current store counts that row.
    EarlierLayoutStore earlier;
    EXPECT_EQ(earlier.countEntriesForTable("logs"), 0u);
    EXPECT_EQ(earlier.executeNonSelectionQuery(insert), 0);
    EXPECT_EQ(store->countLogs(), 1u);
}

}  // namespace
