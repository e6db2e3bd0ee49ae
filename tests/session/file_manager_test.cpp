/*
 * Exercises MVGLDFileManager, whose per-file lists (names, headers, samples, speeds, fake indexes,
 * distances, lap lists and URLs) must stay lined up position by position while files are loaded
 * and removed. LoadedFile builds a small record that carries its own name in every part, load()
 * feeds such records in through replaceLoadedFiles, and expectAligned() compares every list
 * against the expected order of records. RemovalNotices counts the removal notifications, so each
 * test can match them against the removals that succeeded. Further tests cover which session-wide
 * state survives a removal, the re-parse handler, writes refused off the loading queue, delegate
 * statuses and circuit lookup from the middle sample.
 */
#include "tests/support/ManualSession.h"
#include "tests/support/TempDir.h"

#include "session/MVGLDFileManager.h"
#include "session/MVNotifications.h"
#include "session/MVXMLParser.h"

#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

// One loaded file's record, each entry told apart by the file's name, so that a misaligned list
// shows up as a wrong name at some position; with the address it is loaded from.
struct LoadedFile {
    // The record that load() appends and that expectAligned() compares, whole, against what the
    // manager hands back.
    MVLoadedFile file;
    std::filesystem::path url;

    // For name "a", the series has headers {"time","a"} and a single sample {"0","a"}. The laps
    // are three laps numbered 1 to 3 in all, laps 1 and 2 in complete and precise, and one
    // whole-file lap.
    explicit LoadedFile(const std::string& name) : url("/sessions/" + name + ".gld") {
        auto& series = file.series;
        series.name = name;
        series.headers = {"time", name};
        series.samples = {{"0", name}};
        series.speeds = MVSpeeds::instance();
        series.fakeIndexes = MVFakeIndexes::instance();
        series.distances = MVDistances::instance();
        auto& laps = file.laps;
        // Assigns four fresh lap containers, which the code below uses as all, complete, precise
        // and wholeFile.
        laps = {MVLaps::instance(), MVLaps::instance(), MVLaps::instance(), MVLaps::instance()};
        for (int k = 1; k <= 3; ++k) {
            auto lap = MVLap::instance();
            lap->setGldFile(name);
            lap->setNumber(static_cast<std::uint64_t>(k));
            laps.all->addLap(lap);
            // The comma operator adds the same lap to both complete and precise, only for laps 1
            // and 2.
            if (k < 3) laps.complete->addLap(lap), laps.precise->addLap(lap);
        }
        auto whole = MVLap::instance();
        whole->setGldFile(name);
        whole->setIsWholeFileLap(true);
        laps.wholeFile->addLap(whole);
    }
    // Read from the series, so a record's name and its entry in gldFileNames() come from the same
    // field.
    const std::string& name() const { return file.series.name; }
};

// Appends files to the manager's lists the way a load does, all lists at once.
void load(MVGLDFileManager& m, const std::vector<std::shared_ptr<LoadedFile>>& files) {
    // Starts from the manager's current lists, so files loaded earlier keep their positions and
    // the new ones follow them.
    MVLoadedFiles lists = m.loadedFiles();
    for (const auto& f : files) {
        lists.append(f->file);
        lists.appendAddress(f->url);
    }
    // An ASSERT in a void helper returns from the helper only; a refused replace still fails the
    // calling test.
    ASSERT_TRUE(m.replaceLoadedFiles(std::move(lists)));
    // The base location and reference lap are set only when absent, so later loads keep the first
    // file's reference lap. With an empty list no reference lap is set.
    if (!m.baseLocation()) m.setBaseLocation(MVLocation::instance());
    if (!m.referenceLap() && !files.empty()) {
        // The lap at index 1 of the first given file's complete laps becomes the reference lap, so
        // its gldFile() names that file.
        m.setReferenceLap(files.front()->file.laps.complete->lapAtIndex(1));
    }
}

// Shared pointers let tests compare the very same records after removals, picked out by name.
std::vector<std::shared_ptr<LoadedFile>> makeFiles(const std::vector<std::string>& names) {
    std::vector<std::shared_ptr<LoadedFile>> out;
    for (const auto& n : names) out.push_back(std::make_shared<LoadedFile>(n));
    return out;
}

// Checks that every per-file list holds exactly `expected`, in order, each entry at its position.
void expectAligned(const MVGLDFileManager& m,
                   const std::vector<std::shared_ptr<LoadedFile>>& expected) {
    // The sizes are asserted first, so the indexing in the loop below stays in range; a mismatch
    // stops the helper before it reads past a list.
    const std::size_t n = expected.size();
    ASSERT_EQ(m.gldFileNames().size(), n);
    ASSERT_EQ(m.arrayOfHeaders().size(), n);
    ASSERT_EQ(m.arrayOfSamples().size(), n);
    ASSERT_EQ(m.arrayOfSpeeds().size(), n);
    ASSERT_EQ(m.arrayOfFakeIndexes().size(), n);
    ASSERT_EQ(m.arrayOfDistances().size(), n);
    ASSERT_EQ(m.arrayOfMVLaps().size(), n);
    ASSERT_EQ(m.arrayOfAllLaps().size(), n);
    ASSERT_EQ(m.arrayOfPreciseLaps().size(), n);
    ASSERT_EQ(m.arrayOfWholeFileMVLaps().size(), n);
    ASSERT_EQ(m.arrayOfGLDURLs().size(), n);
    ASSERT_EQ(m.loadedFiles().size(), n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto& f = *expected[k];
        SCOPED_TRACE(f.name());
        // The record is read back through the lists the public accessors hand out.
        EXPECT_TRUE(testing_support::fileAt(m.loadedFiles(), k) == f.file);
        EXPECT_EQ(m.gldFileNames()[k], f.name());
        // arrayOfMVLaps holds each file's complete laps, not its all or precise list.
        EXPECT_EQ(m.arrayOfMVLaps()[k], f.file.laps.complete);
        EXPECT_EQ(m.arrayOfGLDURLs()[k], f.url);
        // The reverse lookup must agree with the position, which holds because every test uses
        // distinct names.
        EXPECT_EQ(m.indexOfGLDFileName(f.name()), k);
    }
}

// Counts the removal notices posted while it lives.
class RemovalNotices {
  public:
    // Each notice must come without an object and without user info. count is declared before
    // token_, so it is initialised before the observer is registered.
    RemovalNotices()
        : token_(platform::NotificationCenter::defaultCenter().addObserver(
              MVNotificationGLDFileDidRemoved, nullptr, [this](const platform::Notification& n) {
                  ++count;
                  EXPECT_EQ(n.object, nullptr);
                  EXPECT_TRUE(n.userInfo.empty());
              })) {}
    int count = 0;

  private:
    platform::ObserverToken token_;
};

// A fresh manager holds no files, no circuit record, reference lap, base location, delegate or
// re-parse handler, and every scale and count is zero. sharedManager() returns the same object on
// every call.
TEST(GLDFileManager, NewManagerIsEmpty) {
    MVGLDFileManager m;
    expectAligned(m, {});
    EXPECT_FALSE(m.trackInfo());
    EXPECT_FALSE(m.defaultTrackInfo());
    EXPECT_FALSE(m.referenceLap());
    EXPECT_FALSE(m.baseLocation());
    EXPECT_FALSE(m.delegate());
    EXPECT_FALSE(m.hasReparseHandler());
    EXPECT_EQ(m.speedUnitScale(), 0.0);
    EXPECT_EQ(m.sameFileNameCount(), 0);
    EXPECT_EQ(&MVGLDFileManager::sharedManager(), &MVGLDFileManager::sharedManager());
}

// The removals run in order, each with its expected return value in results; remaining lists the
// surviving names in their expected order.
struct RemovalCase {
    const char* what;
    std::vector<std::int64_t> removals;
    std::vector<bool> results;
    std::vector<std::string> remaining;
};

TEST(GLDFileManager, PerFileListsStayAlignedThroughRemovals) {
    // Each index refers to the list as it stands after the earlier removals. With {1, 1} on
    // a,b,c,d the first removes b, leaving a,c,d, and the second removes c, leaving a,d. With {2,
    // 3} the first removes c, and index 3 is then past the end of a,b,d, so the second returns
    // false.
    const std::vector<RemovalCase> cases = {
        {"middle", {1}, {true}, {"a", "c", "d"}},
        {"last", {3}, {true}, {"a", "b", "c"}},
        {"first", {0}, {true}, {"b", "c", "d"}},
        {"twice at the same place", {1, 1}, {true, true}, {"a", "d"}},
        {"from the end backwards", {3, 2, 1}, {true, true, true}, {"a"}},
        {"negative index", {-1}, {false}, {"a", "b", "c", "d"}},
        {"past the end", {4}, {false}, {"a", "b", "c", "d"}},
        {"past the end after a removal", {2, 3}, {true, false}, {"a", "b", "d"}},
        {"everything, first first", {0, 0, 0, 0}, {true, true, true, true}, {}},
        {"on an empty manager", {0, 0, 0, 0, 0}, {true, true, true, true, false}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MVGLDFileManager m;
        const auto files = makeFiles({"a", "b", "c", "d"});
        load(m, files);
        // Created after the load, so only the removals' notices are counted.
        RemovalNotices notices;
        int posted = 0;
        for (std::size_t k = 0; k < c.removals.size(); ++k) {
            EXPECT_EQ(m.removeFileAtIndex(c.removals[k]), c.results[k]) << "removal " << k;
            // Only a removal that returns true is expected to post a notice.
            posted += c.results[k] ? 1 : 0;
        }
        std::vector<std::shared_ptr<LoadedFile>> expected;
        // The expected list is rebuilt from the original records, in the order of remaining.
        for (const auto& name : c.remaining)
            for (const auto& f : files)
                if (f->name() == name) expected.push_back(f);
        expectAligned(m, expected);
        EXPECT_EQ(notices.count, posted);
    }
}

// Removing one of two files keeps the circuit record, base location and reference lap. Removing
// the last file clears all four session fields but leaves sameFileNameCount at 2.
TEST(GLDFileManager, RemovingTheLastFileReturnsToTheEmptyState) {
    MVGLDFileManager m;
    load(m, makeFiles({"a", "b"}));
    const auto record = MVTrackInfo::instance();
    m.setTrackInfoWithoutReparse(record);
    // The default record is a copy, so later checks test its presence, not its identity.
    m.setDefaultTrackInfo(record->copy());
    m.setSameFileNameCount(2);

    ASSERT_TRUE(m.removeFileAtIndex(1));
    EXPECT_EQ(m.trackInfo(), record);
    EXPECT_TRUE(m.baseLocation());
    EXPECT_TRUE(m.referenceLap());

    ASSERT_TRUE(m.removeFileAtIndex(0));
    expectAligned(m, {});
    EXPECT_FALSE(m.trackInfo());
    EXPECT_FALSE(m.defaultTrackInfo());
    EXPECT_FALSE(m.baseLocation());
    EXPECT_FALSE(m.referenceLap());
    EXPECT_EQ(m.sameFileNameCount(), 2);
}

// The reference lap is a lap of the first loaded file; once that file is removed no part of the
// manager may still point into it.
TEST(GLDFileManager, RemovingTheReferenceFileDropsItsReferenceLap) {
    MVGLDFileManager m;
    const auto files = makeFiles({"a", "b", "c"});
    load(m, files);
    // Set by load() from the first file, so it points into "a".
    const auto reference = m.referenceLap();
    ASSERT_EQ(reference->gldFile(), "a");
    RemovalNotices notices;

    ASSERT_TRUE(m.removeFileAtIndex(2));
    EXPECT_EQ(m.referenceLap(), reference) << "another file's removal keeps the reference";

    ASSERT_TRUE(m.removeFileAtIndex(0));
    EXPECT_FALSE(m.referenceLap());
    expectAligned(m, {files[1]});
    EXPECT_EQ(notices.count, 2);
}

// With the loading pipeline's re-parse installed, the remaining files are parsed again with the
// circuit record in use and the first of them gives the new reference lap.
TEST(GLDFileManager, RemovingTheReferenceFileStartsTheReparse) {
    MVGLDFileManager m;
    const auto files = makeFiles({"a", "b", "c"});
    load(m, files);
    const auto record = MVTrackInfo::instance();
    m.setTrackInfoWithoutReparse(record);

    std::vector<std::vector<std::filesystem::path>> reparsed;
    // The handler runs inside the removal of the reference file. By then the reference lap is
    // already cleared, the circuit record is kept, and the remaining files sit in order c, b.
    m.setReparseHandler([&](MVGLDFileManager& manager) {
        EXPECT_FALSE(manager.referenceLap());
        EXPECT_EQ(manager.trackInfo(), record);
        expectAligned(manager, {files[2], files[1]});
        // What setTrackInfo does: drop everything but the URLs, then load each URL again.
        const auto urls = manager.arrayOfGLDURLs();
        reparsed.push_back(urls);
        // Keeps the URLs so they can be read back; they are then emptied so the reloads below line
        // up from position 0.
        manager.removeAllData(false);
        manager.setArrayOfGLDURLs({});
        for (const auto& url : urls)
            for (const auto& f : files)
                if (f->url == url) load(manager, {f});
    });
    RemovalNotices notices;

    // Removes "b" from a,b,c, leaving a,c.
    ASSERT_TRUE(m.removeFileAtIndex(1));
    EXPECT_TRUE(reparsed.empty()) << "the reference file is still loaded";
    EXPECT_FALSE(m.removeFileAtIndex(2));  // out of range now
    EXPECT_TRUE(reparsed.empty());

    // Appends "b" again, giving a,c,b; removing index 0 then removes the reference file "a".
    load(m, {files[1]});
    ASSERT_TRUE(m.removeFileAtIndex(0));
    ASSERT_EQ(reparsed.size(), 1u);
    EXPECT_EQ(reparsed[0], (std::vector<std::filesystem::path>{files[2]->url, files[1]->url}));
    ASSERT_TRUE(m.referenceLap());
    EXPECT_EQ(m.referenceLap()->gldFile(), "c");
    EXPECT_EQ(m.trackInfo(), record);
    // One notice per removal: the re-parse posts the third through removeAllData.
    EXPECT_EQ(notices.count, 2);
}

// removeAllData(false) keeps the URLs, circuit record and default record; true clears those as
// well. In both cases the whole-file lap, sameFileNameCount and available tracks survive.
TEST(GLDFileManager, RemoveAllDataKeepsTheURLsOnlyWhenAsked) {
    struct Case {
        bool includingURLs;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.includingURLs);
        MVGLDFileManager m;
        const auto files = makeFiles({"a", "b"});
        load(m, files);
        const auto record = MVTrackInfo::instance();
        m.setTrackInfoWithoutReparse(record);
        m.setDefaultTrackInfo(record->copy());
        const auto whole = MVLap::instance();
        m.setWholeFileLap(whole);
        m.setSameFileNameCount(3);
        m.setArrayOfAvailableTracks({record});
        RemovalNotices notices;

        m.removeAllData(c.includingURLs);

        // Exactly one notice for the whole clear, although two files were loaded.
        EXPECT_EQ(notices.count, 1);
        EXPECT_FALSE(m.referenceLap());
        EXPECT_FALSE(m.baseLocation());
        EXPECT_TRUE(m.gldFileNames().empty());
        EXPECT_TRUE(m.arrayOfHeaders().empty());
        EXPECT_TRUE(m.arrayOfSamples().empty());
        EXPECT_TRUE(m.arrayOfSpeeds().empty());
        EXPECT_TRUE(m.arrayOfFakeIndexes().empty());
        EXPECT_TRUE(m.arrayOfDistances().empty());
        EXPECT_TRUE(m.arrayOfMVLaps().empty());
        EXPECT_TRUE(m.arrayOfAllLaps().empty());
        EXPECT_TRUE(m.arrayOfPreciseLaps().empty());
        EXPECT_TRUE(m.arrayOfWholeFileMVLaps().empty());
        if (c.includingURLs) {
            EXPECT_TRUE(m.arrayOfGLDURLs().empty());
            EXPECT_FALSE(m.trackInfo());
            EXPECT_FALSE(m.defaultTrackInfo());
        } else {
            EXPECT_EQ(m.arrayOfGLDURLs(),
                      (std::vector<std::filesystem::path>{files[0]->url, files[1]->url}));
            EXPECT_EQ(m.trackInfo(), record);
            EXPECT_TRUE(m.defaultTrackInfo());
        }
        EXPECT_EQ(m.wholeFileLap(), whole);
        EXPECT_EQ(m.sameFileNameCount(), 3);
        EXPECT_EQ(m.arrayOfAvailableTracks().size(), 1u);

        // Files loaded afterwards line up from position 0 again.
        if (!c.includingURLs) m.setArrayOfGLDURLs({});
        // After the URLs are emptied, new files must take positions 0 and 1 in every list, URLs
        // included.
        const auto again = makeFiles({"x", "y"});
        load(m, again);
        expectAligned(m, again);
    }
}

// A removal in the middle of a load (the URL is appended last) must not touch a list that does
// not reach the position.
TEST(GLDFileManager, RemovalToleratesAListThatIsOneShort) {
    MVGLDFileManager m;
    const auto files = makeFiles({"a", "b"});
    load(m, files);
    // Leaves the URL list one entry shorter than the other lists, with only "a"'s URL.
    auto urls = m.arrayOfGLDURLs();
    urls.pop_back();
    m.setArrayOfGLDURLs(urls);

    // Removing position 1 still succeeds and leaves every list holding "a" alone.
    ASSERT_TRUE(m.removeFileAtIndex(1));
    expectAligned(m, {files[0]});
}

// A load appends a file's series before its laps are cut (lap cutting finds the file's samples by
// its name), and its laps afterwards; in between only the lap lists are one short.
TEST(GLDFileManager, LoadedFilesAppendSeriesThenLaps) {
    MVLoadedFiles lists;
    const auto files = makeFiles({"a", "b"});
    lists.append(files[0]->file);

    // The size and names grow with the series, while the lap lists stay at one entry.
    lists.appendSeries(files[1]->file.series);
    EXPECT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists.names().back(), "b");
    EXPECT_EQ(lists.allLaps().size(), 1u);
    // A position whose laps are not yet appended cannot be read back as a whole record.
    EXPECT_THROW(testing_support::fileAt(lists, 1), std::out_of_range);
    EXPECT_FALSE(lists.holdsLap(1, files[1]->file.laps.all->lapAtIndex(0)));

    lists.appendLaps(files[1]->file.laps);
    EXPECT_TRUE(testing_support::fileAt(lists, 1) == files[1]->file);
    // holdsLap checks the position as well: a lap of "b" is held at 1 but not at 0.
    EXPECT_TRUE(lists.holdsLap(1, files[1]->file.laps.all->lapAtIndex(2)));
    EXPECT_FALSE(lists.holdsLap(0, files[1]->file.laps.all->lapAtIndex(2)));

    lists.clear();
    EXPECT_EQ(lists.size(), 0u);
}

// The shared manager's lists are written on the loading queue only: a writer called elsewhere
// writes nothing and says so, and on the queue it writes as an unbound manager's does.
TEST(GLDFileManager, ABoundManagerWritesItsListsOnTheLoadingQueueOnly) {
    // The shared manager starts bound to the loading queue; a freshly built one does not.
    EXPECT_TRUE(MVGLDFileManager::sharedManager().listsBoundToLoadingQueue());
    EXPECT_FALSE(MVGLDFileManager().listsBoundToLoadingQueue());
    const auto record = MVTrackInfo::instance();
    using Manager = MVGLDFileManager;
    // Each entry names the writer as it appears in the refusal, calls it (returning false where
    // the writer has no result), and checks its effect once it has run on the queue.
    const struct {
        const char* operation;                // named in the refusal
        std::function<bool(Manager&)> write;  // its answer; false where it answers nothing
        std::function<bool(const Manager&)> written;
    } writers[] = {
        {"removeFileAtIndex", [](Manager& m) { return m.removeFileAtIndex(0); },
         [](const Manager& m) { return m.loadedFiles().size() == 1; }},
        {"removeAllData", [](Manager& m) { return m.removeAllData(true), false; },
         [](const Manager& m) { return m.loadedFiles().size() == 0; }},
        {"replaceLoadedFiles", [](Manager& m) { return m.replaceLoadedFiles({}); },
         [](const Manager& m) { return m.loadedFiles().size() == 0; }},
        {"setArrayOfGLDURLs", [](Manager& m) { return m.setArrayOfGLDURLs({}), false; },
         [](const Manager& m) { return m.arrayOfGLDURLs().empty(); }},
        {"setTrackInfo", [&](Manager& m) { return m.setTrackInfo(record), false; },
         [&](const Manager& m) { return m.trackInfo() == record && m.gldFileNames().empty(); }},
        {"startGLDProcess", [](Manager& m) { return m.loadGLDFileWithURL("/sessions/none.gld"); },
         [](const Manager& m) { return !m.lastFailureText().empty(); }},
        {"startGLDProcessWithData",
         [](Manager& m) { return m.startGLDProcessWithData("", "/sessions/e.gld", false); },
         [](const Manager& m) { return !m.lastFailureText().empty(); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.operation);
        MVGLDFileManager m;
        const auto files = makeFiles({"a", "b"});
        // Loaded before binding; a bound manager would refuse load()'s replaceLoadedFiles called
        // here.
        load(m, files);
        m.bindListsToLoadingQueue();

        // The refusal is expected on standard error in the form "MVGLDFileManager::<operation>
        // must run on the loading queue".
        testing::internal::CaptureStderr();
        EXPECT_FALSE(w.write(m));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(std::string("MVGLDFileManager::") + w.operation +
                            " must run on the loading queue"),
                  std::string::npos)
            << said;
        // A refused call leaves the lists, circuit record and failure text as they were.
        expectAligned(m, files);
        EXPECT_FALSE(m.trackInfo());
        EXPECT_TRUE(m.lastFailureText().empty());

        // Captures m by reference; draining the queue below keeps the task from outliving m.
        MVGLDFileManager::loadingQueue().async([&] { w.write(m); });
        // setTrackInfo queues its re-parse behind itself.
        for (int hop = 0; hop < 2; ++hop) {
            // drainFor must return true within the timeout.
            ASSERT_TRUE(MVGLDFileManager::loadingQueue().drainFor(std::chrono::seconds(20)));
        }
        EXPECT_TRUE(w.written(m));
    }
}

// Records every status code in the order it is received.
class RecordingDelegate : public MVParsingProcessDelegate {
  public:
    void parsingStatus(std::int32_t code) override { codes.push_back(code); }
    std::vector<std::int32_t> codes;
};

TEST(GLDFileManager, StatusesReachALivingDelegateOnly) {
    MVGLDFileManager m;
    m.sendParsingStatus(MVParsingStatus::kStarted);  // no delegate: nothing happens

    auto delegate = std::make_shared<RecordingDelegate>();
    m.setDelegate(delegate);
    EXPECT_EQ(m.delegate(), delegate);
    // The expectation implies that kStarted to kFinished span codes 0 to 10 and that kNoCircuit is
    // 12.
    for (std::int32_t code = MVParsingStatus::kStarted; code <= MVParsingStatus::kFinished; ++code)
        m.sendParsingStatus(code);
    m.sendParsingStatus(MVParsingStatus::kNoCircuit);
    EXPECT_EQ(delegate->codes, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));

    // The manager does not keep the delegate alive: once the last shared pointer goes, delegate()
    // is empty and later statuses go nowhere.
    delegate.reset();
    EXPECT_FALSE(m.delegate());
    m.sendParsingStatus(MVParsingStatus::kFinished);
}

// Candidate circuits come from the session's middle row (row count / 2), whose position is read
// in the session file's convention (minutes, longitude west-positive).
TEST(GLDFileManager, AvailableTracksAreReadForTheMiddleSample) {
    TempDir dir;
    MVGLDFileManager m;
    // A database file with the single circuit "Near".
    m.setShippedCircuitDatabase(dir.write(
        "db.xml",
        "<circuits><circuit name=\"Near\" length=\"2000\" min=\"-60.5,2999.5\" "
        "max=\"-59.5,3000.5\">"
        "<startFinish oldlat=\"2999.99\" oldlong=\"-60\" lat=\"3000\" long=\"-60\"/></circuit>"
        "</circuits>"));
    const std::vector<std::string> headers = {"time", "latitude", "longitude"};
    const MVSampleRow near = {"120000.00", "3000.0", "60.0"};  // 50 N, 1 W
    const MVSampleRow far = {"120000.00", "3100.0", "60.0"};
    auto fake = MVFakeIndexes::instance();

    struct Case {
        MVSampleRows rows;
        std::size_t found;
    };
    // The row at count / 2 decides the result. For {far, far, near, far} that is index 2, the near
    // row, so one circuit is found. For {near, near, far, near} it is the far row, so none is
    // found.
    for (const auto& c : {Case{{near}, 1}, Case{{far, near}, 1}, Case{{far, near, far}, 1},
                          Case{{near, far, near}, 0}, Case{{far, far, near, far}, 1},
                          Case{{near, near, far, near}, 0}}) {
        const auto tracks = m.fetchAvailableTracksWithArrayOfHeader(headers, c.rows, *fake);
        ASSERT_TRUE(tracks.has_value());
        ASSERT_EQ(tracks->size(), c.found) << c.rows.size() << " rows";
        if (c.found) {
            EXPECT_EQ(tracks->front()->trackName(), "Near");
        }
    }
    // With no rows the result is an empty list, not a missing one.
    EXPECT_EQ(m.fetchAvailableTracksWithArrayOfHeader(headers, {}, *fake)->size(), 0u);

    m.setShippedCircuitDatabase(dir / "missing.xml");
    // An unreadable database gives no result at all, which differs from an empty list.
    EXPECT_FALSE(m.fetchAvailableTracksWithArrayOfHeader(headers, {near}, *fake).has_value());

    // Database text held in memory is read in place of the files (here: none can be read), the
    // same way: cut short, what came before the cut is kept.
    const std::string held =
        "<circuits><circuit name=\"Held\" length=\"2000\" min=\"-60.5,2999.5\" "
        "max=\"-59.5,3000.5\"><startFinish oldlat=\"2999.99\" oldlong=\"-60\" lat=\"3000\" "
        "long=\"-60\"/></circuit>";
    // The first text is complete; the second is cut off inside a second circuit element. Both must
    // yield "Held" alone.
    for (const std::string& xml : {held + "</circuits>", held + "<circuit name="}) {
        m.setCircuitDatabase(MVXMLParser::readDocument(xml));
        const auto tracks = m.fetchAvailableTracksWithArrayOfHeader(headers, {near}, *fake);
        ASSERT_TRUE(tracks.has_value());
        ASSERT_EQ(tracks->size(), 1u);
        EXPECT_EQ(tracks->front()->trackName(), "Held");
        // A position outside the held circuit's bounds matches nothing.
        EXPECT_EQ(m.fetchAvailableTracksWithArrayOfHeader(headers, {far}, *fake)->size(), 0u);
    }
}

}  // namespace
