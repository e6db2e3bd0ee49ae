#pragma once

// This process's environment less what a program started as a user would takes from its own
// home and session: HOME, the XDG folders, Gridlark's switches, the Qt platform and logging
// rules and the display; with `dropProxies`, the proxy settings too. Tests and benchmarks add
// their own of those. One thread at a time (it reads `environ`).
#include <string>
#include <vector>

#include <unistd.h>

extern char** environ;

namespace testing_support {

inline std::vector<std::string> inheritedEnvironment(bool dropProxies) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool proxy =
            name.find("proxy") != std::string::npos || name.find("PROXY") != std::string::npos;
        if (name.rfind("XDG_", 0) == 0 || name == "HOME" || name.rfind("GRIDLARK_", 0) == 0 ||
            name == "QT_QPA_PLATFORM" || name == "QT_LOGGING_RULES" || name == "DISPLAY" ||
            name == "WAYLAND_DISPLAY" || (dropProxies && proxy)) {
            continue;
        }
        env.push_back(entry);
    }
    return env;
}

}  // namespace testing_support
