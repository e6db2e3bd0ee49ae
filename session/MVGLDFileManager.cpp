/*
 * Implements the manager's lookups, its per-file record building, the writers of its lists and the
 * candidate-circuit query. Every writer first passes checkOnLoadingQueue before touching files_ or
 * the shared state. A removal ends by settling the display and posting the removal notice. When
 * the removed file held the reference lap and other files remain, it hands over to the re-parse
 * handler instead, which posts the notice itself.
 */
#include "session/MVGLDFileManager.h"

#include "session/MVNotifications.h"
#include "session/MVStepTimer.h"
#include "session/MVXMLParser.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

void postFileRemoved() {
    platform::NotificationCenter::defaultCenter().post(MVNotificationGLDFileDidRemoved);
}

}  // namespace

MVGLDFileManager::MVGLDFileManager() = default;

MVGLDFileManager& MVGLDFileManager::sharedManager() {
    // A function-local static is initialised once even with concurrent first calls. The instance
    // is leaked on purpose, so it outlives every other static.
    static MVGLDFileManager* const manager = [] {
        auto* m = new MVGLDFileManager();
        // Bound before the first caller can reach it, so every write through the shared manager is
        // checked.
        m->bindListsToLoadingQueue();
        // Removing the file that holds the reference lap re-parses the rest, so that the first
        // remaining file gives the new reference lap.
        m->setReparseHandler([](MVGLDFileManager& self) { self.setTrackInfo(self.trackInfo()); });
        return m;
    }();
    return *manager;
}

// Linear search. Display names are unique among loaded files, so the first match is the only one.
std::optional<std::size_t> MVGLDFileManager::indexOfGLDFileName(const std::string& name) const {
    const auto& names = files_.names();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<std::size_t>(it - names.begin());
}

namespace {

// For lists of shared pointers: the owned object's raw pointer, or null past the end. Valid only
// while the list is not written.
template <typename T>
const T* entryAt(const std::vector<std::shared_ptr<T>>& list, std::size_t index) {
    return index < list.size() ? list[index].get() : nullptr;
}

// For lists of values: the element's address, or null past the end.
template <typename T>
const T* entryAt(const std::vector<T>& list, std::size_t index) {
    return index < list.size() ? &list[index] : nullptr;
}

}  // namespace

MVSessionRecord MVGLDFileManager::recordAt(std::optional<std::size_t> index) const {
    MVSessionRecord record;
    record.baseLocation = baseLocation_;
    record.speedUnit = speedUnit_;
    record.distanceUnit = distanceUnit_;
    record.heightUnit = heightUnit_;
    // Without a position the record holds only the units and base location, and `loaded` stays
    // false.
    if (!index) return record;
    // A position beyond every list still counts as loaded, its series all null.
    record.loaded = true;
    record.headers = entryAt(files_.headers(), *index);
    record.rows = entryAt(files_.samples(), *index);
    record.speeds = entryAt(files_.speeds(), *index);
    record.fakeIndexes = entryAt(files_.fakeIndexes(), *index);
    record.distances = entryAt(files_.distances(), *index);
    return record;
}

MVSessionRecord MVGLDFileManager::recordOf(const std::string& name) const {
    return recordAt(indexOfGLDFileName(name));
}

MVSessionRecord MVGLDFileManager::recordOf(const MVLap* lap) const {
    if (lap) return recordOf(lap->gldFile());
    const std::size_t files = files_.names().size();
    // A null lap means the last loaded file, for example index 2 of 3 files. With no files the
    // record is empty.
    return recordAt(files > 0 ? std::optional<std::size_t>(files - 1) : std::nullopt);
}

bool MVGLDFileManager::checkOnLoadingQueue(const char* operation) const {
    // An unbound manager, such as one built by a test or tool, writes on whatever thread calls it.
    if (!listsBoundToLoadingQueue_ || loadingQueue().isCurrent()) return true;
    std::fprintf(stderr,
                 "gridlark: MVGLDFileManager::%s must run on the loading queue; nothing written\n",
                 operation);
    return false;
}

void MVGLDFileManager::setArrayOfGLDURLs(std::vector<std::filesystem::path> v) {
    if (!checkOnLoadingQueue("setArrayOfGLDURLs")) return;
    files_.setAddresses(std::move(v));
}

bool MVGLDFileManager::replaceLoadedFiles(MVLoadedFiles files) {
    if (!checkOnLoadingQueue("replaceLoadedFiles")) return false;
    files_ = std::move(files);
    return true;
}

bool MVGLDFileManager::removeFileAtIndex(std::int64_t index) {
    if (!checkOnLoadingQueue("removeFileAtIndex")) return false;
    if (index < 0 || static_cast<std::size_t>(index) >= files_.size()) return false;
    const auto at = static_cast<std::size_t>(index);

    // Checked before the erase, while the file's laps are still in the lists.
    const bool referenceLost = referenceLap_ && files_.holdsLap(at, referenceLap_);
    files_.erase(at);

    if (files_.size() == 0) {
        baseLocation_.reset();
        forgetReferenceLap();
        trackInfo_.reset();
        defaultTrackInfo_.reset();
    } else if (referenceLost) {
        // The reference lap belonged to the removed session: nothing may point into it any
        // more. The remaining files are measured again against a reference of their own.
        forgetReferenceLap();
        if (reparseHandler_) {
            reparseHandler_(*this);
            // Returns before settleDisplayMode and the notice. The shared manager's handler calls
            // setTrackInfo, whose removeAllData(false) posts the notice and whose re-parse settles
            // the display.
            return true;
        }
    }
    // Also reached when the reference lap was lost but no handler is set.
    settleDisplayMode();
    postFileRemoved();
    return true;
}

void MVGLDFileManager::removeAllData(bool includingURLs) {
    if (!checkOnLoadingQueue("removeAllData")) return;
    // The reference lap and base location are cleared even when the addresses stay, so a re-parse
    // rebuilds both from the first file it loads.
    forgetReferenceLap();
    baseLocation_.reset();
    files_.clear();
    if (includingURLs) {
        files_.clearAddresses();
        trackInfo_.reset();
        defaultTrackInfo_.reset();
    }
    postFileRemoved();
}

void MVGLDFileManager::sendParsingStatus(std::int32_t code) const {
    if (auto delegate = delegate_.lock()) delegate->parsingStatus(code);
}

std::optional<MVGLDFileManager::TrackList> MVGLDFileManager::fetchAvailableTracksWithArrayOfHeader(
    const ChannelNames& headers, const MVSampleRows& samples,
    const MVFakeIndexes& fakeIndexes) const {
    const auto start = std::chrono::steady_clock::now();
    // A session without rows gets an empty list, not nullopt.
    if (samples.empty()) return TrackList{};
    // The middle row by count, for example row 3 of 7 rows, or row 4 of 8.
    const auto middle = static_cast<std::int64_t>(samples.size() / 2);
    const auto location = MVLocation::location(middle, headers, samples, fakeIndexes);
    MVXMLParser parser(shippedCircuitDatabase_);
    // A database held in memory is searched in place. Otherwise the parser reads the shipped
    // database path on every call.
    if (circuitDatabase_) {
        parser.parseXMLTrackWithDocument(*location, *circuitDatabase_);
    } else {
        parser.parseXMLTrack(*location);
    }
    // The timing covers the location lookup and the database search.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    MVStepTimer::writeTiming("MVGLDFileManager::fetchAvailableTracksWithArrayOfHeader",
                             elapsed.count());
    return parser.getAllTracks();
}
