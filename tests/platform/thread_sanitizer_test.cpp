// Under ThreadSanitizer (make tsan): the suppressions that quiet the test server library's own
// reports must leave ours loud. A handler of a loopback server and the test that set it up, racing
// on a plain variable, are reported with the handler's frame.
#include "tests/support/LoopbackServer.h"

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#if defined(__SANITIZE_THREAD__)
namespace {

int lapCount = 0;  // written by the test, read by the handler, with no order between them
std::atomic<int> stage{0};

// The handler reads lapCount while the test writes it; the relaxed flags only make sure that
// both accesses happen, and order nothing.
void raceWithAHandler() {
    testing_support::LoopbackServer server;
    server.get("/laps", [](const httplib::Request&, httplib::Response& response) {
        stage.store(1, std::memory_order_relaxed);
        while (stage.load(std::memory_order_relaxed) != 2) std::this_thread::yield();
        response.set_content(std::to_string(lapCount), "text/plain");
    });
    std::thread client([&server] { httplib::Client("127.0.0.1", server.port()).Get("/laps"); });
    while (stage.load(std::memory_order_relaxed) != 1) std::this_thread::yield();
    lapCount = 12;
    stage.store(2, std::memory_order_relaxed);
    client.join();
}

TEST(ThreadSanitizerReports, AHandlerRacingItsTestIsReported) {
    if (std::getenv("GRIDLARK_RACE_WITH_A_HANDLER") != nullptr) {
        raceWithAHandler();
        return;
    }
    // In a child of its own, with the suppressions this run was given (TSAN_OPTIONS).
    platform::ProcessOptions options;
    options.timeout = std::chrono::minutes(2);
    const auto result = platform::runProcess(
        {"env", "GRIDLARK_RACE_WITH_A_HANDLER=1", std::filesystem::read_symlink("/proc/self/exe"),
         "--gtest_filter=ThreadSanitizerReports.AHandlerRacingItsTestIsReported"},
        options);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_NE(result.standardError.find("WARNING: ThreadSanitizer: data race"), std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find("raceWithAHandler"), std::string::npos)
        << result.standardError;
}

}  // namespace
#endif
