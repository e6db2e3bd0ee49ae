/*
 * Starts a program in a forked child whose standard output and error share one pipe, and lets a
 * test wait on that text or on the child's end. The constructor forks and execs, then starts a
 * reader thread that appends each chunk to output_ under mutex_ and notifies changed_. waitUntil
 * and waitForOutput sleep on that condition; waitForExit polls a pidfd, reaps with waitpid and
 * then waits for the reader to see the pipe close. programEnvironment builds the environment such
 * a program gets, and the destructor kills and reaps a child still running before joining the
 * reader.
 */
#include "tests/support/ProgramProcess.h"

#include "tests/support/ChildRun.h"
#include "tests/support/InheritedEnvironment.h"
#include "tests/support/LoopbackServer.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> programEnvironment(const fs::path& home,
                                            const std::vector<std::string>& extra) {
    // With `true` the caller's proxy settings are dropped as well, so the three proxy entries
    // below are the only ones.
    std::vector<std::string> env = inheritedEnvironment(true);
    // closedPort binds a loopback port and releases it, so a connection through this proxy is
    // refused while nothing else takes the port.
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort());
    std::error_code error;
    // Errors land in `error` and are ignored; the runtime folder gets owner-only access (0700), as
    // the XDG base directory rules ask of it.
    fs::create_directories(home / "run", error);
    fs::permissions(home / "run", fs::perms::owner_all, error);
    for (const std::string& entry :
         {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_RUNTIME_DIR=" + (home / "run").string(),
          "XDG_DESKTOP_DIR=" + (home / "Desktop").string(),
          "XDG_DOCUMENTS_DIR=" + (home / "Documents").string(),
          std::string("QT_QPA_PLATFORM=offscreen"),
          std::string("QT_LOGGING_RULES=gridlark.timing.debug=true"),
          std::string("GRIDLARK_TELEMETRY=off"), "http_proxy=" + closed, "https_proxy=" + closed,
          std::string("no_proxy=127.0.0.1")}) {
        env.push_back(entry);
    }
    // An extra entry takes the place of a set one of the same name: a process reads the first.
    for (const std::string& entry : extra) {
        // The prefix keeps the '=': "HOME=/x" gives "HOME=", so "HOMEDIR=..." is not removed. An
        // entry without '=' makes find return npos, npos + 1 wraps to 0, and the empty prefix then
        // matches every entry.
        const std::string prefix = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        env.push_back(entry);
    }
    return env;
}

namespace {

// In the forked child: only calls that are safe there.
bool takeLimits(const ChildLimits& limits) {
    // Soft and hard limit are set to the same value; an unset value changes nothing and counts as
    // success.
    const auto limit = [](int resource, const std::optional<rlim_t>& value) {
        if (!value) return true;
        const rlimit both{*value, *value};
        return ::setrlimit(resource, &both) == 0;
    };
    // The limits come before the id change: raising a hard limit needs privilege, which the child
    // may lose in becomeUser.
    if (!limit(RLIMIT_AS, limits.addressSpace) || !limit(RLIMIT_NOFILE, limits.openFiles)) {
        return false;
    }
    // With neither id given nothing changes; with one, the other stays the child's own, e.g. user
    // 65534 alone keeps getgid().
    if (!limits.user && !limits.group) return true;
    const uid_t user = limits.user.value_or(::getuid());
    const gid_t group = limits.group.value_or(::getgid());
    return becomeUser(user, group);
}

}  // namespace

ProgramProcess::ProgramProcess(const fs::path& program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment,
                               const fs::path& workingFolder, const ChildLimits& limits) {
    // argv[0] is also the file execve runs, so no PATH search is made: `program` needs a path.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // A writable copy: argp and envp point into argv and env through data(), so neither may change
    // size before execve.
    std::vector<std::string> env = environment;
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    // Both ends are close-on-exec; the dup2 copies onto 1 and 2 lose that flag, so the program
    // keeps only those. When pipe2 fails, pid_ stays -1 and started() is false.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    // Exit codes tell the failures apart: 126 the working folder, 125 the limits or ids, 127
    // execve itself.
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) ::_exit(126);
        if (!takeLimits(limits)) ::_exit(125);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's write end is already closed, so the reader sees end of file once the child and
    // everything it started have closed theirs; a failed fork closes the read end too.
    if (pid_ < 0) {
        ::close(fds[0]);
        return;
    }
    // pidFd_ stays -1 when pidfd_open fails; waitForExit then has no bounded wait and blocks in
    // waitpid.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    // The reader owns fds[0] and closes it; outputEnded_ set at end of file or a read error is
    // what stops every wait on output.
    reader_ = std::thread([this, fd = fds[0]] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // EINTR is retried; any other read error is treated like end of file.
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                outputEnded_ = true;
                changed_.notify_all();
                break;
            }
            output_.append(buffer, static_cast<size_t>(n));
            changed_.notify_all();
        }
        ::close(fd);
    });
}

ProgramProcess::~ProgramProcess() {
    // A zero limit checks once without waiting; a child still running is killed and reaped, the 30
    // s covering the wait for the pipe to close.
    if (pid_ > 0 && !waitForExit(std::chrono::milliseconds(0))) {
        ::kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(30));
    }
    if (reader_.joinable()) reader_.join();
    if (pidFd_ >= 0) ::close(pidFd_);
}

bool ProgramProcess::waitForOutput(const std::string& text, int count,
                                   std::chrono::milliseconds limit) {
    return waitUntil([&](const std::string& out) { return occurrences(out, text) >= count; },
                     limit);
}

bool ProgramProcess::waitUntil(const std::function<bool(const std::string&)>& condition,
                               std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Woken on each chunk and at the end; the condition is checked again, so output that ended
    // without it gives false.
    changed_.wait_for(lock, limit, [&] { return condition(output_) || outputEnded_; });
    return condition(output_);
}

std::optional<int> ProgramProcess::waitForExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    // The child has been reaped once, so a second waitpid would fail; the stored status is
    // returned instead.
    if (status_) return status_;
    const Clock::time_point deadline = Clock::now() + limit;
    if (pidFd_ >= 0) {
        // Wakes when the child ends.
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd entry{pidFd_, POLLIN, 0};
            // Past the deadline `left` is negative and is clamped to 0, since a negative poll
            // timeout would wait for ever.
            const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long>(0, left.count())));
            if (ready > 0) break;
            if (ready == 0) return std::nullopt;
            // Any poll error other than EINTR falls through to waitpid, which then blocks until
            // the child ends.
            if (errno != EINTR) break;
        }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The output ends when the child and everything it started have closed the pipe.
    std::unique_lock lock(mutex_);
    // Waits for the reader only up to the same deadline; the status is stored and returned whether
    // or not the output ended by then.
    changed_.wait_until(lock, deadline, [&] { return outputEnded_; });
    status_ = status;
    return status_;
}

void ProgramProcess::terminate() {
    // Only before the status is stored: once reaped, the pid may belong to another process.
    if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
}

std::string ProgramProcess::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

int occurrences(const std::string& haystack, const std::string& text) {
    // An empty text would match at every position; it counts as 0.
    if (text.empty()) return 0;
    int count = 0;
    // Matches do not overlap: "aa" in "aaaa" counts 2, since the search resumes after each match.
    for (size_t at = haystack.find(text); at != std::string::npos;
         at = haystack.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

}  // namespace testing_support
