/*
 * Finds the user's and the program's folders and reads and writes files with POSIX calls. Folder
 * lookups read the environment on each call. The home falls back on the user database, and desktop
 * and documents fall back on user-dirs.dirs, parsed by userDirIn. The resources folder is the one
 * shared state: it is computed on first use under a mutex and can be replaced by
 * setProgramResources. Writes go through a temporary file and a rename, folders are made 0700 from
 * the top down, and failures come back as errno values rather than exceptions.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::folders {

namespace fs = std::filesystem;

namespace {
// A relative or empty value is ignored like an unset one, so XDG_CONFIG_HOME=conf still gives
// ~/.config.
fs::path fromEnv(const char* name, const fs::path& fallback) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v == '/') return fs::path(v);
    return fallback;
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs, as xdg-user-dir does (without a shell).
std::optional<fs::path> userDir(const std::string& name) {
    // Any read failure, a missing file included, gives nullopt and so the caller's fallback.
    const OwnFile file = readOwnFile(configHome() / "user-dirs.dirs", /*followLink=*/true);
    if (!file.bytes) return std::nullopt;
    return userDirIn(*file.bytes, name, home());
}

// The shell's reading of a double-quoted word: backslash escapes $, `, " and \ only.
std::string unquoted(const std::string& word) {
    // A word not wrapped in quotes, or a lone quote character, comes back unchanged.
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') return word;
    std::string out;
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        const char next = word[i + 1];
        if (word[i] == '\\' && i + 2 < word.size() &&
            (next == '$' || next == '`' || next == '"' || next == '\\')) {
            ++i;
        }
        out.push_back(word[i]);
    }
    return out;
}

std::optional<fs::path> userPasswdHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, so 16384 bytes are tried then, doubled on each
    // ERANGE until the entry fits.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    // A missing entry or a relative home gives nullopt, so home() answers an empty path rather
    // than a relative one.
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}
}  // namespace

std::optional<fs::path> userDirIn(const std::string& text, const std::string& name,
                                  const fs::path& home) {
    const std::string key = "XDG_" + name + "_DIR=";
    std::optional<fs::path> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Leading blanks are skipped, then the key must match exactly; each later match overwrites
        // found, so the last assignment wins.
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        // If the value is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // value becomes empty.
        value.erase(value.find_last_not_of(" \t\r") + 1);
        value = unquoted(value);
        if (value == "$HOME" || value == "$HOME/") {
            found = home;
        } else if (value.rfind("$HOME/", 0) == 0) {
            // relative_path drops extra leading slashes so the result stays under home: with home
            // /h, "$HOME/a/../Music" and "$HOME//Music" both give /h/Music.
            found = (home / fs::path(value.substr(6)).relative_path()).lexically_normal();
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(value).lexically_normal();
        }
    }
    return found;
}

fs::path home() {
    const char* h = std::getenv("HOME");
    if (h != nullptr && *h == '/') return fs::path(h);
    // An empty home makes every folder derived from it relative, which makePrivateFolder then
    // refuses.
    return userPasswdHome().value_or(fs::path());
}
fs::path configHome() {
    return fromEnv("XDG_CONFIG_HOME", home() / ".config");
}
fs::path dataHome() {
    return fromEnv("XDG_DATA_HOME", home() / ".local/share");
}
fs::path cacheHome() {
    return fromEnv("XDG_CACHE_HOME", home() / ".cache");
}

fs::path desktop() {
    // The variable beats user-dirs.dirs, but only when absolute; whether the folder exists is left
    // to desktopOrHome.
    if (const char* v = std::getenv("XDG_DESKTOP_DIR"); v != nullptr && *v == '/') return v;
    return userDir("DESKTOP").value_or(home() / "Desktop");
}
fs::path documents() {
    if (const char* v = std::getenv("XDG_DOCUMENTS_DIR"); v != nullptr && *v == '/') return v;
    return userDir("DOCUMENTS").value_or(home() / "Documents");
}

fs::path desktopOrHome() {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder plain false instead of a throw.
    if (const fs::path folder = desktop(); fs::is_directory(folder, ec)) return folder;
    return home();
}

std::optional<fs::path> runtimeHome() {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    if (v != nullptr && *v == '/') return fs::path(v);
    return std::nullopt;
}

namespace {
// Guards gResources, which stays empty until the first programResources call or a
// setProgramResources.
std::mutex gResourcesMutex;
std::optional<fs::path> gResources;

// `relative` (under the prefix) of the running executable's prefix, the folder above its own.
fs::path besideExecutable(const fs::path& relative) {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return relative;
    return (executable.parent_path().parent_path() / relative).lexically_normal();
}
}  // namespace

fs::path programModules() {
    return besideExecutable(fs::path("lib") / "gridlark");
}

fs::path programResources() {
    std::lock_guard lock(gResourcesMutex);
    // Computed once under the lock; a setProgramResources at any time replaces it for every later
    // caller.
    if (!gResources) gResources = besideExecutable(fs::path("share") / "gridlark");
    return *gResources;
}

void setProgramResources(fs::path folder) {
    std::lock_guard lock(gResourcesMutex);
    gResources = std::move(folder);
}

fs::path appConfig() {
    return configHome() / "Gridlark";
}
fs::path appCache() {
    return cacheHome() / "Gridlark";
}

int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int failure = errno;
    // EINVAL or ENOSYS means RENAME_NOREPLACE is not supported there, so link plus unlink stands
    // in; any other errno, EEXIST included, is returned as it is.
    if (failure != EINVAL && failure != ENOSYS) return failure;
    // A hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    // If `from` cannot be removed, the new link is removed again so the file is not left under
    // both names, and the first unlink's errno is returned.
    if (::unlink(from.c_str()) == 0) return 0;
    const int stuck = errno;
    ::unlink(to.c_str());
    return stuck;
}

int makeMissingFolders(const fs::path& folder) {
    if (folder.empty()) return ENOENT;
    std::vector<fs::path> missing;
    struct stat info {};
    // Walks upward until stat succeeds, collecting each missing level; a stat error other than
    // ENOENT, such as EACCES, is returned at once.
    for (fs::path at = folder; !at.empty() && ::stat(at.c_str(), &info) != 0;
         at = at.parent_path()) {
        if (errno != ENOENT) return errno;
        missing.push_back(at);
        // At the root parent_path returns the path itself, which without this break would loop
        // forever; a relative path ends instead when its parent becomes empty.
        if (at.parent_path() == at) break;
    }
    // Made from the top down: for /h/a/b with only /h present, /h/a and then /h/a/b. EEXIST is
    // accepted in case another process made one in between.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // 0700 whatever the umask, which can only take bits away.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

int makePrivateFolder(const fs::path& folder, std::string* problem) {
    const auto refuse = [&](int error, const std::string& why) {
        if (problem != nullptr) *problem = folder.string() + " " + why;
        return error;
    };
    // Without a home (no HOME, no entry in the user database) the folders would be relative.
    if (!folder.is_absolute()) return refuse(EPERM, "is not in a home folder");
    if (const int error = makeMissingFolders(folder); error != 0) {
        return refuse(error, std::string("cannot be made: ") + std::strerror(error));
    }
    struct stat info {};
    // lstat, not stat, so a link at `folder` is seen as a link and refused below as not a folder.
    if (::lstat(folder.c_str(), &info) != 0) {
        const int error = errno;
        return refuse(error, std::string("cannot be read: ") + std::strerror(error));
    }
    if (!S_ISDIR(info.st_mode)) return refuse(ENOTDIR, "is not a folder");
    if (info.st_uid != ::geteuid()) return refuse(EPERM, "belongs to another user");
    // Group write counts as another user's only when the group is not the effective group; a
    // user's own group with g+w passes and is cleared below.
    const bool othersWrite = (info.st_mode & S_IWOTH) != 0 ||
                             ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid());
    if (othersWrite) return refuse(EPERM, "can be written by other users");
    // Any group or other bit, even a read bit, triggers the chmod: 0755 becomes 0700, and 0700 is
    // left alone.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        const int error = errno;
        return refuse(error, std::string("cannot be made private: ") + std::strerror(error));
    }
    return 0;
}

bool writeFileAtomically(const fs::path& path, const std::string& bytes, bool flushToDisk,
                         unsigned mode) {
    if (path.has_parent_path()) {
        if (const int error = makeMissingFolders(path.parent_path()); error != 0) {
            errno = error;
            return false;
        }
    }
    // The temporary sits beside `path` so the rename stays within one file system; mkstemp fills
    // in XXXXXX and creates the file exclusively.
    std::string tmpl = path.string() + ".tmp-XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    int failure = 0;
    size_t written = 0;
    while (written < bytes.size() && failure == 0) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 is taken as ENOSPC, so the loop cannot spin forever.
        if (n <= 0)
            failure = n < 0 ? errno : ENOSPC;
        else
            written += static_cast<size_t>(n);
    }
    if (failure == 0 && flushToDisk && ::fsync(fd) != 0) failure = errno;
    // fchmod sets `mode` exactly, whatever the umask, replacing the mode mkstemp created the file
    // with.
    if (failure == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) failure = errno;
    // An error from close is kept too, since a failed write can first be reported there.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && std::rename(tmpl.c_str(), path.c_str()) != 0) failure = errno;
    if (failure == 0) return true;
    ::unlink(tmpl.c_str());
    errno = failure;
    return false;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    // Only bad() counts as an error here, so an empty file gives an empty string, not nullopt.
    if (in.bad()) return std::nullopt;
    return s.str();
}

namespace {
std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "it is a named pipe";
    if (S_ISSOCK(mode)) return "it is a socket";
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    return "it is not a regular file";
}
}  // namespace

OwnFile readOwnFile(const fs::path& path, bool followLink) {
    OwnFile file;
    const auto fail = [&](int error, std::string problem) {
        file.error = error;
        file.problem = std::move(problem);
        return file;
    };
    // Non-blocking, so that opening a named pipe does not wait for a writer.
    const int fd = ::open(
        path.c_str(), O_RDONLY | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // With O_NOFOLLOW, a link as the last component makes open fail with ELOOP, reported as a
        // link.
        if (error == ELOOP) return fail(error, "it is a link");
        return fail(error, std::strerror(error));
    }
    struct stat info {};
    // fstat checks the descriptor, so the kind tested is that of the file actually opened, not
    // what the path names later.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISREG(info.st_mode)) return fail(error, std::strerror(error));
        return fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, kindOf(info.st_mode));
    }
    std::string bytes;
    // Reads 64 KiB at a time until end of file; EINTR retries, and any other error closes the
    // descriptor and fails.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return fail(error, std::strerror(error));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    file.bytes = std::move(bytes);
    return file;
}

}  // namespace platform::folders
