#include "platform/UserDefaults.h"

#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct UserDefaults::State {
    State(const UserDefaults* o, std::filesystem::path f, Duration delay)
        : owner(o), file(std::move(f)), journal(journalFor(file)), writeDelay(delay) {}

    static std::filesystem::path journalFor(std::filesystem::path file) {
        file += ".ahead";
        return file;
    }

    void load();
    // Replays the journal's records over the values read from the file. Under `mutex`.
    void replayJournalLocked();
    // Whether a change of `key` goes to the journal: a store with a delay, a key written ahead.
    bool writesAheadLocked(const std::string& key) const {
        return writeDelay > Duration::zero() && !frozen && aheadKeys.count(key) != 0;
    }
    // Appends the key's value (or its absence) to the journal. Under `mutex`.
    bool appendLocked(const std::string& key);
    // Counts a change of `key` just made, journalled if the key is written ahead. Under `mutex`.
    void noteChangeLocked(const std::string& key) {
        ++changes;
        if (writesAheadLocked(key)) appendLocked(key);
    }
    // Writes what is unwritten to the file and flushes it to the disk.
    bool write();

    const UserDefaults* const owner;  // the object of kWriteFailedNotification, never read
    const std::filesystem::path file;
    // The changes of the keys written ahead, one record a line, appended as they are made and
    // read over the file at load; removed once a flushed write of the file holds them all.
    const std::filesystem::path journal;
    const Duration writeDelay;
    mutable std::mutex mutex;  // the values, the counts and the journal below
    nlohmann::json values = nlohmann::json::object();
    uint64_t changes = 0;  // changes made since the values were read
    uint64_t written = 0;  // how many of them the file holds
    bool writeScheduled = false;
    std::set<std::string> aheadKeys;  // keys whose every change goes to the journal
    uint64_t appended = 0;            // journal records this store appended
    bool journalExists = false;
    bool failureReported = false;  // kWriteFailedNotification was posted
    // The values as the file held them when last read or written: what another writer's changes
    // are told from this store's by.
    nlohmann::json base = nlohmann::json::object();
    std::optional<LoadProblem> problem;
    bool frozen = false;  // nothing is written: the file or its folder was not ours to read
    std::map<std::string, MergeRule> mergeRules;
    std::mutex writeMutex;  // one write at a time, each of a newer snapshot than the last

    // Records why the store starts without (all of) its file. Under `mutex`.
    void refuseLocked(LoadProblem::Kind kind, const std::filesystem::path& what,
                      const std::string& reason) {
        problem = LoadProblem{kind, what, reason, {}};
        frozen = true;
        failureReported = true;  // told once, by loadProblem()
        std::fprintf(stderr,
                     "gridlark: user defaults %s not read (%s); nothing is saved in this run\n",
                     what.c_str(), reason.c_str());
    }
    // This store's values merged with `theirs`, the file as another writer left it. Under `mutex`.
    nlohmann::json mergedLocked(const nlohmann::json& ours, const nlohmann::json& theirs) const;
};

nlohmann::json UserDefaults::State::mergedLocked(const nlohmann::json& ours,
                                                 const nlohmann::json& theirs) const {
    // nullptr for an absent key (a stored null is a value).
    const auto at = [](const nlohmann::json& map, const std::string& key) -> const nlohmann::json* {
        const auto it = map.find(key);
        return it == map.end() ? nullptr : &*it;
    };
    const auto same = [](const nlohmann::json* a, const nlohmann::json* b) {
        return a == nullptr || b == nullptr ? a == b : *a == *b;
    };
    std::set<std::string> keys;
    for (const nlohmann::json* map : {&base, &ours, &theirs}) {
        for (const auto& item : map->items()) keys.insert(item.key());
    }
    nlohmann::json merged = nlohmann::json::object();
    for (const std::string& key : keys) {
        const nlohmann::json* b = at(base, key);
        const nlohmann::json* o = at(ours, key);
        const nlohmann::json* t = at(theirs, key);
        if (same(o, b)) {
            if (t != nullptr) merged[key] = *t;  // unchanged here: what the file holds now
        } else if (same(t, b) || mergeRules.count(key) == 0) {
            if (o != nullptr) merged[key] = *o;
        } else {
            static const nlohmann::json absent;
            nlohmann::json value =
                mergeRules.at(key)(b ? *b : absent, o ? *o : absent, t ? *t : absent);
            if (!value.is_null()) merged[key] = std::move(value);
        }
    }
    return merged;
}

void UserDefaults::State::load() {
    std::lock_guard lock(mutex);
    values = nlohmann::json::object();
    base = nlohmann::json::object();
    written = changes;
    problem.reset();
    frozen = false;
    std::string refused;
    const int folder = folders::makePrivateFolder(file.parent_path(), &refused);
    if (folder == EPERM || folder == ENOTDIR) {
        refuseLocked(LoadProblem::Kind::NotPrivate, file.parent_path(), refused);
        return;
    }
    // A folder that cannot be made (a read-only disk) holds nothing to keep: the first write
    // says why it failed.
    const folders::OwnFile read = folders::readOwnFile(file);
    if (read.error != 0 && read.error != ENOENT) {
        // Not ours to read (its permissions, a named pipe, a link): left as it is.
        refuseLocked(LoadProblem::Kind::NotRead, file, read.problem);
        return;
    }
    if (read.bytes) {
        if (auto parsed = defaults_format::parseFile(*read.bytes)) {
            values = std::move(*parsed);
            base = values;
        } else {
            // Torn or corrupt: keep the bytes for inspection and start afresh.
            auto aside = file;
            aside += ".corrupt";
            std::error_code ec;
            std::filesystem::rename(file, aside, ec);
            std::fprintf(stderr,
                         "gridlark: user defaults %s could not be read; moved aside to %s\n",
                         file.c_str(), aside.c_str());
            problem =
                LoadProblem{LoadProblem::Kind::MovedAside, file, "it could not be parsed", aside};
        }
    }
    // What the journal holds is newer than the file; the next write takes it in.
    replayJournalLocked();
}

void UserDefaults::State::replayJournalLocked() {
    const folders::OwnFile read = folders::readOwnFile(journal);
    journalExists = read.error != ENOENT;
    if (read.error != 0 && read.error != ENOENT) {
        // Its changes may be newer than the file's: neither is replaced without them.
        refuseLocked(LoadProblem::Kind::NotRead, journal, read.problem);
        return;
    }
    // A record cut short by the end of its process (the journal's last, whose change never
    // returned) does not parse and is skipped.
    if (read.bytes) defaults_format::replayJournal(*read.bytes, values, aheadKeys);
}

bool UserDefaults::State::appendLocked(const std::string& key) {
    const auto it = values.find(key);
    const nlohmann::json record =
        it == values.end() ? nlohmann::json::array({key}) : nlohmann::json::array({key, *it});
    // Each record starts a line of its own, also after one that a killed process cut short.
    const std::string line =
        "\n" + record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Never through a link, never into anything but a regular file (a named pipe would wait).
    const auto open = [this] {
        const int fd =
            ::open(journal.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat info {};
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    };
    int fd = open();
    if (fd < 0 && errno == ENOENT && journal.has_parent_path() &&
        folders::makeMissingFolders(journal.parent_path()) == 0) {
        fd = open();
    }
    bool ok = fd >= 0;
    if (ok) {
        size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ok = ::close(fd) == 0 && done == line.size();
        journalExists = true;
        ++appended;
    }
    if (!ok) std::fprintf(stderr, "gridlark: could not write ahead to %s\n", journal.c_str());
    return ok;
}

bool UserDefaults::State::write() {
    std::lock_guard writing(writeMutex);
    nlohmann::json ours;
    uint64_t upTo = 0;
    uint64_t appendedUpTo = 0;
    {
        std::lock_guard lock(mutex);
        if (frozen) return false;
        if (written == changes) return true;
        ours = values;
        upTo = changes;
        appendedUpTo = appended;
    }
    // Another program on the same file may have written since: its changes are kept.
    const folders::OwnFile current = folders::readOwnFile(file);
    std::optional<nlohmann::json> theirs;
    if (current.bytes) theirs = defaults_format::parseFile(*current.bytes);
    nlohmann::json merged;
    {
        std::lock_guard lock(mutex);
        merged = theirs ? mergedLocked(ours, *theirs) : ours;
    }
    const std::string text =
        merged.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Recent paths, usage records and the install id are the user's own: 0600.
    bool ok = false;
    std::string reason;
    if (current.error != 0 && current.error != ENOENT && current.error != EISDIR) {
        reason = current.problem;  // not ours to replace (it became unreadable meanwhile)
    } else {
        ok = folders::writeFileAtomically(file, text, /*flushToDisk=*/true, 0600);
        if (!ok) reason = std::strerror(errno);
    }
    if (!ok) {
        std::fprintf(stderr, "gridlark: could not write user defaults %s: %s\n", file.c_str(),
                     reason.c_str());
        bool first = false;
        {
            std::lock_guard lock(mutex);
            first = !std::exchange(failureReported, true);
        }
        if (first) {
            NotificationCenter::defaultCenter().post(kWriteFailedNotification, owner,
                                                     {{"file", file}, {"error", reason}});
        }
        return false;
    }
    std::lock_guard lock(mutex);
    written = upTo;
    // What another writer changed is this store's value too, unless it changed here meanwhile.
    for (const auto& item : merged.items()) {
        const auto was = ours.find(item.key());
        if (was != ours.end() && *was == item.value()) continue;
        const auto now = values.find(item.key());
        const bool unchangedHere =
            (now == values.end()) == (was == ours.end()) && (now == values.end() || *now == *was);
        if (unchangedHere) values[item.key()] = item.value();
    }
    for (const auto& item : ours.items()) {
        if (merged.contains(item.key())) continue;
        const auto now = values.find(item.key());
        if (now != values.end() && *now == item.value()) values.erase(now);
    }
    base = std::move(merged);
    // The file on the disk now holds every record of the journal, unless one came meanwhile.
    if (journalExists && appended == appendedUpTo) {
        ::unlink(journal.c_str());
        journalExists = false;
    }
    return true;
}

UserDefaults::UserDefaults(std::filesystem::path file, Duration writeDelay)
    : state_(std::make_shared<State>(this, std::move(file), writeDelay)) {
    state_->load();
}

UserDefaults::~UserDefaults() {
    state_->write();
}

UserDefaults& UserDefaults::standard() {
    static auto* store =
        new UserDefaults(folders::appConfig() / "defaults.json", kStandardWriteDelay);
    return *store;
}

const std::filesystem::path& UserDefaults::file() const {
    return state_->file;
}

void UserDefaults::reload() {
    state_->load();
}

std::optional<UserDefaults::LoadProblem> UserDefaults::loadProblem() const {
    std::lock_guard lock(state_->mutex);
    return state_->problem;
}

void UserDefaults::setMergeRule(const std::string& key, MergeRule rule) {
    std::lock_guard lock(state_->mutex);
    state_->mergeRules[key] = rule;
}

void UserDefaults::changed() {
    if (state_->writeDelay <= Duration::zero()) {
        state_->write();
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->writeScheduled) return;
        state_->writeScheduled = true;
    }
    after(state_->writeDelay, globalQueue(), [weak = std::weak_ptr<State>(state_)] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->mutex);
            state->writeScheduled = false;
        }
        state->write();
    });
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->values.find(key);
    if (it == state_->values.end()) return std::nullopt;
    return *it;
}

std::vector<std::string> UserDefaults::allKeys() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> keys;
    keys.reserve(state_->values.size());
    for (const auto& item : state_->values.items()) keys.push_back(item.key());
    return keys;
}

void UserDefaults::setObject(const std::string& key, Value value) {
    {
        std::lock_guard lock(state_->mutex);
        state_->values[key] = std::move(value);
        state_->noteChangeLocked(key);
    }
    changed();
}

void UserDefaults::changeObject(const std::string& key, const std::function<void(Value&)>& change) {
    {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->values.find(key);
        if (it != state_->values.end()) {
            change(*it);
        } else {
            Value value;
            change(value);
            if (value.is_null()) return;
            state_->values[key] = std::move(value);
        }
        state_->noteChangeLocked(key);
    }
    changed();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->values.erase(key) == 0) return;
        state_->noteChangeLocked(key);
    }
    changed();
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const auto v = objectForKey(key);
    return v && defaults_format::readBool(*v);
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    const auto v = objectForKey(key);
    return v ? defaults_format::readInteger(*v) : 0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto v = objectForKey(key);
    return v ? defaults_format::readString(*v) : std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> UserDefaults::dateForKey(
    const std::string& key) const {
    const auto v = objectForKey(key);
    return v ? defaults_format::readDate(*v) : std::nullopt;
}

std::optional<UserDefaults::Bytes> UserDefaults::dataForKey(const std::string& key) const {
    const auto v = objectForKey(key);
    return v ? defaults_format::readData(*v) : std::nullopt;
}

void UserDefaults::setDate(const std::string& key, std::chrono::system_clock::time_point t) {
    setObject(key, defaults_format::dateValue(t));
}

void UserDefaults::setData(const std::string& key, const Bytes& bytes) {
    setObject(key, defaults_format::dataValue(bytes));
}

bool UserDefaults::synchronize() {
    return state_->write();
}

bool UserDefaults::writeAhead(const std::string& key) {
    std::lock_guard lock(state_->mutex);
    if (state_->aheadKeys.count(key) != 0) return true;
    state_->aheadKeys.insert(key);
    // A store without a delay has written every change already.
    return !state_->writesAheadLocked(key) || state_->appendLocked(key);
}

bool UserDefaults::hasUnwrittenChanges() const {
    std::lock_guard lock(state_->mutex);
    return state_->written != state_->changes;
}

}  // namespace platform
