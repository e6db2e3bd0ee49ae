#include "platform/LoadableModule.h"

#include <mutex>

#include <dlfcn.h>

namespace platform {

namespace {
// dlerror's text is the calling thread's, but the call that sets it and the one that reads it
// must not be separated by another thread's dlopen of this process, which could replace it.
std::mutex gOpening;
}  // namespace

std::optional<LoadableModule> LoadableModule::open(const std::filesystem::path& file,
                                                   std::string& problem) {
    std::lock_guard lock(gOpening);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        problem = reason != nullptr ? reason : file.string() + ": cannot be opened";
        return std::nullopt;
    }
    return LoadableModule(handle);
}

void* LoadableModule::symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace platform
