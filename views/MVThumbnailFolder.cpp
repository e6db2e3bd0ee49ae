/*
 * Gives each process its own thumbnail folder, named after its process id, under a shared root. On
 * creation it deletes folders left behind by other processes that are no longer running. The
 * constructor removes those leftovers before creating its own folder, and the liveness test is
 * passed in. process() returns one folder for the whole process under the temporary folder; it is
 * created on first use and never deleted.
 */
#include "views/MVThumbnailFolder.h"

#include "session/MVHelperMotion.h"

#include "platform/Folders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

#include <signal.h>

namespace fs = std::filesystem;

namespace {

// The process id a folder name stands for, when it is one.
bool processIdOf(const std::string& name, pid_t& pid) {
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return false;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    // Rejects overflow and zero; the digit check above already rules out signs.
    if (error != std::errc() || end != name.data() + name.size() || value <= 0) return false;
    pid = static_cast<pid_t>(value);
    // Fails when the value does not fit in pid_t.
    return static_cast<long long>(pid) == value;
}

}  // namespace

MVThumbnailFolder::MVThumbnailFolder(fs::path root, pid_t pid, IsAlive isAlive)
    : root_(std::move(root)),
      pid_(pid),
      isAlive_(std::move(isAlive)),
      path_(root_ / std::to_string(pid)) {
    removeLeftovers();
    platform::folders::makeMissingFolders(path_);
}

// Signal 0 sends nothing; kill only checks that the process exists.
bool MVThumbnailFolder::processIsAlive(pid_t pid) {
    // A process of another user still counts as running.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

void MVThumbnailFolder::removeLeftovers() const {
    std::error_code error;
    std::vector<fs::path> dead;
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        pid_t pid = 0;
        // The process's own folder is never a leftover.
        if (!processIdOf(it->path().filename().string(), pid) || pid == pid_) continue;
        std::error_code kind;
        // symlink_status checks the entry itself, so a symbolic link named like a process id is
        // not treated as a folder.
        if (it->symlink_status(kind).type() != fs::file_type::directory) continue;
        // Without a liveness test, nothing is removed.
        if (!isAlive_ || isAlive_(pid)) continue;
        dead.push_back(it->path());
    }
    // Removal waits until iteration ends so the folder being listed is not changed mid-walk;
    // errors are ignored.
    for (const fs::path& folder : dead) fs::remove_all(folder, error);
}

void MVThumbnailFolder::remove() const {
    std::error_code error;
    if (fs::symlink_status(path_, error).type() != fs::file_type::directory) return;
    fs::remove_all(path_, error);
}

MVThumbnailFolder& MVThumbnailFolder::process() {
    // Allocated and never deleted, so the folder stays valid until the process exits.
    static MVThumbnailFolder* folder =
        new MVThumbnailFolder(MVHelper::tempararyFolderURL() / "thumbnails");
    return *folder;
}
