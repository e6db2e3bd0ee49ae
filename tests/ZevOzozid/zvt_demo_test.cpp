#include "tests/ZevOzozid/ZVTHttpTestSupport.h"
#include "tests/support/ChildRun.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TmpfsDisk.h"

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#ifdef ZVT_DEMO
namespace {

platform::ProcessOptions withinThirtySeconds() {
    platform::ProcessOptions options;
    options.timeout = std::chrono::seconds(30);
    return options;
}

// The demo tool against a loopback ingestion server: every log arrives and the tool says so; a
// server that refuses leaves the logs stored and the tool says how many.
TEST(ZvtDemo, SendsEveryLogAndReportsEachBatch) {
    zvt_test::ScriptedServer server;
    testing_support::TempDir home;
    const auto result =
        platform::runProcess({ZVT_DEMO, "--url", server.base(), "--secret", "demo-secret",
                              "--count", "60", "--home", home.path().string(), "--timeout", "20"},
                             withinThirtySeconds());
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("batch of 50 logs: HTTP 200"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("batch of 10 logs: HTTP 200"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("all 60 logs acknowledged"), std::string::npos);
    size_t demoLogs = 0;
    for (const auto& got : server.received()) {
        EXPECT_EQ(got.headers.at("App-Secret"), "demo-secret");
        demoLogs += nlohmann::json::parse(got.body)["logs"].size();
    }
    EXPECT_GE(demoLogs, 60u);
}

// The tool waits out its limit for acknowledgements that never come; the refusal must come
// before it however busy the machine.
TEST(ZvtDemo, ARefusingServerLeavesTheLogsStored) {
    zvt_test::ScriptedServer server;
    server.scriptStatuses({401, 401, 401});
    testing_support::TempDir home;
    const auto result =
        platform::runProcess({ZVT_DEMO, "--url", server.base(), "--secret", "demo-secret",
                              "--count", "3", "--home", home.path().string(), "--timeout", "10"},
                             withinThirtySeconds());
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 1) << result.standardOutput << result.standardError;
    EXPECT_NE(result.standardOutput.find("batch of 3 logs: HTTP 401"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("0 of 3 logs acknowledged"), std::string::npos);
}

// The tool gives up while its batch is still on the wire: it leaves cleanly (no sanitizer report
// in a sanitized build) and the logs stay stored. The tool's limit is one only a hang of its start
// reaches, and the server holds the batch well past it.
TEST(ZvtDemo, LeavingWithABatchInFlightIsCleanAndKeepsTheLogs) {
    // Before the server, so that they outlive it: its end waits for the handlers that use them.
    testing_support::Gate release;
    std::atomic<int> held{0};
    testing_support::LoopbackServer server;
    server.post("/logs", [&](const httplib::Request&, httplib::Response& res) {
        ++held;
        release.wait(std::chrono::seconds(20));
        res.set_content("{}", "application/json");
    });
    testing_support::TempDir home;
    std::string base = server.url("/");
    base.pop_back();
    const auto result =
        platform::runProcess({ZVT_DEMO, "--url", base, "--secret", "demo-secret", "--count", "3",
                              "--home", home.path().string(), "--timeout", "10"},
                             withinThirtySeconds());
    release.open();
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitCode, 1) << result.standardOutput << result.standardError;
    EXPECT_GE(held.load(), 1);
    EXPECT_NE(result.standardOutput.find("0 of 3 logs acknowledged"), std::string::npos);
    EXPECT_EQ(result.standardError.find("Sanitizer"), std::string::npos) << result.standardError;
    EXPECT_EQ(result.standardError.find("runtime error"), std::string::npos)
        << result.standardError;
}

namespace fs = std::filesystem;

// The demo's SDK folder in a tool home.
fs::path demoSdkFolder(const fs::path& home) {
    return home / "data" / "dev.gridlark.zvt-demo" / "dev.gridlark.zevozozid";
}

// The demo with `args` after its URL, secret and home.
platform::ProcessResult runDemo(const std::string& url, const fs::path& home,
                                const std::vector<std::string>& args,
                                const std::vector<std::string>& before = {}) {
    std::vector<std::string> argv = before;
    for (const auto& arg : std::vector<std::string>{ZVT_DEMO, "--url", url, "--secret",
                                                    "demo-secret", "--home", home.string()}) {
        argv.push_back(arg);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::runProcess(argv, withinThirtySeconds());
}

// The rows of the store in the demo's SDK folder; 0 when there is none.
int64_t storeRows(const fs::path& home) {
    const fs::path store = demoSdkFolder(home) / "Logs.sqlite";
    if (!fs::exists(store)) return 0;
    int64_t rows = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"logs\";", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            rows = sqlite3_column_int64(count, 0);
        }
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

// Stores `count` demo logs tagged `tag` without sending any, and leaves the store as a clean quit
// does: the write-ahead log folded into the file and removed with its index.
void storeOffline(const fs::path& home, int count, const std::string& tag) {
    const auto stored = runDemo("http://127.0.0.1:9", home,
                                {"--offline", "--count", std::to_string(count), "--tag", tag});
    ASSERT_EQ(stored.exitCode, 0) << stored.standardOutput << stored.standardError;
    const fs::path store = demoSdkFolder(home) / "Logs.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_exec(db, "SELECT COUNT(*) FROM \"logs\";", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_FALSE(fs::exists(store.string() + "-wal"));
}

// How often each tagged demo log was accepted (answered 200) by the server.
std::map<std::string, int> accepted(const zvt_test::ScriptedServer& server) {
    std::map<std::string, int> count;
    for (const auto& got : server.received()) {
        if (got.status != 200) continue;
        const auto body = nlohmann::json::parse(got.body);
        for (const auto& log : body["logs"]) {
            if (log.value("type", "") == "demo" && log.contains("userId")) {
                ++count[log["userId"].get<std::string>()];
            }
        }
    }
    return count;
}

// Each of the `count` logs tagged `tag` arrived once; the number that arrived.
size_t expectEachOnce(const std::map<std::string, int>& arrived, const std::string& tag,
                      int count) {
    size_t found = 0;
    for (int i = 0; i < count; ++i) {
        const auto it = arrived.find(tag + "-" + std::to_string(i));
        const int times = it == arrived.end() ? 0 : it->second;
        EXPECT_EQ(times, 1) << tag << "-" << i;
        found += times > 0;
    }
    return found;
}

void expectNothingMovedAside(const fs::path& home) {
    for (const auto& entry : fs::directory_iterator(demoSdkFolder(home))) {
        EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos)
            << entry.path();
    }
}

// 300 logs stored offline, then a start on a disk full to the last block, which stores nothing
// and moves nothing aside; once the disk has room the next start sends every stored log, once.
TEST(ZvtDemoStore, AStartOnAFullDiskKeepsEveryStoredLog) {
    zvt_test::ScriptedServer server;
    testing_support::TempDir home;
    testing_support::TmpfsDisk disk(demoSdkFolder(home.path()), 4 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    storeOffline(home.path(), 300, "stored");
    ASSERT_TRUE(disk.fill());
    const auto full =
        runDemo(server.base(), home.path(), {"--count", "5", "--tag", "full", "--timeout", "1"});
    EXPECT_EQ(full.exitCode, 1) << full.standardOutput << full.standardError;
    expectNothingMovedAside(home.path());
    fs::remove(demoSdkFolder(home.path()) / "filler");
    const auto later =
        runDemo(server.base(), home.path(), {"--count", "0", "--expect", "300", "--timeout", "20"});
    EXPECT_EQ(later.exitCode, 0) << later.standardOutput << later.standardError;
    const auto arrived = accepted(server);
    const size_t got = expectEachOnce(arrived, "stored", 300);
    std::printf("full disk at start: 300 logs stored, %zu arrived\n", got);
    RecordProperty("stored_logs_arrived", std::to_string(got));
}

// One write that fails at the opening (EIO, then ENOSPC, injected into the first pwrite64 of the
// run, which is the opening's first write to the store's index) moves nothing aside: the same run
// opens the store with its next save and sends the 200 stored logs and its own 10, each once.
TEST(ZvtDemoStore, OneFailedWriteAtTheOpeningKeepsEveryStoredLog) {
    const char* strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    for (const char* error : {"EIO", "ENOSPC"}) {
        SCOPED_TRACE(error);
        zvt_test::ScriptedServer server;
        testing_support::TempDir home;
        storeOffline(home.path(), 200, "stored");
        const auto run = runDemo(server.base(), home.path(),
                                 {"--count", "10", "--tag", "run", "--expect", "210"},
                                 {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                                  "-e", std::string("inject=pwrite64:error=") + error + ":when=1"});
        EXPECT_EQ(run.exitCode, 0) << run.standardOutput << run.standardError;
        EXPECT_NE(run.standardError.find("cannot be opened now"), std::string::npos)
            << run.standardError;
        expectNothingMovedAside(home.path());
        const auto arrived = accepted(server);
        const size_t stored = expectEachOnce(arrived, "stored", 200);
        const size_t own = expectEachOnce(arrived, "run", 10);
        std::printf("%s at the opening: 200 stored logs, %zu arrived; 10 new logs, %zu arrived\n",
                    error, stored, own);
    }
}

// 500 logs stored offline; the run that sends them is killed right after its first answer: once
// the demo says the SDK has taken it (the other batches wait at the server, unanswered, until
// then). The next start sends the other 450: no log arrives twice.
TEST(ZvtDemoStore, ARunKilledRightAfterAnAnswerSendsNoLogTwice) {
    testing_support::TempDir home;
    storeOffline(home.path(), 500, "stored");
    std::map<std::string, int> arrived;
    {
        // Before the server, so that they outlive it: its end waits for the handlers.
        testing_support::Gate release;
        std::mutex mutex;
        std::vector<std::string> acceptedBodies;
        bool answered = false;
        testing_support::LoopbackServer server;
        server.post("/logs", [&](const httplib::Request& req, httplib::Response& res) {
            const bool demo = req.body.find("\"demo\"") != std::string::npos;
            bool answer = !demo;
            {
                std::lock_guard lock(mutex);
                if (demo && !answered) answer = answered = true;
                if (answer) acceptedBodies.push_back(req.body);
            }
            if (!answer) {
                release.wait(std::chrono::seconds(20));
                res.status = 503;
                return;
            }
            res.set_content("{}", "application/json");
        });
        std::string base = server.url("/");
        base.pop_back();
        struct Answered {};
        std::string output;
        platform::ProcessOptions options = withinThirtySeconds();
        options.onOutput = [&](const std::string& chunk) {
            output += chunk;
            if (output.find("batch of 50 logs: HTTP 200\n") != std::string::npos) throw Answered{};
        };
        bool killed = false;
        try {
            platform::runProcess(
                {ZVT_DEMO, "--url", base, "--secret", "demo-secret", "--home", home.path().string(),
                 "--count", "0", "--expect", "500", "--timeout", "20"},
                options);
        } catch (const Answered&) {
            killed = true;
        }
        release.open();
        ASSERT_TRUE(killed) << output;
        std::lock_guard lock(mutex);
        for (const auto& body : acceptedBodies) {
            const auto json = nlohmann::json::parse(body);
            for (const auto& log : json["logs"]) {
                if (log.value("type", "") == "demo") ++arrived[log["userId"].get<std::string>()];
            }
        }
    }
    ASSERT_EQ(arrived.size(), 50u);
    zvt_test::ScriptedServer server;
    const auto next =
        runDemo(server.base(), home.path(), {"--count", "0", "--expect", "450", "--timeout", "20"});
    EXPECT_EQ(next.exitCode, 0) << next.standardOutput << next.standardError;
    for (const auto& [id, times] : accepted(server)) arrived[id] += times;
    const size_t got = expectEachOnce(arrived, "stored", 500);
    size_t twice = 0;
    for (const auto& [id, times] : arrived) twice += times > 1;
    std::printf("killed after an answer: 500 stored logs, %zu arrived, %zu of them twice\n", got,
                twice);
}

// A start that cannot open the store for a reason outside the file leaves it where it is, and a
// copy that start could not read is not noted as salvaged: the next start, with the descriptors
// and ownership a user normally has, sends every stored log once (the limited start sends to a
// closed port, so that only the next one sends). The causes are real: a child
// with too few descriptors (RLIMIT_NOFILE), and a child dropped to the user nobody whose store
// file is root's and private (as after a run with sudo). The last case finds the store as an
// earlier version left it, moved aside as a damaged copy.
TEST(ZvtDemoStore, AStoreThatCannotBeOpenedIsKeptAndSentLater) {
    using testing_support::kOtherUser;
    struct Case {
        const char* name;
        testing_support::ChildLimits limits;
        bool asEarlierCopy;
    };
    const std::vector<Case> cases{
        {"10 descriptors", {.openFiles = 10}, false},
        {"12 descriptors", {.openFiles = 12}, false},
        {"14 descriptors, a copy to salvage", {.openFiles = 14}, true},
        {"owned by root", {.user = kOtherUser, .group = kOtherUser}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.limits.user && testing_support::whyNoOtherUser()) {
            std::printf("%s: skipped, %s\n", c.name, testing_support::whyNoOtherUser()->c_str());
            continue;
        }
        zvt_test::ScriptedServer server;
        testing_support::TempDir home;
        storeOffline(home.path(), 200, "stored");
        const fs::path folder = demoSdkFolder(home.path());
        const fs::path store =
            c.asEarlierCopy ? folder / "Logs.sqlite.corrupt" : folder / "Logs.sqlite";
        if (c.asEarlierCopy) fs::rename(folder / "Logs.sqlite", store);
        if (c.limits.user) {
            ASSERT_TRUE(testing_support::giveToOtherUser(home.path()));
            ASSERT_EQ(::chown(store.c_str(), 0, 0), 0);
            ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
        }
        const std::string before = testing_support::readAll(store);
        const int64_t rowsBefore = storeRows(home.path());
        bool opened = false;
        {
            testing_support::ProgramProcess run(
                ZVT_DEMO,
                {"--url", "http://127.0.0.1:9", "--secret", "demo-secret", "--home",
                 home.path().string(), "--count", "5", "--tag", "limited", "--timeout", "1"},
                testing_support::programEnvironment(home.path()), {}, c.limits);
            const auto status = run.waitForExit(std::chrono::seconds(30));
            ASSERT_TRUE(status) << run.output();
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 125) << run.output();
            EXPECT_EQ(testing_support::occurrences(run.output(), "moved aside"), 0) << run.output();
            opened = testing_support::occurrences(run.output(), "cannot be opened now") == 0;
            // The logs of that run wait in memory for the store, not for a disk that is not full.
            EXPECT_EQ(testing_support::occurrences(run.output(), "disk full"), 0) << run.output();
        }
        // How many descriptors a start needs depends on what its threads hold open at that
        // moment: a limited start may open the store after all, and then keeps its 5 logs there.
        const bool limitedStored = storeRows(home.path()) > rowsBefore;
        if (c.asEarlierCopy || !limitedStored) {
            EXPECT_TRUE(testing_support::readAll(store) == before) << "the store file changed";
        }
        struct stat st {};
        EXPECT_EQ(::stat(store.c_str(), &st), 0) << "the store file is gone";
        if (c.limits.user) {
            EXPECT_EQ(st.st_uid, 0u);
        }
        if (c.asEarlierCopy) {
            EXPECT_FALSE(fs::exists(store.string() + ".salvaged"));
            EXPECT_FALSE(fs::exists(folder / "Logs.sqlite.corrupt-2"));
        } else {
            expectNothingMovedAside(home.path());
        }
        // The next start ends once it has sent as many demo logs as are stored: the limited
        // run's go in that count, and may go before the older ones.
        const auto later =
            runDemo(server.base(), home.path(),
                    {"--count", "0", "--expect", limitedStored ? "205" : "200", "--timeout", "20"});
        EXPECT_EQ(later.exitCode, 0) << later.standardOutput << later.standardError;
        const size_t got = expectEachOnce(accepted(server), "stored", 200);
        std::printf("%s: the limited run %s the store; 200 logs stored, %zu arrived\n", c.name,
                    opened ? "opened" : "could not open", got);
    }
}

TEST(ZvtDemo, BadArgumentsGetTheUsage) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {ZVT_DEMO},
             {ZVT_DEMO, "--url", "http://127.0.0.1:9", "--secret", "s", "--count", "x"},
             {ZVT_DEMO, "--url", "http://127.0.0.1:9", "--secret", "s", "--bogus"}}) {
        const auto result = platform::runProcess(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.standardError.find("usage: zvt-demo"), std::string::npos);
    }
}

}  // namespace
#endif
