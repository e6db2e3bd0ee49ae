// The program as a user runs it under a limit on its address space (ulimit -v) or its descriptors
// (ulimit -n): it runs, and a termination request ends it, or it ends at once with a line that
// names the cause; never a black window that no signal ends, never an abort or a trap.
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramProcess;

constexpr const char* kFilledLine = "lap table filled";
constexpr const char* kCannotGoOn = "gridlark: cannot go on: ";
constexpr const char* kGraceOver = "gridlark: the window did not close within the grace time";

// Limits from ones a start cannot get through to ones it runs under, and none. Before, 1000 MB
// ended in an uncaught exception (status 134), 1200 MB left the main thread waiting for ever for a
// toolkit thread that never started, deaf to SIGTERM, and 12 descriptors ended in a trap when the
// event loop of a new thread could not be made.
TEST(ProgramLimits, UnderALimitItRunsOrSaysWhyAndATerminationEndsIt) {
    struct Case {
        std::string name;
        testing_support::ChildLimits limits;
    };
    std::vector<Case> cases;
    // A sanitizer's shadow memory needs more address space than these limits give.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    for (const rlim_t megabytes : {400, 600, 1000, 1200}) {
        cases.push_back({std::to_string(megabytes) + " MB", {.addressSpace = megabytes << 20}});
    }
#endif
    cases.push_back({"12 descriptors", {.openFiles = 12}});
    cases.push_back({"no limit", {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir home;
        const auto session = home.path() / "sample.gld";
        ASSERT_TRUE(testing_support::writeSessionFile(
            session,
            testing_support::generateSession(testing_support::bundledSampleOptions()).text));
        const std::string closed =
            "http://127.0.0.1:" + std::to_string(testing_support::LoopbackServer::closedPort());
        const auto env = testing_support::programEnvironment(
            home.path(), {"GRIDLARK_TELEMETRY=on", "GRIDLARK_TELEMETRY_URL=" + closed});
        ProgramProcess program(GRIDLARK_EXECUTABLE, {session.string()}, env, {}, c.limits);
        ASSERT_TRUE(program.started());
        // Wakes on the line or on the program's end; only a hang waits out the limit.
        program.waitUntil(
            [](const std::string& out) { return out.find(kFilledLine) != std::string::npos; }, 60s);
        const std::string before = program.output();
        const bool filled = before.find(kFilledLine) != std::string::npos;
        // Without the line the output ended with the program, or the program hangs: its end wakes
        // the wait at once.
        const bool endedByItself = program.waitForExit(filled ? 0s : 10s).has_value();
        if (!endedByItself) program.terminate();
        const auto status = program.waitForExit(30s);
        ASSERT_TRUE(status) << "a termination request did not end the program\n"
                            << program.output();
        const std::string output = program.output();
        // It quit as asked, or the grace time ended it, or it ended naming what it could not have.
        const bool quit = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
        const bool graceOver = WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM &&
                               output.find(kGraceOver) != std::string::npos;
        const bool named = WIFEXITED(*status) && WEXITSTATUS(*status) == 1 &&
                           output.find(kCannotGoOn) != std::string::npos;
        if (endedByItself) {
            EXPECT_TRUE(named) << output;
        } else {
            EXPECT_TRUE(quit || graceOver || named) << output;
        }
        std::printf("%s: %s\n", c.name.c_str(),
                    endedByItself ? "ended at once naming the cause"
                    : filled      ? "ran; a termination request ended it"
                                  : "a termination request ended it before the table filled");
    }
}

}  // namespace
