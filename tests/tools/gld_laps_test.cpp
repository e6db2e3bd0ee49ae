// gld-laps as a user runs it: on what the program refuses to open, and under a limit on its
// address space.
#include "tests/support/ProgramProcess.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>

#ifdef GLD_LAPS
namespace {

namespace fs = std::filesystem;
using testing_support::ProgramProcess;

// Runs gld-laps on `file` under `limits`; the wait status, or nothing when it did not end within
// the limit (it is killed then).
std::optional<int> runLaps(const fs::path& file, const testing_support::ChildLimits& limits,
                           std::string& output) {
    testing_support::TempDir home;
    ProgramProcess laps(GLD_LAPS, {file.string()}, testing_support::programEnvironment(home.path()),
                        file.parent_path(), limits);
    const auto status = laps.waitForExit(std::chrono::seconds(30));
    output = laps.output();
    return status;
}

// A FIFO would wait for a writer for ever, a link to /dev/zero read for ever: the tool refuses
// them, and a folder or a missing file, as the program does, before it opens anything.
TEST(GldLaps, RefusesWhatTheProgramRefusesToOpen) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"missing file", [](const fs::path&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir folder;
        const fs::path file = folder.path() / "session.gld";
        c.make(file);
        std::string output;
        const auto status = runLaps(file, {}, output);
        ASSERT_TRUE(status) << "gld-laps did not end\n" << output;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << output;
        EXPECT_NE(output.find("gld-laps: " + file.string() + ": cannot"), std::string::npos)
            << output;
    }
}

// Under a tight limit the load cannot have its threads or its memory: the tool says so and exits
// 1, never 0 with no laps; with room it prints the laps.
TEST(GldLaps, UnderAnAddressSpaceLimitItLoadsOrSaysWhyNot) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than these limits give";
#endif
    testing_support::TempDir folder;
    const fs::path file = folder.path() / "limited.gld";
    ASSERT_TRUE(testing_support::writeSessionFile(
        file, testing_support::generateSession(testing_support::SessionOptions{}).text));
    int refused = 0;
    for (const rlim_t megabytes : {100, 150, 200, 400}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        std::string output;
        const auto status = runLaps(file, {.addressSpace = megabytes << 20}, output);
        ASSERT_TRUE(status) << "gld-laps did not end\n" << output;
        ASSERT_TRUE(WIFEXITED(*status)) << output;
        if (WEXITSTATUS(*status) == 0) {
            EXPECT_GE(testing_support::occurrences(output, "\nlimited\t"), 5) << output;
        } else {
            ++refused;
            EXPECT_EQ(WEXITSTATUS(*status), 1) << output;
            const bool named = output.find("not enough memory") != std::string::npos ||
                               output.find("a thread could not be started") != std::string::npos;
            EXPECT_TRUE(named) << output;
        }
        std::printf("%d MB: exit %d\n", static_cast<int>(megabytes), WEXITSTATUS(*status));
    }
    RecordProperty("limits_refused", refused);
}

}  // namespace
#endif
