/*
 * Builds usage records and appends them to a pending list kept in user defaults under one key.
 * Each record carries a random ID, a component code, a reportable local address when one exists,
 * the build version and the kernel release. Appends run only while recording is enabled, which is
 * an atomic flag read without any lock. They hold one process-wide mutex across the
 * read-modify-write and trim the list to kMaxPendingUsageRecords, dropping the oldest.
 * pendingUsageList hands the stored value back only when it is an array of maps.
 */
#include "session/MVCallWebservice.h"

#include "platform/Crypto.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iostream>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#ifndef GRIDLARK_VERSION
// Version text used when the build defines none.
#define GRIDLARK_VERSION "0.0.0"
#endif

namespace {

using Value = platform::UserDefaults::Value;

const char* const kUserUsageKey = "User Usage";

// On from the start; atomic so any thread may switch it while appends read it.
std::atomic<bool> usageRecordingEnabled{true};

// Sixteen random bytes with the version 4 and variant bits forced, written as 32 hex characters
// split 8-4-4-4-12.
std::string newUuid() {
    auto bytes = platform::crypto::systemRandomBytes(16);
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    const std::string hex = platform::crypto::toHex(bytes.data(), bytes.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// The kernel release follows "Linux "; plain "Linux" when uname fails.
std::string osText() {
    struct utsname names {};
    if (::uname(&names) != 0) return "Linux";
    return std::string("Linux ") + names.release;
}

}  // namespace

std::mutex& MVCallWebservice::pendingUsageMutex() {
    // Allocated once and never destroyed, so the mutex stays usable even while other statics are
    // being torn down.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

bool MVCallWebservice::reportableAddress(const std::string& address) {
    return address.find('.') != std::string::npos && address.rfind("192", 0) != 0;
}

std::optional<std::string> MVCallWebservice::localIPAddress() {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    // Stops at the first reportable address. Interfaces that are down, not running or loopback are
    // skipped, as are entries with no address or a family other than IPv4 or IPv6.
    for (auto* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
        if (entry->ifa_addr == nullptr) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // getnameinfo must be given the socket address size that matches the family.
        const socklen_t length =
            family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
        // Room for the longest numeric host text getnameinfo writes (NI_MAXHOST).
        char host[1025];
        if (::getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) !=
            0) {
            continue;
        }
        if (reportableAddress(host)) found = host;
    }
    ::freeifaddrs(list);
    return found;
}

// Count is always 1. The "IPAddress" key is left out entirely when no reportable address is found.
Value MVCallWebservice::makeUsageRecord(const std::string& component) {
    Value record = Value::object();
    record["ID"] = newUuid();
    record["SoftwareCode"] = "Gridlark - Linux";
    record["ComponentCode"] = component;
    record["Count"] = 1;
    if (auto address = localIPAddress()) record["IPAddress"] = *address;
    record["FakeIPAddress"] = false;
    record["VersionNumber"] = GRIDLARK_VERSION;
    record["OS"] = osText();
    return record;
}

namespace {

// Whether a stored value is a pending usage list: an array of maps.
bool isUsageList(const Value& stored) {
    // An empty array counts as a list, because all_of is true on an empty range.
    return stored.is_array() &&
           std::all_of(stored.begin(), stored.end(), [](const Value& r) { return r.is_object(); });
}

}  // namespace

std::optional<Value> MVCallWebservice::pendingUsageList(const platform::UserDefaults& defaults) {
    auto stored = defaults.objectForKey(kUserUsageKey);
    // Both a missing key and a stored value of any other shape give nullopt.
    if (!stored || !isUsageList(*stored)) return std::nullopt;
    return stored;
}

void MVCallWebservice::setUsageRecordingEnabled(bool enabled) {
    usageRecordingEnabled = enabled;
}

bool MVCallWebservice::isUsageRecordingEnabled() {
    return usageRecordingEnabled;
}

namespace {

// appendPendingUsage, which hands the stored list back only when `giveBack` asks for it. The
// record is appended where the list is stored: a list of hundreds of records is not copied out
// and back for one more (every load).
Value appendRecord(platform::UserDefaults& defaults, Value record, bool* hadList, bool giveBack) {
    // Reset first, so it reads false when recording is disabled and nothing is touched.
    if (hadList) *hadList = false;
    if (!MVCallWebservice::isUsageRecordingEnabled()) return Value::array();
    // Held across the whole change, so two appends cannot both read the old list and lose a
    // record.
    std::lock_guard lock(MVCallWebservice::pendingUsageMutex());
    Value given = Value::array();
    defaults.changeObject(kUserUsageKey, [&](Value& list) {
        const bool had = isUsageList(list);
        if (hadList) *hadList = had;
        // A stored value of any other shape is replaced, and its contents are dropped.
        if (!had) list = Value::array();
        list.push_back(std::move(record));
        // Unsent records are bounded: the oldest go first.
        constexpr std::size_t kMax = MVCallWebservice::kMaxPendingUsageRecords;
        // With kMax 100 and 101 records after the push, the single oldest record is erased.
        if (list.size() > kMax) {
            list.erase(list.begin(),
                       list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMax));
        }
        // The list is copied only when the caller wants it back.
        if (giveBack) given = list;
    });
    return given;
}

}  // namespace

Value MVCallWebservice::appendPendingUsage(platform::UserDefaults& defaults, Value record,
                                           bool* hadList) {
    return appendRecord(defaults, std::move(record), hadList, true);
}

void MVCallWebservice::storeUserUsageWithTrack(const std::optional<std::string>& trackName,
                                               platform::UserDefaults& defaults) {
    if (!isUsageRecordingEnabled()) return;
    // With no track name the component is ".CIR". The early return above skips building a record,
    // and so the ID and interface lookups, when recording is off.
    appendRecord(defaults, makeUsageRecord(trackName.value_or("") + ".CIR"), nullptr, false);
}
