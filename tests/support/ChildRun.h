#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

namespace testing_support {

// uid and gid 65534 ("nobody"): the other user of the tests that need one.
constexpr uid_t kOtherUser = 65534;

// How a child of runInChild starts.
struct ChildSetup {
    bool asOtherUser = false;           // drop to kOtherUser (setresgid, setresuid): root only
    std::optional<mode_t> umask;        // the child's umask
    bool withoutHomeOrFolders = false;  // HOME and every XDG_* variable unset

    static ChildSetup otherUser() {
        ChildSetup setup;
        setup.asOtherUser = true;
        return setup;
    }
    static ChildSetup withUmask(mode_t mask) {
        ChildSetup setup;
        setup.umask = mask;
        return setup;
    }
    static ChildSetup withoutHome() {
        ChildSetup setup;
        setup.withoutHomeOrFolders = true;
        return setup;
    }
};

// Runs `body` in a forked child set up as asked and gives back what it returned; nullopt when
// the child did not end within `limit` (it is killed then: a body that hangs fails its test
// rather than hanging it) or ended without answering. The child's umask and ids never touch the
// test process.
std::optional<std::string> runInChild(const std::function<std::string()>& body,
                                      const ChildSetup& setup, std::chrono::milliseconds limit);

// In a forked child: drops every group and takes `group` and `user` (by default the other
// user's), in that order (setgroups, setresgid, setresuid); false when any step fails. System
// calls only.
bool becomeUser(uid_t user = kOtherUser, gid_t group = kOtherUser);

// Whether a test may act as another user (it runs as root); else the reason to skip.
std::optional<std::string> whyNoOtherUser();

// Gives `folder` and everything in it (links themselves, not what they name) to the other user;
// false when any of it could not be given.
bool giveToOtherUser(const std::filesystem::path& folder);

}  // namespace testing_support
