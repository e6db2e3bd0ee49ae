#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// A shared module of the program's own, opened when it is first needed rather than by the dynamic
// linker at the program's start. Every symbol the module uses is bound as it opens, so a module
// that cannot work (a library of its own missing, a symbol the program does not provide) fails
// here, with the dynamic linker's reason, and never later at the first call that needs it.
// The module stays loaded for the rest of the process: the libraries it brings may keep threads
// and handlers of their own, so a LoadableModule is only its handle, copied freely. Safe from any
// thread.
class LoadableModule {
  public:
    // Opens `file`; nothing, with `problem` saying why, when it cannot be opened.
    static std::optional<LoadableModule> open(const std::filesystem::path& file,
                                              std::string& problem);

    // The address of the module's `name`; null when the module has none.
    void* symbol(const char* name) const;

  private:
    explicit LoadableModule(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace platform
