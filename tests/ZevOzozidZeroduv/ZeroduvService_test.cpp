#include "tests/ZVCrashReporter/ReportFixtures.h"
#include "tests/ZevOzozidZeroduv/ZeroduvServiceFixture.h"

#include "platform/ChildProcess.h"

#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTZeroduvArchivableClasses.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Internals/ZVTZeroduvLogBuffer.h"
#include "ZevOzozidZeroduv/ZevOzozidZeroduv/Model/ZVTHandledErrorLog.h"

#include "ZevOzozid/ZevOzozid/Internals/Storage/ZVTLogDBStorage.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTEncrypter.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTFileStore.h"
#include "ZevOzozid/ZevOzozid/ZVTZevOzozid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using zeroduv_test::FakeUnit;
using zeroduv_test::ServiceFixture;
using zvt_test::LogCapture;

class ServiceTest : public ServiceFixture {
  protected:
    std::filesystem::path bufferDir() const {
        return *ZVTUtility::fullURLForPathComponent(std::string("crasheslogbuffer"));
    }
};

// Prepared logs are copied into the buffer unless they are crash or attachment logs or the
// service is disabled; the channel's completion frees the slot.
TEST_F(ServiceTest, BufferKeepsPreparedLogsUntilTheChannelIsDone) {
    auto service = makeService();
    auto unit = start(service);
    auto event = zvt_test::makeLog("event");
    service->channelDidPrepareLog(*unit, event, "id-event", ZVTFlagsNormal);
    service->channelDidPrepareLog(*unit, std::make_shared<ZVTAppleErrorLog>(), "id-crash", 2);
    service->channelDidPrepareLog(*unit, ZVTErrorAttachmentLog::attachmentWithText("x", "f"),
                                  "id-attachment", 1);
    auto handled = std::make_shared<ZVTHandledErrorLog>();
    service->channelDidPrepareLog(*unit, handled, "id-handled", 1);
    std::vector<std::string> ids;
    for (size_t i = 0; i < ZVTZeroduvLogBufferSize; ++i) {
        const auto slot = ZVTZeroduvLogBuffer::slot(i);
        if (!slot.internalId.empty()) ids.push_back(slot.internalId);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"id-event", "id-handled"}));
    service->channelDidCompleteEnqueueingLog(*unit, event, "id-event");
    service->channelDidCompleteEnqueueingLog(*unit, handled, "id-handled");
    EXPECT_TRUE(ZVTZeroduvLogBuffer::slot(0).internalId.empty());
    service->setEnabled(false);
    service->channelDidPrepareLog(*unit, event, "id-late", ZVTFlagsNormal);
    EXPECT_TRUE(ZVTZeroduvLogBuffer::slot(0).internalId.empty());
}

// The buffer's folder is there as soon as the service is, so a crash flush can write its slots;
// the sixty files follow on the folder queue, and a file already there keeps what it holds.
TEST_F(ServiceTest, BufferFilesAreMadeWithoutTouchingOnesThatExist) {
    std::filesystem::create_directories(bufferDir());
    std::ofstream(bufferDir() / "2.zvcrasheslogbuffer", std::ios::binary) << "left by a crash";
    auto service = makeService();
    EXPECT_TRUE(std::filesystem::is_directory(bufferDir()));
    EXPECT_EQ(ZVTZeroduvLogBuffer::slot(59).bufferPath,
              (bufferDir() / "59.zvcrasheslogbuffer").string());
    service->waitForFolderWork();
    for (size_t i = 0; i < ZVTZeroduvLogBufferSize; ++i) {
        const auto file = bufferDir() / (std::to_string(i) + ".zvcrasheslogbuffer");
        ASSERT_TRUE(std::filesystem::exists(file)) << i;
        if (i != 2) {
            EXPECT_EQ(std::filesystem::file_size(file), 0u) << i;
        }
    }
    EXPECT_EQ(testing_support::readAll(bufferDir() / "2.zvcrasheslogbuffer"), "left by a crash");
}

// What a crash wrote to the buffer files is enqueued again at the next start, on a unit of its
// own that a configuration update does not add twice: a token that decrypts goes with its log,
// one that does not is dropped; a file that does not unarchive is left as it is, and so is an
// empty one (most starts find only those: rewriting sixty files held up the start).
TEST_F(ServiceTest, NextStartReenqueuesBufferedLogs) {
    zvtRegisterZeroduvArchivableClasses();
    std::filesystem::create_directories(bufferDir());
    auto log = zvt_test::makeLog("event");
    auto bytes = ZVTUtility::archiveKeyedData(log.get());
    ASSERT_TRUE(bytes);
    const std::string archived(bytes->begin(), bytes->end());
    std::ofstream(bufferDir() / "3.zvcrasheslogbuffer", std::ios::binary) << archived;
    std::ofstream(bufferDir() / "3.targettoken") << *ZVTEncrypter().encryptString("token-a");
    std::ofstream(bufferDir() / "4.zvcrasheslogbuffer", std::ios::binary) << archived;
    std::ofstream(bufferDir() / "4.targettoken") << "not encrypted";
    std::ofstream(bufferDir() / "5.zvcrasheslogbuffer", std::ios::binary) << "garbage";
    const auto empty = bufferDir() / "6.zvcrasheslogbuffer";
    std::ofstream(empty, std::ios::binary).close();
    const auto lastWritten = std::filesystem::last_write_time(empty) - std::chrono::hours(1);
    std::filesystem::last_write_time(empty, lastWritten);
    LogCapture logs;
    auto service = makeService();
    start(service);
    service->updateConfigurationWithAppSecret("secret", std::nullopt);
    EXPECT_EQ(group_->unitCount("ZeroduvBuffer"), 1u);
    auto buffered = group_->unit("ZeroduvBuffer")->logs();
    ASSERT_EQ(buffered.size(), 2u);
    std::set<std::string> tokens;
    for (const auto& [l, flags] : buffered) {
        EXPECT_EQ(flags, ZVTFlagsNormal);
        if (auto t = l->transmissionTargetTokens()) tokens.insert(t->begin(), t->end());
    }
    EXPECT_EQ(tokens, std::set<std::string>{"token-a"});
    EXPECT_EQ(logs.count(ZVTLogLevelError, "Failed to decrypt the target token."), 1u);
    EXPECT_EQ(logs.count(ZVTLogLevelError, "Deserialization failed for log"), 2u);
    EXPECT_EQ(std::filesystem::file_size(bufferDir() / "3.zvcrasheslogbuffer"), 0u);
    EXPECT_FALSE(std::filesystem::exists(bufferDir() / "3.targettoken"));
    EXPECT_FALSE(std::filesystem::exists(bufferDir() / "4.targettoken"));
    EXPECT_EQ(testing_support::readAll(bufferDir() / "5.zvcrasheslogbuffer"), "garbage");
    EXPECT_EQ(std::filesystem::last_write_time(empty), lastWritten);
}

// The filters may change a log after it was buffered (an event's validated properties): just
// before the store takes it, its slot takes the log as the store will write it, keeping its
// token and time; the other slots stay as they are.
TEST_F(ServiceTest, TheSlotTakesTheLogAsTheStoreWritesIt) {
    auto service = makeService();
    auto unit = start(service);
    auto event = zvt_test::makeLog("event");
    auto other = zvt_test::makeLog("other");
    service->channelDidPrepareLog(*unit, event, "id-event", ZVTFlagsNormal);
    service->channelDidPrepareLog(*unit, other, "id-other", ZVTFlagsNormal);
    const auto before = ZVTZeroduvLogBuffer::slot(0);
    const auto otherBefore = ZVTZeroduvLogBuffer::slot(1);
    ASSERT_EQ(before.internalId, "id-event");
    event->setUserId("validated");
    other->setUserId("changed too, but not stored yet");
    service->channelWillStoreLog(*unit, event, "id-event");
    service->channelWillStoreLog(*unit, event, "id-unknown");
    const auto after = ZVTZeroduvLogBuffer::slot(0);
    EXPECT_EQ(after.logBytes, *ZVTUtility::archiveKeyedData(event.get()));
    EXPECT_NE(after.logBytes, before.logBytes);
    EXPECT_EQ(after.internalId, "id-event");
    EXPECT_EQ(after.timestamp, before.timestamp);
    EXPECT_EQ(after.bufferPath, before.bufferPath);
    EXPECT_EQ(ZVTZeroduvLogBuffer::slot(1).logBytes, otherBefore.logBytes);
    service->channelDidCompleteEnqueueingLog(*unit, event, "id-event");
    service->channelDidCompleteEnqueueingLog(*unit, other, "id-other");
}

// A crash between a log's store and the freeing of its slot left it in both; by the next start
// it may have been sent and deleted. Neither a stored nor a sent log is enqueued again; a log
// the store never took is.
TEST_F(ServiceTest, NextStartEnqueuesOnlyBufferedLogsTheStoreNeverTook) {
    zvtRegisterZeroduvArchivableClasses();
    std::filesystem::create_directories(bufferDir());
    ZVTLogDBStorage store;
    auto sent = zvt_test::makeLog("sent", 1);
    auto stored = zvt_test::makeLog("stored", 2);
    auto never = zvt_test::makeLog("never", 3);
    ASSERT_TRUE(store.saveLog(sent, "G", 1));
    std::optional<std::string> batch;
    store.loadLogsWithGroupId("G", 10, std::nullopt,
                              [&](const auto&, const auto& id) { batch = id; });
    ASSERT_TRUE(batch);
    store.deleteLogsWithBatchId(*batch, "G");
    ASSERT_TRUE(store.saveLog(stored, "G", 1));
    int slot = 3;
    for (const auto& log : {sent, stored, never}) {
        const auto bytes = *ZVTUtility::archiveKeyedData(log.get());
        std::ofstream(bufferDir() / (std::to_string(slot++) + ".zvcrasheslogbuffer"),
                      std::ios::binary)
            << std::string(bytes.begin(), bytes.end());
    }
    auto service = makeService();
    start(service);
    const auto again = group_->unit("ZeroduvBuffer")->logs();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].first->type(), std::optional<std::string>("never"));
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(
            std::filesystem::file_size(bufferDir() / (std::to_string(i) + ".zvcrasheslogbuffer")),
            0u)
            << i;
    }
}

// Disabling removes the crash folder, the marker, the memory-warning setting and the wrapper
// exceptions, empties the buffer files and the pending lists.
TEST_F(ServiceTest, DisablingRemovesEveryCrashArtefact) {
    auto service = makeService();
    start(service);
    std::filesystem::create_directories(crashesDir());
    std::ofstream(crashesDir() / "1234") << "report";
    std::ofstream(crashesDir() / "ZVZeroduv.analyzer") << "";
    std::ofstream(bufferDir() / "7.zvcrasheslogbuffer") << "log";
    ZVTWrapperExceptionManager::saveWrapperException(ZVTWrapperException());
    service->didReceiveMemoryWarning();
    service->setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(crashesDir()));
    EXPECT_EQ(std::filesystem::file_size(bufferDir() / "7.zvcrasheslogbuffer"), 0u);
    EXPECT_FALSE(std::filesystem::exists(
        *ZVTUtility::fullURLForPathComponent(std::string("crasheswrapperexceptions"))));
    EXPECT_FALSE(ZVTZevOzozidUserDefaults::shared().objectForKey("AppDidReceiveMemoryWarning"));
    EXPECT_TRUE(service->unprocessedReports().empty());
    EXPECT_TRUE(service->crashFiles().empty());
    EXPECT_FALSE(service->hasMemoryPressureSource());
    EXPECT_EQ(group_->unit("Zeroduv")->enabledCalls.back(), std::make_pair(false, true));
}

// A memory-pressure event is seen by the next run only, and only once.
TEST_F(ServiceTest, MemoryWarningIsSeenByTheNextRunOnly) {
    {
        auto service = makeService();
        start(service);
        EXPECT_TRUE(service->hasMemoryPressureSource());
        pressure_.fire();
        testing_support::MainQueuePump::drain();
        EXPECT_FALSE(service->didReceiveMemoryWarningInLastSession());
    }
    auto next = makeService();
    start(next);
    EXPECT_TRUE(next->didReceiveMemoryWarningInLastSession());
    auto third = makeService();
    start(third);
    EXPECT_FALSE(third->didReceiveMemoryWarningInLastSession());
}

// Handled errors need a started service and a configured SDK; each gets its own id, which its
// attachments carry; an empty property map leaves the properties unset.
TEST_F(ServiceTest, HandledErrorsCarryTheirIdToAttachments) {
    auto service = makeService();
    LogCapture logs;
    EXPECT_FALSE(service->trackError(ZVTExceptionModel::initWithType("T", "M", std::nullopt),
                                     std::nullopt, std::nullopt));
    EXPECT_EQ(logs.count(ZVTLogLevelError, "Zeroduv service hasn't been started."), 1u);
    ZVTZevOzozid::configureWithAppSecret("secret");
    auto unit = start(service);
    const auto first = service->trackError(
        ZVTExceptionModel::initWithType("T", "M", std::nullopt), ZVTPropertyMap{},
        ZVTAttachments{ZVTErrorAttachmentLog::attachmentWithText("a", "a.txt")});
    const auto second = service->trackError(
        ZVTExceptionModel::initWithType("T", "M", std::nullopt), ZVTPropertyMap{{"k", "v"}},
        ZVTAttachments{ZVTErrorAttachmentLog::attachmentWithText("b", "b.txt")});
    ZVTZevOzozid::resetSharedInstance();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const auto handled = unit->logsOf<ZVTHandledErrorLog>();
    const auto attachments = unit->logsOf<ZVTErrorAttachmentLog>();
    ASSERT_EQ(handled.size(), 2u);
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(handled[0]->errorId(), first);
    EXPECT_FALSE(handled[0]->properties());
    EXPECT_EQ(handled[1]->properties(), (ZVTPropertyMap{{"k", "v"}}));
    EXPECT_EQ(attachments[0]->errorId(), first);
    EXPECT_EQ(attachments[1]->errorId(), second);
}

// With automatic processing off, processing leaves the earlier runs' crashes to a wrapper: they
// wait unsent (a second question answers the same). The wrapper's filter deletes the crashes
// it does not keep, with their files; the kept ones wait for its confirmation, which sends them.
// Cases: the indexes of the two crashes kept.
class WrapperProcessingTest : public ServiceTest,
                              public ::testing::WithParamInterface<std::vector<size_t>> {};

TEST_P(WrapperProcessingTest, TheWrapperSendsTheCrashesItKeepsAndDiscardsTheRest) {
    // Two crashes: one pending in the reporter's slot, one copied by an earlier start.
    auto report = zvcrash_fixtures::FixtureReport::full();
    const auto first = zvcrash_fixtures::encodeReport(report.record());
    report.header.uuid[15] = 0x01;
    const auto second = zvcrash_fixtures::encodeReport(report.record());
    writePendingReport(std::string(first.begin(), first.end()));
    writeReportAt(crashesDir() / "100", std::string(second.begin(), second.end()));
    auto service = makeService();
    service->setAutomaticProcessingEnabled(false);
    auto unit = start(service);
    ASSERT_EQ(service->crashFiles().size(), 2u);
    ASSERT_TRUE(runDelayedProcessing([&] {
        return service->unprocessedReports().size() == 2 &&
               platform::drainGlobalQueueFor(platform::Duration::zero());
    }));
    const ZVTErrorReports reports = service->unprocessedCrashReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(service->unprocessedCrashReports().size(), 2u);
    std::set<std::string> incidents;
    for (const auto& r : reports) incidents.insert(r->incidentIdentifier().value_or(""));
    EXPECT_EQ(incidents, (std::set<std::string>{"A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF",
                                                "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAE01"}));
    EXPECT_TRUE(unit->logs().empty());
    EXPECT_EQ(service->crashFiles().size(), 2u);

    // The wrapper keeps its choice, then confirms: the kept crashes are sent, the rest are gone.
    std::vector<std::string> kept;
    for (size_t i : GetParam()) kept.push_back(*reports[i]->incidentIdentifier());
    EXPECT_FALSE(service->sendCrashReportsOrAwaitUserConfirmationForFilteredIds(kept));
    std::vector<std::string> waiting;
    for (const auto& r : service->unprocessedReports()) waiting.push_back(*r->incidentIdentifier());
    EXPECT_EQ(waiting, kept);
    EXPECT_EQ(service->crashFiles().size(), kept.size());
    EXPECT_TRUE(unit->logs().empty());
    service->notifyWithUserConfirmation(ZVTUserConfirmationSend);
    ASSERT_TRUE(
        testing_support::MainQueuePump::until([&] { return service->crashFiles().empty(); }));
    std::vector<std::string> sent;
    for (const auto& log : unit->logsOf<ZVTAppleErrorLog>()) sent.push_back(*log->errorId());
    EXPECT_EQ(sent, kept);
    EXPECT_TRUE(std::filesystem::is_empty(crashesDir()));
}

// The wrapper's query waits for processing once: after processing, each query gives back the
// token it took, so a later caller (another query, or any waiter) passes at once, however many
// queries came before it.
TEST_F(ServiceTest, AfterProcessingEveryPendingReportQueryPassesAtOnce) {
    const auto report =
        zvcrash_fixtures::encodeReport(zvcrash_fixtures::FixtureReport::full().record());
    writePendingReport(std::string(report.begin(), report.end()));
    auto service = makeService();
    service->setAutomaticProcessingEnabled(false);
    start(service);
    ASSERT_TRUE(runDelayedProcessing([&] {
        return service->unprocessedReports().size() == 1 &&
               platform::drainGlobalQueueFor(platform::Duration::zero());
    }));
    for (int query = 1; query <= 3; ++query) {
        SCOPED_TRACE(query);
        EXPECT_EQ(service->unprocessedCrashReports().size(), 1u);
        // A wait of no time finds the token the query gave back.
        ASSERT_TRUE(service->delayedProcessingSemaphore().wait(platform::Duration::zero()));
        service->delayedProcessingSemaphore().signal();
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, WrapperProcessingTest,
                         ::testing::Values(std::vector<size_t>{}, std::vector<size_t>{0},
                                           std::vector<size_t>{1}, std::vector<size_t>{0, 1}));

// The test crash ends the process with an illegal-instruction trap. The crashing run is a fresh
// process (this test binary again), not a fork: a fork of this many-threaded process may inherit
// locks held by other threads at the moment of the fork.
TEST_F(ServiceTest, TestCrashEndsWithAnIllegalInstruction) {
    if (std::getenv("ZVT_TEST_CRASH_CHILD") != nullptr) {
        ZVTZevOzozid::configureWithAppSecret("secret");
        auto service = makeService();
        start(service);
        service->generateTestCrash();
        std::_Exit(0);
    }
    const std::string filter = "--gtest_filter=ServiceTest.TestCrashEndsWithAnIllegalInstruction";
    char* const argv[] = {const_cast<char*>("zeroduv_tests"), const_cast<char*>(filter.c_str()),
                          nullptr};
    // The environment is made before the fork: the child only calls execve.
    std::vector<std::string> environment = {"ZVT_TEST_CRASH_CHILD=1"};
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGILL);
}

}  // namespace
