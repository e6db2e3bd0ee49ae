// The program's start as a user meets it: the real program started on a session begins reading
// the file before the toolkit's libraries are even loaded, and a program whose own module is
// missing or broken says so in one line and ends with a failure instead of crashing.
#include "tests/support/ProgramProcess.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr auto kLimit = 60s;

fs::path writeSession(const TempDir& home) {
    testing_support::SessionOptions options;
    options.laps = 2;
    options.withLapTiming = true;
    const fs::path file = home / "session.gld";
    EXPECT_TRUE(
        testing_support::writeSessionFile(file, testing_support::generateSession(options).text));
    return file;
}

// The first line of `log` (strace's, one system call a line) that holds `text`; npos for none.
std::size_t firstLineWith(const std::vector<std::string>& log, const std::string& text) {
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].find(text) != std::string::npos) return i;
    }
    return std::string::npos;
}

// The reading of the named session begins while the dynamic loader still loads the toolkit: the
// program's open of the file comes before the open of the toolkit's core library. Each open is
// held a moment by the tracer, on every thread alike, so the order does not hang on how soon
// the reading thread is first scheduled against the handful of opens before the toolkit's.
TEST(ProgramStartProcess, ReadsANamedSessionBeforeLoadingTheToolkit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build's program loads the toolkit at its start (app/CMakeLists)";
#endif
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace)) GTEST_SKIP() << "strace is not installed";
    TempDir home;
    const fs::path file = writeSession(home);
    const fs::path log = home / "opens.txt";
    ProgramProcess traced(strace,
                          {"-f", "-qq", "-o", log.string(), "-e", "trace=openat", "-e",
                           "inject=openat:delay_enter=2000", GRIDLARK_EXECUTABLE, file.string()},
                          testing_support::programEnvironment(home.path()));
    ASSERT_TRUE(traced.waitForOutput("gridlark: lap table filled (2 laps)", 1, kLimit))
        << traced.output();
    // The program is the tracer's one child; it quits as it always does, and the tracer with it.
    std::ifstream children("/proc/" + std::to_string(traced.pid()) + "/task/" +
                           std::to_string(traced.pid()) + "/children");
    pid_t program = 0;
    ASSERT_TRUE(children >> program) << "no program under the tracer";
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    const auto status = traced.waitForExit(kLimit);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << traced.output();

    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::size_t session = firstLineWith(lines, "\"" + file.string() + "\"");
    const std::size_t toolkit = firstLineWith(lines, "/libQt6Core.so");
    ASSERT_NE(session, std::string::npos) << "the session was never opened";
    ASSERT_NE(toolkit, std::string::npos) << "the toolkit was never opened";
    EXPECT_LT(session, toolkit) << "the session's open:\n"
                                << lines[session] << "\nthe toolkit's:\n"
                                << lines[toolkit];
}

// The program in an install of its own whose module folder holds no usable program module.
TEST(ProgramStartProcess, WithoutItsModuleTheProgramSaysSoAndFails) {
    const struct {
        const char* name;
        const char* module;  // the module file's content; null: no file at all
    } cases[] = {
        {"missing", nullptr},
        {"not a library", "not a shared object\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const fs::path prefix = home / "prefix";
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "lib" / "gridlark");
        const fs::path program = prefix / "bin" / "gridlark";
        std::error_code error;
        fs::create_hard_link(GRIDLARK_EXECUTABLE, program, error);
        if (error) fs::copy_file(GRIDLARK_EXECUTABLE, program);
        const fs::path module = prefix / "lib" / "gridlark" / "gridlark-program.so";
        if (c.module != nullptr) std::ofstream(module) << c.module;

        ProgramProcess started(program, {writeSession(home).string()},
                               testing_support::programEnvironment(home.path()));
        const auto status = started.waitForExit(kLimit);
        ASSERT_TRUE(status.has_value());
        const std::string output = started.output();
        ASSERT_TRUE(WIFEXITED(*status)) << output;
        EXPECT_EQ(WEXITSTATUS(*status), 1) << output;
        EXPECT_EQ(output.rfind("gridlark: cannot start: " + module.string(), 0), 0u) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

}  // namespace
