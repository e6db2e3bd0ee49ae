// The crash reports' folders without a home in the environment and under a umask of 000: in the
// user's own home, every level the owner's only. Each case runs in a child process of its own.
#include "tests/support/ChildRun.h"
#include "tests/support/TempDir.h"

#include "ZVCrashReporter/Source/ZVCrashReportFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ChildSetup;
using testing_support::runInChild;
using namespace std::chrono_literals;

TEST(CrashReportFolderModes, WithoutAHomeTheReportsStayInTheUsersOwnHome) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const auto base = runInChild([] { return ZVCrashReportFolder::defaultBase().string(); },
                                 ChildSetup::withoutHome(), 20s);
    EXPECT_EQ(base, (fs::path(entry->pw_dir) / ".local/share").string());
}

TEST(CrashReportFolderModes, EveryLevelMadeIsTheOwnersOnlyWhateverTheUmask) {
    testing_support::TempDir dir;
    const fs::path folder = dir / "share/dev.gridlark.crash/Gridlark";
    const auto made = runInChild(
        [&] {
            int error = 0;
            return std::string(ZVCrashReportFolder::makePrivateFolder(folder, error) ? "made"
                                                                                     : "refused");
        },
        ChildSetup::withUmask(0), 20s);
    EXPECT_EQ(made, "made");
    for (const fs::path& level : {dir / "share", dir / "share/dev.gridlark.crash", folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(level.c_str(), &info), 0) << level;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << level;
    }
    // A folder others may write to could hold their links: refused.
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms(0777));
    int error = 0;
    EXPECT_FALSE(ZVCrashReportFolder::makePrivateFolder(dir / "open", error));
    EXPECT_EQ(error, EPERM);
}

}  // namespace
