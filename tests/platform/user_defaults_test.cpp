#include "tests/support/TempDir.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::UserDefaults;
using testing_support::TempDir;

TEST(UserDefaults, TypedValuesSurviveReopen) {
    TempDir dir;
    const auto file = dir / "prefs/defaults.json";
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    {
        UserDefaults d(file);
        d.setBool("flag", true);
        d.setInteger("count", 42);
        d.setDouble("ratio", 0.25);
        d.setString("name", "Üsküdar");
        d.setDate("when", when);
        d.setData("blob", {0, 1, 2, 255});
        d.setObject("list", nlohmann::json::array({1, "two", nlohmann::json{{"k", false}}}));
        d.setString("gone", "x");
        d.removeObjectForKey("gone");
    }
    UserDefaults d(file);
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_EQ(d.integerForKey("count"), 42);
    EXPECT_DOUBLE_EQ(d.objectForKey("ratio")->get<double>(), 0.25);
    EXPECT_EQ(d.stringForKey("name"), "Üsküdar");
    EXPECT_EQ(d.dateForKey("when"), when);
    EXPECT_EQ(d.dataForKey("blob"), (UserDefaults::Bytes{0, 1, 2, 255}));
    EXPECT_EQ((*d.objectForKey("list"))[1], "two");
    EXPECT_FALSE(d.hasKey("gone"));
    // Absent and mistyped values read as the neutral value.
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_EQ(d.stringForKey("list"), std::nullopt);
    EXPECT_EQ(d.dateForKey("count"), std::nullopt);
}

TEST(UserDefaults, TornOrCorruptFileIsMovedAsideAndAFreshStoreStarts) {
    for (const std::string& bytes :
         std::vector<std::string>{"{\"flag\": tr", "[1, 2]", std::string("\0\xff\xfe", 3)}) {
        TempDir dir;
        const auto file = dir.write("defaults.json", bytes);
        testing::internal::CaptureStderr();
        UserDefaults d(file);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("moved aside"), std::string::npos);
        EXPECT_FALSE(d.hasKey("flag"));
        EXPECT_EQ(testing_support::readAll(dir / "defaults.json.corrupt"), bytes);
        d.setBool("flag", true);
        EXPECT_TRUE(UserDefaults(file).boolForKey("flag"));
    }
}

// A file edited by hand or written by another program may hold any number; a reading the type
// cannot stand for is absent, never a value made up by an overflowing conversion.
TEST(UserDefaults, ValuesEditedOutOfRangeReadAsAbsentNotAsGarbage) {
    TempDir dir;
    const auto file =
        dir.write("defaults.json", R"({"big": 1e300, "small": -1e300, "huge": 18446744073709551615,
        "fine": 2.9, "far": {"$date": 1e300}, "before": {"$date": -1e300},
        "when": {"$date": 1700000000.5}, "text": "12abc", "badData": {"$data": "@@"}})");
    UserDefaults d(file);
    EXPECT_EQ(d.integerForKey("big"), 0);
    EXPECT_EQ(d.integerForKey("small"), 0);
    EXPECT_EQ(d.integerForKey("huge"), 0);
    EXPECT_EQ(d.integerForKey("fine"), 2);
    EXPECT_EQ(d.integerForKey("text"), 12);
    EXPECT_FALSE(d.dateForKey("far"));
    EXPECT_FALSE(d.dateForKey("before"));
    ASSERT_TRUE(d.dateForKey("when"));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(
                  d.dateForKey("when")->time_since_epoch())
                  .count(),
              1'700'000'000'500);
    EXPECT_FALSE(d.dataForKey("badData"));
}

TEST(UserDefaults, WritesLeaveNoTemporaryFiles) {
    TempDir dir;
    UserDefaults d(dir / "defaults.json");
    for (int i = 0; i < 20; ++i) d.setInteger("i", i);
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

}  // namespace

TEST(UserDefaults, TheFileIsReadableByItsOwnerOnly) {
    TempDir dir;
    const auto file = dir / "defaults.json";
    // One written earlier with wider rights gets the owner's only at the next write.
    dir.write("defaults.json", "{}");
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    UserDefaults d(file);
    d.setString("recent", "/home/someone/session.gld");
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600));
}

TEST(UserDefaults, AStoreThatCannotBeWrittenSaysSoOnce) {
    TempDir dir;
    std::vector<platform::Notification> posted;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        UserDefaults::kWriteFailedNotification, nullptr,
        [&](const platform::Notification& n) { posted.push_back(n); });
    UserDefaults d(dir / "defaults.json");
    // A folder in the file's place: every rename onto it fails, for the superuser too.
    dir.write("defaults.json/keep", "x");
    d.setString("a", "1");
    d.setString("b", "2");
    EXPECT_FALSE(d.synchronize());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].object, &d);
    EXPECT_EQ(*posted[0].value<std::filesystem::path>("file"), dir / "defaults.json");
    EXPECT_EQ(*posted[0].value<std::string>("error"), std::strerror(EISDIR));
    EXPECT_EQ(d.stringForKey("b"), "2");  // kept in the process meanwhile
}

TEST(UserDefaults, AllKeysListsWhatIsStoredNow) {
    TempDir dir;
    platform::UserDefaults store(dir / "d.json");
    EXPECT_TRUE(store.allKeys().empty());
    store.setString("b", "x");
    store.setInteger("a", 1);
    store.setBool("c", true);
    store.removeObjectForKey("c");
    EXPECT_EQ(store.allKeys(), (std::vector<std::string>{"a", "b"}));
}

// A value changed where it is stored: created from null for an absent key (a null left stores
// nothing), changed in place when present, and written as any change is, so a reopened store
// reads it (a key written ahead: AKeyWrittenAheadIsReadByTheNextStoreBeforeTheDelayedWrite).
TEST(UserDefaults, AValueChangedInPlaceIsStoredAsASetOneIs) {
    using Value = UserDefaults::Value;
    struct Case {
        const char* name;
        std::optional<Value> before;
        std::function<void(Value&)> change;
        std::optional<Value> after;
    };
    const auto append = [](Value& v) {
        if (!v.is_array()) v = Value::array();
        v.push_back(3);
    };
    const std::vector<Case> cases = {
        {"absent, left null", std::nullopt, [](Value&) {}, std::nullopt},
        {"absent, made a list", std::nullopt, append, Value::array({3})},
        {"a list, one more", Value::array({1, 2}), append, Value::array({1, 2, 3})},
        {"a string, made null", Value("x"), [](Value& v) { v = nullptr; }, Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "defaults.json";
        {
            UserDefaults d(file);
            if (c.before) d.setObject("k", *c.before);
            d.changeObject("k", c.change);
            EXPECT_EQ(d.objectForKey("k"), c.after);
        }
        EXPECT_EQ(UserDefaults(file).objectForKey("k"), c.after);
    }
}

// Stores written a delay after their changes (the process-wide store's way), timed on a fake
// clock; the delayed writes run on the global queue.
class DelayedUserDefaults : public ::testing::Test {
  protected:
    DelayedUserDefaults() { clock.install(); }

    TempDir dir;
    const std::filesystem::path file = dir / "defaults.json";
    platform::FakeClock clock;
};

// A burst of changes reaches the file once, a delay after the first of them, together; nothing
// is written before. A store that goes, or synchronize(), writes what is still unwritten at once.
TEST_F(DelayedUserDefaults, ABurstOfChangesIsWrittenOnceAfterTheDelay) {
    {
        UserDefaults d(file, std::chrono::milliseconds(500));
        for (int i = 0; i < 10; ++i) d.setInteger("key" + std::to_string(i), i);
        d.removeObjectForKey("key9");
        clock.advance(std::chrono::milliseconds(499));
        ASSERT_TRUE(platform::drainGlobalQueueFor(std::chrono::seconds(30)));
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_TRUE(d.hasUnwrittenChanges());
        // Reads see every change at once.
        EXPECT_EQ(d.integerForKey("key8"), 8);

        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(platform::drainGlobalQueueFor(std::chrono::seconds(30)));
        EXPECT_FALSE(d.hasUnwrittenChanges());
        EXPECT_EQ(UserDefaults(file).allKeys().size(), 9u);

        // A later change waits for a delay of its own; synchronize() does not.
        d.setBool("later", true);
        clock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(platform::drainGlobalQueueFor(std::chrono::seconds(30)));
        EXPECT_FALSE(UserDefaults(file).hasKey("later"));
        EXPECT_TRUE(d.synchronize());
        EXPECT_TRUE(UserDefaults(file).boolForKey("later"));

        d.setString("atTheEnd", "kept");
    }
    EXPECT_EQ(UserDefaults(file).stringForKey("atTheEnd"), "kept");
    // The write the last change had scheduled finds nothing left to write.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(platform::drainGlobalQueueFor(std::chrono::seconds(30)));
    EXPECT_EQ(UserDefaults(file).stringForKey("atTheEnd"), "kept");
}

// A value the next run needs after a kill or a crash in the next moment is written ahead: each of
// its changes reaches the journal beside the file before the change returns, and a store opened
// meanwhile (the next run) reads it, while the file itself is written once, after the delay,
// which takes the journal in and removes it. The key stays written ahead after that write.
TEST_F(DelayedUserDefaults, AKeyWrittenAheadIsReadByTheNextStoreBeforeTheDelayedWrite) {
    UserDefaults d(file, std::chrono::seconds(5));
    const auto journal = std::filesystem::path(file.string() + ".ahead");
    d.setString("history", "first");
    EXPECT_TRUE(d.writeAhead("history"));
    d.setString("other", "not ahead");
    d.setString("history", "second");
    d.setString("gone", "soon");
    EXPECT_TRUE(d.writeAhead("gone"));
    d.removeObjectForKey("gone");
    EXPECT_TRUE(d.writeAhead("list"));
    d.changeObject("list", [](UserDefaults::Value& v) { v = UserDefaults::Value::array({7}); });
    EXPECT_FALSE(std::filesystem::exists(file));
    {
        const UserDefaults next(file);
        EXPECT_EQ(next.objectForKey("list"), UserDefaults::Value::array({7}));
        EXPECT_EQ(next.stringForKey("history"), "second");
        EXPECT_FALSE(next.hasKey("other"));
        EXPECT_FALSE(next.hasKey("gone"));
    }
    EXPECT_TRUE(d.hasUnwrittenChanges());

    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(platform::drainGlobalQueueFor(std::chrono::seconds(30)));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(UserDefaults(file).stringForKey("other"), "not ahead");

    d.setString("history", "third");
    EXPECT_EQ(UserDefaults(file).stringForKey("history"), "third");
}

// The journal as runs leave it: a record cut short by a kill is skipped, the records before and
// after it count, a removal removes; a key read from it stays written ahead, so a later change of
// it is not lost under the older value the journal still holds.
TEST_F(DelayedUserDefaults, TheJournalIsReadOverTheFileRecordByRecord) {
    dir.write("defaults.json", R"({"kept": 0, "removed": 1, "changed": 2})");
    dir.write("defaults.json.ahead",
              "\n[\"changed\",3]\n[\"removed\"]\n[\"added\",{\"$data\":\"AAE=\"}]"
              "\n[\"changed\",4\n[\"late\",true]");
    {
        UserDefaults d(file, std::chrono::seconds(5));
        EXPECT_EQ(d.integerForKey("kept"), 0);
        EXPECT_FALSE(d.hasKey("removed"));
        EXPECT_EQ(d.integerForKey("changed"), 3);
        EXPECT_EQ(d.dataForKey("added"), (UserDefaults::Bytes{0, 1}));
        EXPECT_TRUE(d.boolForKey("late"));
        d.setInteger("changed", 5);
        EXPECT_EQ(UserDefaults(file).integerForKey("changed"), 5);
    }
    EXPECT_EQ(UserDefaults(file).integerForKey("changed"), 5);
}
