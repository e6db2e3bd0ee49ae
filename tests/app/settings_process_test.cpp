// The real program beside settings files it must not read: a named pipe in the file's or the
// journal's place, a file the user may not read (as another user: the tests run as root, whom
// no mode stops). It starts, loads a session, says why on stderr, and leaves the file as it was.
#include "tests/support/ChildRun.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempDir.h"

#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::kOtherUser;
using testing_support::ProgramProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr auto kLimit = 20s;
constexpr char kStored[] = "{\n  \"RecentDocumentURLs\": [\"/home/driver/a.gld\"]\n}\n";

void quit(ProgramProcess& program) {
    program.terminate();
    const auto status = program.waitForExit(kLimit);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.output();
}

TEST(SettingsProcess, AProgramStartsBesideSettingsItMustNotRead) {
    const fs::path sample = platform::folders::programResources() / "samples" / "sample.gld";
    struct Case {
        const char* name;
        const char* pipe;  // made a named pipe, or none
        bool unreadable;   // defaults.json of mode 000, the program run as another user
        const char* told;
    };
    const std::vector<Case> cases = {
        {"the file a pipe", "defaults.json", false, "defaults.json not read (it is a named pipe)"},
        {"the journal a pipe", "defaults.json.ahead", false,
         "defaults.json.ahead not read (it is a named pipe)"},
        {"the file unreadable", nullptr, true, "defaults.json not read (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && testing_support::whyNoOtherUser()) {
            std::printf("skipped %s: %s\n", c.name, testing_support::whyNoOtherUser()->c_str());
            continue;
        }
        TempDir home;
        const fs::path folder = home / "config" / "Gridlark";
        const fs::path file = home.write("config/Gridlark/defaults.json", kStored);
        fs::permissions(folder, fs::perms::owner_all);
        if (c.pipe != nullptr) {
            fs::remove(folder / c.pipe);
            ASSERT_EQ(::mkfifo((folder / c.pipe).c_str(), 0600), 0);
        }
        const auto env = testing_support::programEnvironment(home.path());
        testing_support::ChildLimits asOtherUser;
        if (c.unreadable) {
            fs::permissions(home.path(), fs::perms(0755));
            fs::permissions(file, fs::perms::none);
            testing_support::giveToOtherUser(home.path());
            asOtherUser.user = kOtherUser;
            asOtherUser.group = kOtherUser;
        }
        ProgramProcess program(GRIDLARK_EXECUTABLE, {sample.string()}, env, {}, asOtherUser);
        // A read of a pipe would wait for a writer before any window: the load never comes.
        ASSERT_TRUE(program.waitForOutput("gridlark: lap table filled (5 laps)", 1, kLimit))
            << program.output();
        EXPECT_NE(program.output().find(c.told), std::string::npos) << program.output();
        quit(program);
        // Left as it was: no file moved aside, none made in its place.
        if (c.pipe != nullptr) {
            EXPECT_TRUE(fs::is_fifo(folder / c.pipe));
        }
        if (c.unreadable) {
            EXPECT_EQ(fs::status(file).permissions(), fs::perms::none);
            fs::permissions(file, fs::perms::owner_read);
        }
        EXPECT_EQ(fs::is_regular_file(file) ? testing_support::readAll(file) : kStored, kStored);
        EXPECT_FALSE(fs::exists(folder / "defaults.json.corrupt"));
    }
}

}  // namespace
