#pragma once

// A fresh folder, removed with everything in it when the object goes, and the environment a
// program started by a benchmark gets in such a folder: the benchmark's own less its folders,
// display, platform and the program's own settings, then the folder as home with its settings,
// data, cache, state and runtime folders below it, the timing lines on (they say when the lap
// table is filled), and `extra` (the platform, a display...). One thread at a time.
#include "tests/support/InheritedEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

class TempFolder {
  public:
    // `prefix` names the folder in the temporary folder, a unique ending added.
    explicit TempFolder(const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::vector<std::string> programEnvironment(const std::filesystem::path& home,
                                                   const std::vector<std::string>& extra) {
    std::vector<std::string> env = testing_support::inheritedEnvironment(false);
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", "config"},
                                           {"XDG_DATA_HOME", "data"},
                                           {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_STATE_HOME", "state"},
                                           {"XDG_RUNTIME_DIR", "run"}}) {
        env.push_back(std::string(variable) + "=" + (home / folder).string());
    }
    env.push_back("HOME=" + home.string());
    // The extra variables first: one of the same name as those above takes their place.
    env.insert(env.begin(), extra.begin(), extra.end());
    env.push_back("QT_LOGGING_RULES=gridlark.timing.debug=true");
    return env;
}
