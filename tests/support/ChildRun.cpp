/*
 * Runs a function in a forked child process and hands its returned text back to the parent through
 * a pipe. Before the body runs, the child can set a umask, drop HOME and every XDG_ variable from
 * its environment, and switch to another user, in that order. The parent reads until end of file
 * or until the time limit passes, kills the child if the limit passed, and always reaps it. The
 * other helpers tell why no switch of user is possible, switch user and group, and give a folder
 * tree to kOtherUser.
 */
#include "tests/support/ChildRun.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// The names are gathered before any is unset, because unsetenv changes environ while it is being
// walked.
void forgetHomeAndFolders() {
    std::vector<std::string> names;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "HOME" || name.rfind("XDG_", 0) == 0) names.push_back(name);
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
}

// Loops because write may write only part of the text; on an error or a zero-byte write it stops
// silently.
void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::optional<std::string> runInChild(const std::function<std::string()>& body,
                                      const ChildSetup& setup, std::chrono::milliseconds limit) {
    int fds[2];
    // O_CLOEXEC keeps both ends of the pipe from passing into any program the child might exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (setup.umask) ::umask(*setup.umask);
        if (setup.withoutHomeOrFolders) forgetHomeAndFolders();
        // A failed switch of user exits before writing anything, so the parent returns nullopt.
        if (setup.asOtherUser && !becomeUser()) ::_exit(3);
        // The "=" prefix tells a body that returned an empty string apart from a child that wrote
        // nothing.
        writeAll(fds[1], "=" + body());
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is worked out again on each turn, so a poll that times out or is
        // interrupted only loops until the deadline.
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) answer.append(buffer, static_cast<size_t>(n));
        // A read of 0 is end of file, which means the child closed its end of the pipe; a failed
        // read just loops.
        ended = n == 0;
    }
    ::close(fds[0]);
    // Only a child still running at the deadline is killed; waitpid then reaps it in every case.
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended || answer.empty() || answer[0] != '=') return std::nullopt;
    return answer.substr(1);
}

std::optional<std::string> whyNoOtherUser() {
    // Switching to another user needs an effective user id of 0.
    if (::geteuid() != 0) return "acting as another user needs root";
    return std::nullopt;
}

bool becomeUser(uid_t user, gid_t group) {
    // Supplementary groups are cleared and the group is set before the user, because once the user
    // id is dropped the process could no longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(group, group, group) == 0 &&
           ::setresuid(user, user, user) == 0;
}

bool giveToOtherUser(const std::filesystem::path& folder) {
    // lchown changes links themselves rather than their targets.
    bool given = ::lchown(folder.c_str(), kOtherUser, kOtherUser) == 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // lchown is called first, so every entry is still tried after a failure, and the result
        // stays false once any change fails.
        given = ::lchown(entry.path().c_str(), kOtherUser, kOtherUser) == 0 && given;
    }
    return given;
}

}  // namespace testing_support
