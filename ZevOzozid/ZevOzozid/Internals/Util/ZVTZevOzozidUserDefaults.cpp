/*
 * Stores the SDK's settings in the platform user defaults with every key behind
 * kZVTUserDefaultsPrefix, so "foo" is kept as "ZVZevOzozidfoo". One shared instance over the
 * standard store comes from a ZVTSingleton, and a reset makes the next shared() build a new
 * wrapper. migrateKeys works on raw store keys to move values left under old names, once per
 * service.
 */
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTZevOzozidUserDefaults.h"

#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"
#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTSingleton.h"

namespace {
ZVTSingleton<ZVTZevOzozidUserDefaults>& singleton() {
    // Never freed, so shared() keeps working during static destruction.
    static auto* s = new ZVTSingleton<ZVTZevOzozidUserDefaults>(
        [] { return new ZVTZevOzozidUserDefaults(platform::UserDefaults::standard()); });
    return *s;
}
}  // namespace

ZVTZevOzozidUserDefaults& ZVTZevOzozidUserDefaults::shared() {
    return singleton().shared();
}
void ZVTZevOzozidUserDefaults::resetSharedInstance() {
    singleton().reset();
}

std::optional<platform::UserDefaults::Value> ZVTZevOzozidUserDefaults::objectForKey(
    const std::string& key) const {
    return store_.objectForKey(kZVTUserDefaultsPrefix + key);
}

void ZVTZevOzozidUserDefaults::setObject(const std::optional<platform::UserDefaults::Value>& value,
                                         const std::string& key) {
    if (!value) {
        removeObjectForKey(key);
        return;
    }
    store_.setObject(kZVTUserDefaultsPrefix + key, *value);
}

void ZVTZevOzozidUserDefaults::removeObjectForKey(const std::string& key) {
    store_.removeObjectForKey(kZVTUserDefaultsPrefix + key);
}

std::optional<bool> ZVTZevOzozidUserDefaults::boolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    // A value of another kind, such as the string "true", reads as absent rather than being
    // converted.
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> ZVTZevOzozidUserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<ZVTBytes> ZVTZevOzozidUserDefaults::dataForKey(const std::string& key) const {
    return store_.dataForKey(kZVTUserDefaultsPrefix + key);
}

void ZVTZevOzozidUserDefaults::setData(const ZVTBytes& bytes, const std::string& key) {
    store_.setData(kZVTUserDefaultsPrefix + key, bytes);
}

bool ZVTZevOzozidUserDefaults::writeAhead(const std::string& key) {
    return store_.writeAhead(kZVTUserDefaultsPrefix + key);
}

void ZVTZevOzozidUserDefaults::migrateKeys(const ZVTUserDefaultsMigrationTable& table,
                                           const std::string& service) {
    const std::string marker = "310" + service + "UserDefaultsMigratedKey";
    // The marker is read and written through the prefixed methods, while old and new keys from the
    // table go to the store as they are.
    if (objectForKey(marker)) return;
    ZVTLogVerbose(kZVTLogTag, "Migrating the old NSDefaults keys to new ones.");
    for (const auto& [newKey, old] : table) {
        if (const auto* oldKey = std::get_if<std::string>(&old)) {
            swapKeys(*oldKey, newKey);
            continue;
        }
        // For a prefix entry every stored key is checked: with prefix "Old_" and new key
        // "ZVZevOzozidNew_", "Old_abc" moves to "ZVZevOzozidNew_abc".
        const auto& prefix = std::get<ZVTUserDefaultsPrefixKey>(old).keyPrefix;
        for (const auto& key : store_.allKeys()) {
            if (key.rfind(prefix, 0) != 0) continue;
            swapKeys(key, newKey + key.substr(prefix.size()));
        }
    }
    // Set only after all moves, so an interrupted run repeats; keys already moved find no old
    // value and are skipped.
    setObject(platform::UserDefaults::Value(true), marker);
}

void ZVTZevOzozidUserDefaults::swapKeys(const std::string& oldKey, const std::string& newKey) {
    auto value = store_.objectForKey(oldKey);
    // A missing old key leaves any new value untouched; otherwise the old value overwrites it
    // before the old key is removed.
    if (!value) return;
    store_.setObject(newKey, *value);
    store_.removeObjectForKey(oldKey);
    ZVTLogVerbose(kZVTLogTag, "Migrating key ", oldKey, " -> ", newKey);
}
