/*
 * Holds the process-wide description of the host application behind one mutex in a never-freed
 * state object. current() returns it as optional, while currentOrFallback builds a fallback from
 * the executable's name and logs an error once. Observers added with addChangeObserver run after
 * each setCurrent.
 */
#include "ZevOzozid/ZevOzozid/ZVTApplicationInfo.h"

#include "ZevOzozid/ZevOzozid/Internals/Util/ZVTLogger.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

struct State {
    std::mutex mutex;
    std::optional<ZVTApplicationInfo> info;
    bool warned = false;
    std::atomic<bool> hidden{false};
    std::vector<std::function<void()>> observers;
};

State& state() {
    static auto* s = new State;
    return *s;
}

std::string executableName() {
    std::error_code ec;
    // The name comes from the target of /proc/self/exe, a Linux path; any failure gives "unknown".
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("unknown") : path.filename().string();
}

}  // namespace

void ZVTApplicationInfo::setCurrent(ZVTApplicationInfo info) {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(state().mutex);
        state().info = std::move(info);
        observers = state().observers;
    }
    // Observers run from a copy after the lock is released, so one may call current() or add
    // observers without deadlocking on the non-recursive mutex.
    for (const auto& observer : observers) observer();
}

void ZVTApplicationInfo::addChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(state().mutex);
    state().observers.push_back(std::move(observer));
}

std::optional<ZVTApplicationInfo> ZVTApplicationInfo::current() {
    std::lock_guard lock(state().mutex);
    return state().info;
}

ZVTApplicationInfo ZVTApplicationInfo::currentOrFallback() {
    bool warn = false;
    {
        std::lock_guard lock(state().mutex);
        if (state().info) return *state().info;
        warn = !state().warned;
        state().warned = true;
    }
    if (warn) {
        ZVTLogError(kZVTLogTag,
                    "The application did not describe itself before start; using the executable's "
                    "name and an unknown version.");
    }
    // The fallback is not stored, so a later setCurrent takes effect; its identifier also names
    // the SDK's data folder.
    ZVTApplicationInfo fallback;
    fallback.identifier = executableName();
    fallback.version = "unknown";
    fallback.build = "unknown";
    return fallback;
}

void ZVTApplicationInfo::setHidden(bool hidden) {
    state().hidden = hidden;
}
bool ZVTApplicationInfo::isHidden() {
    return state().hidden.load();
}

void ZVTApplicationInfo::reset() {
    std::lock_guard lock(state().mutex);
    state().info.reset();
    state().warned = false;
    // Observers are kept across a reset.
    state().hidden = false;
}
