/*
 * Holds the process's single application-delegate forwarder and reads its enable switch again
 * whenever the application-info record changes. The change observer is registered once per
 * process, on the first sharedInstance() call, and stays in place across resets.
 */
#include "ZevOzozid/ZevOzozid/Internals/DelegateForwarder/ZVTAppDelegateForwarder.h"

#include "ZevOzozid/ZevOzozid/ZVTApplicationInfo.h"

#include <mutex>

namespace {

struct Shared {
    std::mutex mutex;
    std::shared_ptr<ZVTAppDelegateForwarder> instance;
};

Shared& shared() {
    static auto* s = new Shared;
    return *s;
}

}  // namespace

std::shared_ptr<ZVTAppDelegateForwarder> ZVTAppDelegateForwarder::sharedInstance() {
    // The switch is read again whenever the host hands over a new record.
    static std::once_flag observing;
    std::call_once(observing,
                   [] { ZVTApplicationInfo::addChangeObserver(&applicationInfoDidChange); });
    std::shared_ptr<ZVTAppDelegateForwarder> made;
    {
        std::lock_guard lock(shared().mutex);
        // The call that makes the instance reads the switch only after the lock is released.
        if (shared().instance) return shared().instance;
        made = shared().instance = std::make_shared<ZVTAppDelegateForwarder>();
    }
    made->setEnabledFromPlistForKey(kEnabledKey);
    return made;
}

void ZVTAppDelegateForwarder::resetSharedInstance() {
    {
        std::lock_guard lock(shared().mutex);
        shared().instance.reset();
    }
    // A new instance is made at once, so the switch is read again.
    sharedInstance();
}

void ZVTAppDelegateForwarder::applicationInfoDidChange() {
    std::shared_ptr<ZVTAppDelegateForwarder> existing;
    {
        std::lock_guard lock(shared().mutex);
        existing = shared().instance;
    }
    if (existing) {
        existing->setEnabledFromPlistForKey(kEnabledKey);
    } else {
        sharedInstance();  // reads the switch as it is made
    }
}
