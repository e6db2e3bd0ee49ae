// The program's folders: where they are without a home in the environment, the modes they are
// made with whatever the umask, the folders of other users that are refused, and the desktop
// folder a user's XDG settings name. Each case that changes the umask, the environment or the
// user runs in a child process of its own.
#include "platform/Folders.h"

#include "tests/support/ChildRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace folders = platform::folders;
using testing_support::ChildSetup;
using testing_support::runInChild;
using testing_support::TempDir;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s;

std::string modeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", info.st_mode & 07777);
    return text;
}

// Sets an environment variable for the scope of a case (and takes it back).
struct ScopedEnv {
    std::string name;
    std::optional<std::string> before;
    ScopedEnv(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) before = v;
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    ~ScopedEnv() { before ? ::setenv(name.c_str(), before->c_str(), 1) : ::unsetenv(name.c_str()); }
};

TEST(ProgramFolders, WithoutHomeTheyAreInTheUsersHomeFromTheUserDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const fs::path expected = entry->pw_dir;
    const auto answer = runInChild(
        [] {
            return folders::home().string() + "\n" + folders::configHome().string() + "\n" +
                   folders::dataHome().string() + "\n" + folders::cacheHome().string();
        },
        ChildSetup::withoutHome(), kLimit);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, expected.string() + "\n" + (expected / ".config").string() + "\n" +
                           (expected / ".local/share").string() + "\n" +
                           (expected / ".cache").string());
    EXPECT_EQ(answer->find("/tmp"), std::string::npos) << *answer;
}

TEST(ProgramFolders, AreMadeForTheirOwnerOnlyWhateverTheUmask) {
    TempDir dir;
    const auto answer = runInChild(
        [&] {
            std::string problem;
            const int made = folders::makePrivateFolder(dir / "a/b/settings", &problem);
            // A file written into a folder not there yet: its folders are the owner's only too.
            const bool written = folders::writeFileAtomically(dir / "c/d/file", "x", false, 0600);
            return std::to_string(made) + problem + (written ? " written" : " not written");
        },
        ChildSetup::withUmask(0), kLimit);
    ASSERT_EQ(answer, "0 written");
    for (const char* folder : {"a", "a/b", "a/b/settings", "c", "c/d"}) {
        EXPECT_EQ(modeOf(dir / folder), "0700") << folder;
    }
}

TEST(ProgramFolders, AFolderOthersCouldHavePreparedIsRefused) {
    TempDir dir;
    std::string problem;
    // Writable by everyone: another user may have put links in it.
    fs::create_directory(dir / "open");
    fs::permissions(dir / "open", fs::perms(0777));
    EXPECT_EQ(folders::makePrivateFolder(dir / "open", &problem), EPERM);
    EXPECT_NE(problem.find("can be written by other users"), std::string::npos) << problem;
    EXPECT_EQ(modeOf(dir / "open"), "0777");  // refused, not taken over
    // A link to a folder is not the folder.
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(folders::makePrivateFolder(dir / "link", &problem), ENOTDIR);
    // The user's own group may write to one made under a umask of 002: made the owner's only.
    fs::create_directory(dir / "group");
    ::chown((dir / "group").c_str(), ::geteuid(), ::getegid());
    fs::permissions(dir / "group", fs::perms(0775));
    EXPECT_EQ(folders::makePrivateFolder(dir / "group", &problem), 0) << problem;
    EXPECT_EQ(modeOf(dir / "group"), "0700");

    if (const auto why = testing_support::whyNoOtherUser()) GTEST_SKIP() << *why;
    // Another user's folder, as one made first in a shared place.
    fs::create_directory(dir / "theirs");
    fs::permissions(dir / "theirs", fs::perms(0700));
    ASSERT_EQ(
        ::chown((dir / "theirs").c_str(), testing_support::kOtherUser, testing_support::kOtherUser),
        0);
    EXPECT_EQ(folders::makePrivateFolder(dir / "theirs", &problem), EPERM);
    EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
}

TEST(DesktopFolder, IsReadFromUserDirsAsXdgUserDirReadsIt) {
    const fs::path home = "/home/driver";
    struct Case {
        std::string text;
        std::optional<fs::path> desktop;
    };
    const std::vector<Case> cases = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home / "Desktop"},
        {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         home / "Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/srv/desk top\"\n", fs::path("/srv/desk top")},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", home},  // the desktop switched off: the home
        {"  XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"\r\n", home / "a\"b"},
        {"XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"\n", home / "two"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", std::nullopt},
        {"#XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folders::userDirIn(c.text, "DESKTOP", home), c.desktop) << c.text;
    }
}

TEST(DesktopFolder, AFileAskedForGoesWhereTheDesktopIsElseToTheHome) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv named("XDG_DESKTOP_DIR", std::nullopt);
    // No ~/Desktop, no user-dirs.dirs (a fresh account, a window manager alone): the home.
    EXPECT_EQ(folders::desktopOrHome(), dir.path());
    // The desktop's folder has another name, which user-dirs.dirs gives.
    dir.write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(folders::desktopOrHome(), dir.path());  // named, but not there
    fs::create_directory(dir / "Bureau");
    EXPECT_EQ(folders::desktopOrHome(), dir / "Bureau");
}

}  // namespace
