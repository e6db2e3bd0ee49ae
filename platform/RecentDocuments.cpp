/*
 * Keeps a most-recent-first list of document paths in UserDefaults under one key. Each call
 * rereads the stored list under the mutex instead of caching it, so every call sees what the
 * defaults hold now. The constructor registers merge for that key; it rebuilds one list from two
 * writers' versions, with the documents noted here in front.
 */
#include "platform/RecentDocuments.h"

#include <algorithm>

namespace platform {

namespace {

// The texts a stored list holds, in order; anything but a list of texts holds none.
std::vector<std::string> entriesOf(const UserDefaults::Value& value) {
    std::vector<std::string> entries;
    // A value that is not an array gives an empty list, and elements that are not strings are
    // dropped, so ["/a", 3, "/b"] gives /a and /b.
    if (!value.is_array()) return entries;
    for (const auto& entry : value) {
        if (entry.is_string()) entries.push_back(entry.get<std::string>());
    }
    return entries;
}

// Empty texts are skipped and reading stops at kMaximumCount paths, so a stored list of 12 names
// gives its first 10; a missing key gives an empty list.
std::vector<std::filesystem::path> readList(const UserDefaults& defaults) {
    std::vector<std::filesystem::path> paths;
    const auto value = defaults.objectForKey(RecentDocuments::kDefaultsKey);
    if (!value) return paths;
    for (const std::string& text : entriesOf(*value)) {
        if (text.empty()) continue;
        paths.emplace_back(text);
        if (paths.size() == RecentDocuments::kMaximumCount) break;
    }
    return paths;
}

}  // namespace

RecentDocuments& RecentDocuments::shared() {
    // Allocated once and never deleted, so the reference stays valid until the process ends.
    static auto* list = new RecentDocuments(UserDefaults::standard());
    return *list;
}

RecentDocuments::RecentDocuments(UserDefaults& defaults) : defaults_(defaults) {
    // Registers merge as the rule the defaults use for this one key.
    defaults_.setMergeRule(kDefaultsKey, &RecentDocuments::merge);
}

UserDefaults::Value RecentDocuments::merge(const UserDefaults::Value& base,
                                           const UserDefaults::Value& ours,
                                           const UserDefaults::Value& theirs) {
    const std::vector<std::string> before = entriesOf(base);
    const std::vector<std::string> mine = entriesOf(ours);
    // Noting puts a document in front and keeps the rest in order: what follows the documents
    // noted here is the list they started from, less some.
    const auto followsBase = [&](size_t from) {
        size_t at = 0;
        for (size_t i = from; i < mine.size(); ++i) {
            while (at < before.size() && before[at] != mine[i]) ++at;
            if (at == before.size()) return false;
            ++at;
        }
        return true;
    };
    size_t noted = 0;
    while (noted < mine.size() && !followsBase(noted)) ++noted;
    std::vector<std::string> merged(mine.begin(), mine.begin() + static_cast<long>(noted));
    // theirs follows, minus entries already present: with theirs [e,a,b,c] the list becomes
    // [d,e,a,b,c], then is cut to kMaximumCount.
    for (const std::string& entry : entriesOf(theirs)) {
        if (std::find(merged.begin(), merged.end(), entry) == merged.end()) merged.push_back(entry);
    }
    if (merged.size() > kMaximumCount) merged.resize(kMaximumCount);
    UserDefaults::Value stored = UserDefaults::Value::array();
    for (const std::string& entry : merged) stored.push_back(entry);
    return stored;
}

void RecentDocuments::noteNewRecentDocumentURL(const std::filesystem::path& path) {
    if (path.empty()) return;
    std::error_code ec;
    // A path that cannot be made absolute is not noted.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return;
    // Normalising makes "/x/./a" and "/x/a" one entry, so the erase below finds an earlier note of
    // the same file.
    absolute = absolute.lexically_normal();

    // The lock spans read, change and write, so two threads noting at once cannot drop each
    // other's entry.
    std::lock_guard lock(mutex_);
    auto paths = readList(defaults_);
    // Example: with [x,y,z] stored, noting y gives [y,x,z]; noting a new w gives [w,x,y,z].
    paths.erase(std::remove(paths.begin(), paths.end(), absolute), paths.end());
    paths.insert(paths.begin(), absolute);
    if (paths.size() > kMaximumCount) paths.resize(kMaximumCount);

    UserDefaults::Value stored = UserDefaults::Value::array();
    for (const auto& p : paths) stored.push_back(p.string());
    defaults_.setObject(kDefaultsKey, std::move(stored));
}

std::vector<std::filesystem::path> RecentDocuments::recentDocumentURLs() const {
    std::lock_guard lock(mutex_);
    return readList(defaults_);
}

void RecentDocuments::clearRecentDocuments() {
    std::lock_guard lock(mutex_);
    defaults_.removeObjectForKey(kDefaultsKey);
}

}  // namespace platform
