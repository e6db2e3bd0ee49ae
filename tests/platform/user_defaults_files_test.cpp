// The settings file and its journal as the system may leave them: a named pipe, a file the user
// may not read, a link planted by another user, a folder that cannot be written, a second program
// writing the same file. Cases that need another user, a umask or a hang limit run the store in
// a child process of their own.
#include "tests/support/ChildRun.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDir.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::UserDefaults;
using testing_support::ChildSetup;
using testing_support::kOtherUser;
using testing_support::runInChild;
using testing_support::TempDir;
using testing_support::whyNoOtherUser;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s;
constexpr char kStored[] = "{\n  \"RecentDocumentURLs\": [\"/home/driver/a.gld\"]\n}\n";

// What a store on `file` makes of it: its load problem, and whether a change could be saved.
std::string storeVerdict(const fs::path& file) {
    UserDefaults store(file, std::chrono::milliseconds(500));
    store.writeAhead("ZVInstallId");
    store.setString("ZVInstallId", "new id");
    const bool saved = store.synchronize();
    const auto problem = store.loadProblem();
    if (!problem) return saved ? "saved" : "not saved";
    return problem->file.filename().string() + ": " + problem->reason +
           (saved ? ", saved" : ", not saved");
}

// A test folder the other user can reach (not list) things in.
void openToOtherUser(const TempDir& dir) {
    fs::permissions(dir.path(), fs::perms(0711));
}

// Gives `path` itself (a link itself, not what it names) to the other user.
void giveOneToOtherUser(const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
}

TEST(SettingsFiles, ANamedPipeIsToldAndNeverWaitedOn) {
    for (const std::string name : {"defaults.json", "defaults.json.ahead"}) {
        TempDir dir;
        const fs::path file = dir / "defaults.json";
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        // A read of the pipe would wait for a writer for ever: the child would never answer.
        const auto verdict = runInChild([&] { return storeVerdict(file); }, {}, kLimit);
        ASSERT_TRUE(verdict.has_value()) << name << ": the store waited on the pipe";
        EXPECT_EQ(*verdict, name + ": it is a named pipe, not saved");
        EXPECT_TRUE(fs::is_fifo(dir / name)) << name;
    }
}

TEST(SettingsFiles, AFileTheUserMayNotReadIsLeftAsItIs) {
    if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
    TempDir dir;
    openToOtherUser(dir);
    const fs::path folder = dir / "Gridlark";
    const fs::path file = dir.write("Gridlark/defaults.json", kStored);
    fs::permissions(folder, fs::perms(0700));
    fs::permissions(file, fs::perms::none);
    giveOneToOtherUser(folder);
    giveOneToOtherUser(file);
    const auto verdict =
        runInChild([&] { return storeVerdict(file); }, ChildSetup::otherUser(), kLimit);
    EXPECT_EQ(verdict, "defaults.json: Permission denied, not saved");
    // Neither moved aside nor replaced: the recent files and the install id are still there.
    EXPECT_EQ(testing_support::readAll(file), kStored);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::none);
    EXPECT_FALSE(fs::exists(folder / "defaults.json.corrupt"));
    EXPECT_FALSE(fs::exists(folder / "defaults.json.ahead"));
}

TEST(SettingsFiles, ALinkPlantedByAnotherUserIsNeverFollowed) {
    if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
    // The victim's own file, which the link points at; the links are the other user's (this
    // process), in a folder of theirs and in one of the victim's.
    for (const bool victimsFolder : {false, true}) {
        TempDir dir;
        openToOtherUser(dir);
        const fs::path victim = dir.write("victim/secret", "the victim's own\n");
        fs::permissions(dir / "victim", fs::perms(0700));
        fs::permissions(victim, fs::perms(0600));
        giveOneToOtherUser(dir / "victim");
        giveOneToOtherUser(victim);
        const fs::path folder = dir / "config/Gridlark";
        fs::create_directories(folder);
        fs::permissions(dir / "config", fs::perms(0711));
        fs::permissions(folder, fs::perms(victimsFolder ? 0700 : 0777));
        fs::create_symlink(victim, folder / "defaults.json.ahead");
        if (victimsFolder) giveOneToOtherUser(folder);
        const auto verdict = runInChild([&] { return storeVerdict(folder / "defaults.json"); },
                                        ChildSetup::otherUser(), kLimit);
        EXPECT_EQ(verdict, victimsFolder ? "defaults.json.ahead: it is a link, not saved"
                                         : "Gridlark: " + folder.string() +
                                               " belongs to another user, not saved");
        EXPECT_EQ(testing_support::readAll(victim), "the victim's own\n") << victimsFolder;
        EXPECT_TRUE(fs::is_symlink(folder / "defaults.json.ahead"));
    }
}

// The reason a failed save gives is the system's, for the folder that could not be made too.
TEST(SettingsFiles, ASaveThatFailsNamesItsRealCause) {
    std::vector<std::string> errors;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        UserDefaults::kWriteFailedNotification, nullptr,
        [&](const platform::Notification& n) { errors.push_back(*n.value<std::string>("error")); });
    {
        TempDir dir;
        testing_support::ReadOnlyFolder readOnly(dir.path());
        if (!readOnly.ok()) GTEST_SKIP() << readOnly.whyNot();
        UserDefaults store(dir / "config/Gridlark/defaults.json");
        store.setString("Default_DisplayMode", "1");
        EXPECT_FALSE(store.synchronize());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::strerror(readOnly.how() == "permissions" ? EACCES : EROFS));
    }
    if (const auto why = whyNoOtherUser()) GTEST_SKIP() << *why;
    TempDir dir;
    openToOtherUser(dir);
    fs::create_directory(dir / "config");
    fs::permissions(dir / "config", fs::perms(0500));
    giveOneToOtherUser(dir / "config");
    const auto verdict = runInChild(
        [&] {
            std::string error;
            platform::ObserverToken told =
                platform::NotificationCenter::defaultCenter().addObserver(
                    UserDefaults::kWriteFailedNotification, nullptr,
                    [&](const platform::Notification& n) {
                        error = *n.value<std::string>("error");
                    });
            UserDefaults store(dir / "config/Gridlark/defaults.json");
            store.setString("Default_DisplayMode", "1");
            return error;
        },
        ChildSetup::otherUser(), kLimit);
    EXPECT_EQ(verdict, std::strerror(EACCES));
}

// Two programs on one settings file: each write keeps what the other changed meanwhile.
TEST(SettingsFiles, TwoStoresOnOneFileKeepEachOthersChanges) {
    TempDir dir;
    const fs::path file = dir / "defaults.json";
    {
        UserDefaults first(file);
        first.setString("shared", "before");
    }
    UserDefaults a(file);
    UserDefaults b(file);
    a.setString("window", "a's place");
    a.removeObjectForKey("shared");
    b.setString("turnONOROFF", "1");
    a.setString("both", "a");
    b.setString("both", "b");  // the later write wins a key both changed
    UserDefaults reader(file);
    EXPECT_EQ(reader.stringForKey("window"), "a's place");
    EXPECT_EQ(reader.stringForKey("turnONOROFF"), "1");
    EXPECT_FALSE(reader.hasKey("shared"));
    EXPECT_EQ(reader.stringForKey("both"), "b");
    // What the other wrote is read back here too.
    EXPECT_EQ(b.stringForKey("window"), "a's place");
}

}  // namespace
