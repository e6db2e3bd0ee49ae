#pragma once

#include "platform/Clock.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The user-defaults store: typed values under string keys, kept in one JSON file (readable by its
// owner only, 0600) and rewritten atomically (temporary file, then rename). Values are JSON values;
// dates and byte strings are stored as {"$date": seconds since 1970} and {"$data": base64}
// (UserDefaultsFormat.h reads them). A file that cannot be parsed is moved aside (".corrupt"
// suffix, one line on stderr) and an empty store starts in its place. The file and its journal
// are never read through a link, nor when they are not regular files (a named pipe would hold
// the start for ever); such a file, one the user may not read, or a folder that is not the
// user's own (another user's, or one others may write to) is left as it is: the store starts
// from what it could read and writes nothing, neither file nor journal, for the rest of its life
// (loadProblem() says why), so nothing stored is replaced by a store that never saw it. The
// folder is made 0700 when missing.
//
// Several stores on one file (two programs on one home): a write keeps what the others wrote
// meanwhile. It reads the file again when another store has replaced it since, and takes their
// value for every key this store did not change since its last read or write; for a key both
// changed this store's value wins, or the key's merge rule (setMergeRule) decides.
//
// When the file is written: with no write delay, before every change returns. With a delay (the
// process-wide store), a change is written `writeDelay` after the first change not yet written,
// by a task on the global queue, timed on the platform clock, together with every change made
// meanwhile: the burst of changes at start-up costs one write. synchronize() writes at once; the
// program calls it at quit. A store that goes writes what it still holds. A key written ahead
// (writeAhead, for a value that must survive a kill or a crash of the process in its next moment:
// the telemetry install id and histories) has each change appended to a journal beside the file
// ("<file>.ahead", one line a change) before the change returns, without a rewrite of the file
// or a wait for the disk; a store reads the journal over the file, and a flushed write of the
// file that holds all of it removes it.
//
// Thread-safe. Reads never wait for the disk: the file is written outside the values' lock (a
// journal append, which does not wait for the disk either, is made inside it, in order).
class UserDefaults {
  public:
    using Value = nlohmann::json;
    using Bytes = std::vector<uint8_t>;

    // The process-wide store's delay between a change and its write.
    static constexpr Duration kStandardWriteDelay = std::chrono::milliseconds(500);
    // Posted on the default notification centre, on the writing thread, the first time a store's
    // file cannot be written (once per store, however often it fails): object the store, "file"
    // (std::filesystem::path) and "error" (std::string, the system's reason). Until a write
    // succeeds, the changes live only in the process.
    static constexpr char kWriteFailedNotification[] = "UserDefaultsWriteFailed";

    // Why the store could not start from its file (see above).
    struct LoadProblem {
        enum class Kind {
            NotRead,     // the file or the journal is there but could not be read: nothing is saved
            NotPrivate,  // the folder is not the user's own: nothing is saved
            MovedAside,  // the file could not be parsed: moved to `aside`, the store starts empty
        };
        Kind kind = Kind::NotRead;
        std::filesystem::path file;   // the file (or folder) in question
        std::string reason;           // in words: "Permission denied", "it is a named pipe"
        std::filesystem::path aside;  // MovedAside: where the file went
    };

    // Decides the value of a key that this store and another writer both changed since the
    // file was last read: given the value both started from, this store's and the other's
    // (null for an absent key), gives the value to keep (null removes the key). Pure; runs under
    // the store's lock.
    using MergeRule = Value (*)(const Value& base, const Value& ours, const Value& theirs);

    explicit UserDefaults(std::filesystem::path file, Duration writeDelay = Duration::zero());
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide store: "defaults.json" in the Gridlark folder of the XDG config folder,
    // written kStandardWriteDelay after a change.
    static UserDefaults& standard();

    const std::filesystem::path& file() const;

    std::optional<Value> objectForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const { return objectForKey(key).has_value(); }
    // Every key of the store at the time of the call, in sorted order.
    std::vector<std::string> allKeys() const;
    void setObject(const std::string& key, Value value);
    // Changes the key's value where it is stored, without copying it out and back (a list that
    // grows by one entry at a time): `change` is given the value, null when the key is absent,
    // and runs under the store's lock, so it must not call the store. A null left for an absent
    // key stores nothing; anything else is a change, written as setObject's are.
    void changeObject(const std::string& key, const std::function<void(Value&)>& change);
    void removeObjectForKey(const std::string& key);

    // Typed reads: absent or mistyped values read as false / 0 / nullopt.
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<std::chrono::system_clock::time_point> dateForKey(const std::string& key) const;
    std::optional<Bytes> dataForKey(const std::string& key) const;

    void setBool(const std::string& key, bool v) { setObject(key, v); }
    void setInteger(const std::string& key, int64_t v) { setObject(key, v); }
    void setDouble(const std::string& key, double v) { setObject(key, v); }
    void setString(const std::string& key, const std::string& v) { setObject(key, v); }
    void setDate(const std::string& key, std::chrono::system_clock::time_point t);
    void setData(const std::string& key, const Bytes& bytes);

    // Writes every change not yet written, now, on the calling thread; false when the file could
    // not be written (the changes stay unwritten, and a later change or call tries again).
    bool synchronize();
    // From now on every change of `key` reaches the journal before the change returns, and so
    // does its value now, unless it was written ahead already: what the journal holds survives
    // the end of the process however it ends (a kill, a crash), though not a power loss before
    // the delayed write, which flushes it. For values the next run needs even after a crash in
    // the next moment (the telemetry install id and histories). A key read from the journal at
    // load stays written ahead. False when the journal could not be written. Any thread.
    bool writeAhead(const std::string& key);
    // True while a change has not reached the file (the journal aside).
    bool hasUnwrittenChanges() const;
    // Re-reads the file and the journal (for tests that reopen a store).
    void reload();
    // What kept the store from starting from its file, if anything (see LoadProblem).
    std::optional<LoadProblem> loadProblem() const;
    // `rule` settles the key's changes that met another writer's (see MergeRule).
    void setMergeRule(const std::string& key, MergeRule rule);

  private:
    struct State;
    void changed();

    std::shared_ptr<State> state_;
};

}  // namespace platform
