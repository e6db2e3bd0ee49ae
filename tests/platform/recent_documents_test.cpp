/*
 * Exercises RecentDocuments as a list of paths kept in a UserDefaults store: newest first, repeats
 * removed after lexical normalization, at most kMaximumCount long. A new store on the same file
 * reads back what was noted, and stored values that are not path arrays are skipped. Threads
 * noting at once must lose nothing, and merge reconciles two stores writing one file.
 */
#include "tests/support/TempDir.h"

#include "platform/RecentDocuments.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Paths = std::vector<std::filesystem::path>;
namespace fs = std::filesystem;

// Members are built in declaration order, which this relies on: defaults_ opens a file inside
// dir_, and recents_ is built on defaults_.
class RecentDocumentsTest : public ::testing::Test {
  protected:
    testing_support::TempDir dir_;
    platform::UserDefaults defaults_{dir_ / "defaults.json"};
    platform::RecentDocuments recents_{defaults_};
};

TEST_F(RecentDocumentsTest, MostRecentFirstWithoutRepeatsAndAtMostTen) {
    EXPECT_TRUE(recents_.recentDocumentURLs().empty());
    recents_.noteNewRecentDocumentURL("/s/a.gld");
    recents_.noteNewRecentDocumentURL("/s/b.gld");
    recents_.noteNewRecentDocumentURL("/s/c.gld");
    // Lexically this is /s/a.gld, so it counts as a repeat of the first note and moves it ahead of
    // c and b instead of adding a fourth entry.
    recents_.noteNewRecentDocumentURL("/s/./x/../a.gld");  // the same file again moves to the front
    recents_.noteNewRecentDocumentURL("");                 // ignored
    EXPECT_EQ(recents_.recentDocumentURLs(), (Paths{"/s/a.gld", "/s/c.gld", "/s/b.gld"}));

    // Twelve new notes on a list of three: the ten newest, /f11 down to /f2, survive, and /f0, /f1
    // and the three /s paths fall off the end.
    for (int i = 0; i < 12; ++i) recents_.noteNewRecentDocumentURL("/f" + std::to_string(i));
    const Paths list = recents_.recentDocumentURLs();
    ASSERT_EQ(list.size(), platform::RecentDocuments::kMaximumCount);
    EXPECT_EQ(list.front(), "/f11");
    EXPECT_EQ(list.back(), "/f2");

    recents_.clearRecentDocuments();
    EXPECT_TRUE(recents_.recentDocumentURLs().empty());
}

TEST_F(RecentDocumentsTest, RelativePathsAreStoredAbsoluteAndOutliveTheList) {
    recents_.noteNewRecentDocumentURL("sessions/day1.gld");
    // The relative note was made absolute against the working directory when it was noted, then
    // normalized.
    const fs::path expected = (fs::current_path() / "sessions/day1.gld").lexically_normal();

    platform::UserDefaults reopened(dir_ / "defaults.json");
    platform::RecentDocuments again(reopened);
    EXPECT_EQ(again.recentDocumentURLs(), Paths{expected});
}

TEST_F(RecentDocumentsTest, StoredValuesThatAreNotPathsAreSkipped) {
    // A lone string or an object gives an empty list; in an array only non-empty strings survive,
    // in their stored order.
    const struct {
        const char* stored;
        Paths expected;
    } cases[] = {
        {R"("/one.gld")", {}},
        {R"({"a": "/one.gld"})", {}},
        {R"(["/one.gld", 3, null, "", ["/x"], "/two.gld"])", {"/one.gld", "/two.gld"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        defaults_.setObject(platform::RecentDocuments::kDefaultsKey,
                            platform::UserDefaults::Value::parse(c.stored));
        EXPECT_EQ(recents_.recentDocumentURLs(), c.expected);
    }
    // Noting over a damaged value starts a sound list.
    recents_.noteNewRecentDocumentURL("/three.gld");
    // The new path goes in front and the two readable paths of the last damaged array stay behind
    // it; the other elements are dropped.
    EXPECT_EQ(recents_.recentDocumentURLs(), (Paths{"/three.gld", "/one.gld", "/two.gld"}));
}

TEST_F(RecentDocumentsTest, NotesFromSeveralThreadsAreNotLost) {
    // Each round every thread notes two paths not seen before, all threads starting together;
    // once the round is over all eight must be in the list.
    constexpr int kThreads = 4;
    constexpr int kRounds = 30;
    int round = 0;
    int lost = 0;
    // std::barrier runs this once per round on one thread while the others wait, so the list is
    // read and round bumped without a lock; eight paths per round fit under the cap of ten, so any
    // missing one was lost, not pushed out.
    auto roundOver = [&]() noexcept {
        const Paths list = recents_.recentDocumentURLs();
        for (int t = 0; t < kThreads; ++t) {
            for (const char* name : {"a.gld", "b.gld"}) {
                const fs::path p =
                    fs::path("/r" + std::to_string(round)) / ("t" + std::to_string(t)) / name;
                if (std::find(list.begin(), list.end(), p) == list.end()) ++lost;
            }
        }
        ++round;
    };
    std::barrier sync(kThreads, roundOver);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const fs::path folder =
                    fs::path("/r" + std::to_string(r)) / ("t" + std::to_string(t));
                recents_.noteNewRecentDocumentURL(folder / "a.gld");
                recents_.noteNewRecentDocumentURL(folder / "b.gld");
                sync.arrive_and_wait();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(round, kRounds);
    EXPECT_EQ(lost, 0);
}

}  // namespace

namespace {

// Two programs on one settings file (a home shared by two computers) note a session each: the
// list keeps both, whichever writes last.
TEST(RecentDocumentsShared, AWriteKeepsWhatAnotherWriterAdded) {
    testing_support::TempDir dir;
    const fs::path file = dir / "defaults.json";
    {
        platform::UserDefaults before(file);
        platform::RecentDocuments(before).noteNewRecentDocumentURL("/s/old.gld");
    }
    platform::UserDefaults first(file);
    platform::UserDefaults second(file);
    platform::RecentDocuments firstList(first);
    platform::RecentDocuments secondList(second);
    firstList.noteNewRecentDocumentURL("/s/a.gld");
    secondList.noteNewRecentDocumentURL("/s/b.gld");
    secondList.noteNewRecentDocumentURL("/s/old.gld");
    firstList.noteNewRecentDocumentURL("/s/c.gld");
    platform::UserDefaults reader(file);
    // first never saw b, nor second moving old to the front, yet its later write keeps both: c,
    // old, b, a.
    EXPECT_EQ(platform::RecentDocuments(reader).recentDocumentURLs(),
              Paths({"/s/c.gld", "/s/old.gld", "/s/b.gld", "/s/a.gld"}));
}

TEST(RecentDocumentsShared, TheMergeKeepsBothWritersDocumentsNewestFirst) {
    using Value = platform::UserDefaults::Value;
    struct Case {
        Value base, ours, theirs, merged;
    };
    // In the second case ours moved y ahead while theirs added a: the merge gives our y, then
    // their a, then the rest of the base order, x and z.
    const std::vector<Case> cases = {
        // Each added one: ours lead.
        {{"x", "y"}, {"b", "x", "y"}, {"a", "x", "y"}, {"b", "a", "x", "y"}},
        // Ours moved an old one to the front.
        {{"x", "y", "z"}, {"y", "x", "z"}, {"a", "x", "y", "z"}, {"y", "a", "x", "z"}},
        // Nothing noted here: theirs as they are.
        {{"x"}, {"x"}, {"a", "x"}, {"a", "x"}},
        // No list before.
        {nullptr, {"b"}, {"a"}, {"b", "a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::RecentDocuments::merge(c.base, c.ours, c.theirs), c.merged)
            << c.ours.dump();
    }
    // At most ten.
    Value many = Value::array();
    for (int i = 0; i < 10; ++i) many.push_back("/t/" + std::to_string(i));
    // One of ours plus ten of theirs is eleven paths, cut back to ten.
    EXPECT_EQ(platform::RecentDocuments::merge(Value::array(), {"/s/b"}, many).size(), 10u);
}

}  // namespace
