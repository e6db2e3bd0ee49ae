#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Where pending crash reports wait for the next launch. They must outlive cache cleaners, so
// they live under the user's data folder ($XDG_DATA_HOME, else ~/.local/share), private to the
// user (folders 0700, reports 0600). Ordinary time only.
// Never in a signal handler; one thread at a time.
namespace ZVCrashReportFolder {

// $XDG_DATA_HOME, else ~/.local/share; without $HOME the home is the user database's. Empty when
// neither names a home.
std::filesystem::path defaultBase();
// Where earlier versions kept the reports: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path legacyBase();
// Moves what an earlier version left in `legacy` (the report folder of one application) into
// `folder`, and removes `legacy` once all of it moved. A name taken in both stays in `legacy`
// (nothing is overwritten); copies where a rename cannot cross file systems. Errors leave the
// old folder in place, to be tried again at the next launch.
void adoptLegacyFolder(const std::filesystem::path& legacy, const std::filesystem::path& folder);

// The fallback folders' base: /var/tmp/gridlark-<uid> (kept across restarts, usually not the
// home's file system).
std::filesystem::path defaultFallbackBase();
// A name for the report folder `folder` that stays the same from run to run and differs from
// folder to folder: 16 hex digits of a 64-bit FNV-1a hash of its path in normal form. The
// fallback folders' base is shared by every data folder of the user; each report folder's
// fallback folder in it carries this name, so programs on different data folders never read
// each other's reports.
std::string folderKey(const std::filesystem::path& folder);
// Makes `folder` and its missing parents, each 0700 whatever the umask, and checks it is a
// folder of this user (not a link, not another user's, writable by nobody else; one writable by
// the user's own group is made 0700). False, with the errno in `error`, otherwise.
bool makePrivateFolder(const std::filesystem::path& folder, int& error);

// A new file of `size` zero bytes at `path` (0600), written out so its space is taken, held open
// for reading and writing and locked (flock, exclusive) for the life of the process: -1 when it
// cannot be made whole (nothing is left behind then).
int reserveFile(const std::filesystem::path& path, size_t size);
// Removes the reserved files (".live_report.*.reserve") in `folder` whose process is gone, as
// told by their lock being free.
void removeAbandonedReserves(const std::filesystem::path& folder);
// Sweeps the fallback folders of the other report folders in `application` (one application's
// folder in the shared fallback base; `own` is left alone) of what their processes left behind
// without a report: reserved files whose lock is free, then each folder left empty. Reserved files
// right in `application` (from before each report folder had its own) go too. No report is
// touched.
void removeAbandonedFallbacks(const std::filesystem::path& application,
                              const std::filesystem::path& own);
// Pending reports in `folders`: the taken ones (named `takenName`) first, then every
// "live_report*.zvcrash", oldest first.
std::vector<std::filesystem::path> pendingReports(const std::vector<std::filesystem::path>& folders,
                                                  const std::string& takenName);

}  // namespace ZVCrashReportFolder
