#include "transfer/core/MVFolderTransfer.h"

#include "transfer/core/MVFilePlacement.h"

#include "platform/Folders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// A copy is written under a short hidden name of this form beside its final place and takes the
// final name only once it is whole and on disk, so a run cut short (a kill, a crash, a power
// cut) never leaves a cut recording under a real name; the next run removes such leftovers.
constexpr std::string_view kPartPrefix = ".gridlark-copy-";
constexpr std::string_view kPartSuffix = ".part";

bool isLeftoverPart(const fs::path& file) {
    const std::string name = file.filename().string();
    return name.size() > kPartPrefix.size() + kPartSuffix.size() && name.starts_with(kPartPrefix) &&
           name.ends_with(kPartSuffix);
}

// Why the folder `finalFolder`, which holds something, is not an earlier run's copy of `source`
// (cut short, or whole): "" when everything in it is a leftover part or has its counterpart of
// the same kind (and, for a file, the same size) in the source. The contents are compared later.
std::string foreignEntry(const fs::path& source, const fs::path& finalFolder) {
    std::error_code error;
    fs::recursive_directory_iterator it(finalFolder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(finalFolder);
        const auto status = it->symlink_status(error);
        if (error) break;
        if (fs::is_regular_file(status) && isLeftoverPart(it->path())) continue;
        const auto counterpart = fs::symlink_status(source / relative, error);
        error.clear();
        if (status.type() != counterpart.type()) return relative.string();
        if (fs::is_regular_file(status) &&
            it->file_size(error) != fs::file_size(source / relative, error)) {
            return relative.string();
        }
        if (error) break;
    }
    return error ? error.message() : std::string();
}

// Whether two files hold the same bytes; stops early when `stop` becomes true.
bool sameBytes(const fs::path& a, const fs::path& b, const std::atomic<bool>& stop) {
    const int left = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int right = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = left >= 0 && right >= 0;
    std::vector<char> one(kBlockSize), other(kBlockSize);
    const auto fill = [](int fd, std::vector<char>& block) -> ssize_t {
        std::size_t got = 0;
        while (got < block.size()) {
            const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(got);
    };
    while (same && !stop) {
        const ssize_t n = fill(left, one);
        const ssize_t m = fill(right, other);
        if (n < 0 || n != m || std::memcmp(one.data(), other.data(), n) != 0) same = false;
        if (n <= 0) break;
    }
    if (left >= 0) ::close(left);
    if (right >= 0) ::close(right);
    return same && !stop;
}

bool holdsAFile(const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) return true;
    }
    return false;
}

bool isInside(const fs::path& inner, const fs::path& outer) {
    std::error_code error;
    fs::path a = fs::weakly_canonical(inner, error);
    fs::path b = fs::weakly_canonical(outer, error);
    auto relative = a.lexically_relative(b);
    return !relative.empty() && *relative.begin() != "..";
}

std::vector<fs::path> sortedEntries(const fs::path& folder, std::error_code& error) {
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Whether a read that failed with `error` failed because the source went away: its folder is no
// longer there (a card pulled out and unmounted), or the device says it is gone.
bool sourceWentAway(const fs::path& source, int error) {
    if (error == ENODEV || error == ENXIO || error == ENOMEDIUM || error == EIO) return true;
    std::error_code code;
    return !fs::is_directory(source, code);
}

}  // namespace

MVFolderTransfer::DiskCalls MVFolderTransfer::systemDiskCalls() {
    DiskCalls calls;
    calls.flushFile = [](int fd, const fs::path&) { return ::fsync(fd) == 0 ? 0 : errno; };
    calls.flushFolder = [](const fs::path& folder) { return MVFilePlacement::flushFolder(folder); };
    calls.removeFile = [](const fs::path& file) { return ::unlink(file.c_str()) == 0 ? 0 : errno; };
    return calls;
}

MVFolderTransfer::~MVFolderTransfer() {
    if (thread_.joinable()) abort();
}

std::string MVFolderTransfer::check(const fs::path& source, const fs::path& finalFolder) {
    std::error_code error;
    if (source.empty() || !fs::is_directory(source, error)) return "The source folder is missing.";
    if (!holdsAFile(source)) return "The source folder holds no file.";
    if (finalFolder.empty()) return "No destination folder.";
    if (isInside(finalFolder, source)) return "The destination lies inside the source folder.";
    // A folder that holds only what an earlier run of this source copied (a run that was cut
    // short) is completed; anything else in it is never touched.
    if (fs::exists(finalFolder, error) &&
        (!fs::is_directory(finalFolder, error) || !foreignEntry(source, finalFolder).empty())) {
        return "The folder \"" + finalFolder.string() + "\" already exists and is not empty.";
    }
    return {};
}

bool MVFolderTransfer::start(Mode mode, fs::path source, fs::path finalFolder, Finished finished,
                             std::string* refusal) {
    if (thread_.joinable() || status_ == Status::Running) return false;
    std::string reason = check(source, finalFolder);
    if (!reason.empty()) {
        if (refusal) *refusal = reason;
        return false;
    }
    source_ = std::move(source);
    final_ = std::move(finalFolder);
    created_.clear();
    abortRequested_ = false;
    bytesCopied_ = 0;
    totalBytes_ = 0;
    {
        std::lock_guard lock(errorMutex_);
        error_.clear();
        systemError_ = 0;
        notRemoved_.clear();
        sourceGone_ = false;
        notFlushed_ = false;
    }
    status_ = Status::Running;
    thread_ = std::thread([this, mode, finished = std::move(finished)] { run(mode, finished); });
    return true;
}

void MVFolderTransfer::run(Mode mode, Finished finished) {
    copyErrno_ = 0;
    readFailed_ = false;
    flushFailed_ = false;
    std::string error = copyTree(mode);
    if (error.empty() && !abortRequested_ && mode == Mode::Move) error = flushFolders();
    Status outcome = Status::Succeeded;
    std::vector<LeftBehind> notRemoved;
    if (abortRequested_) {
        outcome = Status::Aborted;
    } else if (!error.empty()) {
        outcome = Status::Failed;
    } else if (mode == Mode::Move) {
        notRemoved = removeSources();
        if (!notRemoved.empty()) {
            outcome = Status::CopiedSourceKept;
            error = notRemoved.front().reason;
        }
    }
    if (outcome == Status::Failed || outcome == Status::Aborted) removeCreated();
    {
        std::lock_guard lock(errorMutex_);
        error_ = error;
        systemError_ = outcome == Status::Failed ? copyErrno_ : 0;
        notRemoved_ = std::move(notRemoved);
        sourceGone_ =
            outcome == Status::Failed && readFailed_ && sourceWentAway(source_, copyErrno_);
        notFlushed_ = outcome == Status::Failed && flushFailed_;
    }
    status_ = outcome;
    if (outcome != Status::Aborted && finished) finished(result());
}

bool MVFolderTransfer::makeFolder(const fs::path& folder, std::string& error) {
    std::error_code code;
    if (fs::is_directory(folder, code)) return true;
    if (!folder.has_parent_path() || folder.parent_path() == folder) return false;
    if (!makeFolder(folder.parent_path(), error)) return false;
    if (!fs::create_directory(folder, code) && !fs::is_directory(folder)) {
        error = "Create folder failed " + folder.string() + ": " + code.message();
        return false;
    }
    created_.push_back(folder);
    return true;
}

std::string MVFolderTransfer::copyTree(Mode mode) {
    std::string error;
    if (!makeFolder(final_, error)) return error.empty() ? "Create folder failed" : error;
    std::error_code code;
    std::uint64_t total = 0;
    std::vector<std::pair<fs::path, fs::path>> files;
    std::vector<fs::path> pending{source_};
    copiedFiles_.clear();
    sourceFolders_.clear();
    while (!pending.empty()) {
        fs::path folder = pending.back();
        pending.pop_back();
        sourceFolders_.push_back(folder);
        auto entries = sortedEntries(folder, code);
        if (code) {
            copyErrno_ = code.value();
            readFailed_ = true;
            return "Cannot read " + folder.string() + ": " + code.message();
        }
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            auto status = fs::symlink_status(*it, code);
            if (fs::is_directory(status)) {
                pending.push_back(*it);
            } else {
                files.emplace_back(*it, final_ / it->lexically_relative(source_));
                if (fs::is_regular_file(status)) total += fs::file_size(*it, code);
            }
        }
    }
    std::sort(files.begin(), files.end());
    totalBytes_ = total;
    std::vector<bool> arrived(files.size(), false);
    error = takeEarlierCopies(files, arrived, mode);
    if (!error.empty()) return error;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (beforeFile_) beforeFile_(i);
        if (abortRequested_) return "Aborted";
        if (!arrived[i]) {
            if (!makeFolder(files[i].second.parent_path(), error)) return error;
            error = copyOneFile(files[i].first, files[i].second);
            if (!error.empty()) return error;
        }
        copiedFiles_.push_back(files[i].first);
    }
    return {};
}

std::string MVFolderTransfer::takeEarlierCopies(
    const std::vector<std::pair<fs::path, fs::path>>& files, std::vector<bool>& arrived,
    Mode mode) {
    earlier_.clear();
    std::error_code code;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [from, to] = files[i];
        const auto status = fs::symlink_status(to, code);
        if (!fs::exists(status)) continue;
        if (abortRequested_) return "Aborted";
        bool same = false;
        if (fs::is_symlink(status)) {
            same = fs::is_symlink(fs::symlink_status(from, code)) &&
                   fs::read_symlink(from, code) == fs::read_symlink(to, code) && !code;
        } else if (fs::is_regular_file(status)) {
            same = fs::file_size(from, code) == fs::file_size(to, code) && !code &&
                   sameBytes(from, to, abortRequested_);
        }
        if (abortRequested_) return "Aborted";
        if (!same) {
            return "The file " + to.string() + " is already there and differs from " +
                   from.string();
        }
        arrived[i] = true;
        earlier_.push_back(to);
        bytesCopied_ += fs::is_regular_file(status) ? fs::file_size(to, code) : 0;
    }
    // A Move deletes the sources of earlier copies too: they must be on disk like its own.
    if (mode == Mode::Move) {
        for (const fs::path& copy : earlier_) {
            if (fs::is_symlink(fs::symlink_status(copy, code))) continue;
            const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
            const int failure = fd < 0 ? errno : disk_.flushFile(fd, copy);
            if (fd >= 0) ::close(fd);
            if (failure != 0) {
                copyErrno_ = failure;
                flushFailed_ = true;
                return "Cannot flush " + copy.string() + " to disk: " + std::strerror(failure);
            }
        }
    }
    // What an earlier run left half-written goes; the file is copied again below.
    std::vector<fs::path> parts;
    for (fs::recursive_directory_iterator it(final_, code), end; !code && it != end;
         it.increment(code)) {
        if (it->is_regular_file(code) && isLeftoverPart(it->path())) parts.push_back(it->path());
    }
    for (const fs::path& part : parts) fs::remove(part, code);
    return {};
}

std::vector<MVFolderTransfer::LeftBehind> MVFolderTransfer::removeSources() {
    std::vector<LeftBehind> left;
    for (const fs::path& file : copiedFiles_) {
        const int failure = disk_.removeFile(file);
        // One gone already (the card pulled out meanwhile) has left the card as asked.
        if (failure != 0 && failure != ENOENT) left.push_back({file, std::strerror(failure)});
    }
    // Deepest first; a folder that still holds something (a file left behind, one that arrived
    // during the copy) stays, and holds no copied recording of its own.
    std::sort(sourceFolders_.begin(), sourceFolders_.end());
    for (auto it = sourceFolders_.rbegin(); it != sourceFolders_.rend(); ++it) {
        std::error_code code;
        fs::remove(*it, code);
    }
    return left;
}

std::string MVFolderTransfer::flushFolders() {
    // Every folder that gained an entry: the folder of each copy and of each folder made (the
    // final folder's first new parent included), deepest first.
    std::set<fs::path, std::greater<>> folders;
    for (const fs::path& made : created_) folders.insert(made.parent_path());
    for (const fs::path& copy : earlier_) folders.insert(copy.parent_path());
    for (const fs::path& folder : folders) {
        const int failure = disk_.flushFolder(folder);
        if (failure != 0) {
            copyErrno_ = failure;
            flushFailed_ = true;
            return "Cannot flush " + folder.string() + " to disk: " + std::strerror(failure);
        }
    }
    return {};
}

std::string MVFolderTransfer::copyOneFile(const fs::path& from, const fs::path& to) {
    std::error_code code;
    if (fs::exists(fs::symlink_status(to, code))) return "The file " + to.string() + " exists.";
    if (fs::is_symlink(fs::symlink_status(from, code))) {
        fs::copy_symlink(from, to, code);
        if (code) return "Cannot copy " + from.string() + ": " + code.message();
        created_.push_back(to);
        return {};
    }
    // Plain descriptors, so that the system's reason (a full disk, a card pulled out) is kept.
    const auto failed = [this](const char* what, const fs::path& file) {
        copyErrno_ = errno;
        return std::string(what) + file.string() + ": " + std::strerror(copyErrno_);
    };
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        readFailed_ = true;
        return failed("Cannot read ", from);
    }
    // A short name of its own: the final name may already use all the room a name has.
    fs::path part;
    int out = -1;
    for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
        part = to.parent_path() / (std::string(kPartPrefix) + std::to_string(::getpid()) + "-" +
                                   std::to_string(++partCounter_) + std::string(kPartSuffix));
        out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        const std::string error = failed("Cannot write ", to);
        ::close(in);
        return error;
    }
    created_.push_back(part);
    std::string error = copyBytes(in, out, from, to);
    ::close(in);
    // The copy takes its name only once it is whole and on disk.
    if (error.empty()) {
        if (const int failure = disk_.flushFile(out, to); failure != 0) {
            copyErrno_ = failure;
            flushFailed_ = true;
            error = "Cannot flush " + to.string() + " to disk: " + std::strerror(failure);
        }
    }
    if (::close(out) != 0 && error.empty()) error = failed("Cannot write ", to);
    if (!error.empty()) return error;
    fs::last_write_time(part, fs::last_write_time(from, code), code);
    int failure = platform::folders::renameWithoutReplacing(part, to);
    // Where neither a safe rename nor a link works (a FAT disk), the check and the rename are two
    // steps.
    if (failure != 0 && failure != EEXIST) {
        failure = MVFilePlacement::taken(to)                ? EEXIST
                  : ::rename(part.c_str(), to.c_str()) == 0 ? 0
                                                            : errno;
    }
    if (failure != 0) {
        copyErrno_ = failure;
        return failure == EEXIST ? "The file " + to.string() + " exists."
                                 : "Cannot write " + to.string() + ": " + std::strerror(failure);
    }
    created_.back() = to;
    return {};
}

std::string MVFolderTransfer::copyBytes(int in, int out, const fs::path& from, const fs::path& to) {
    std::vector<char> block(kBlockSize);
    for (;;) {
        if (abortRequested_) return "Aborted";
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            copyErrno_ = errno;
            readFailed_ = true;
            return "Cannot read " + from.string() + ": " + std::strerror(copyErrno_);
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n =
                ::write(out, block.data() + written, static_cast<std::size_t>(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                copyErrno_ = n < 0 ? errno : ENOSPC;
                return "Cannot write " + to.string() + ": " + std::strerror(copyErrno_);
            }
            written += n;
            bytesCopied_ += static_cast<std::uint64_t>(n);
        }
    }
}

void MVFolderTransfer::removeCreated() {
    std::error_code code;
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) fs::remove(*it, code);
    created_.clear();
}

void MVFolderTransfer::abort() {
    requestAbort();
    wait();
}

void MVFolderTransfer::wait() {
    if (thread_.joinable()) thread_.join();
}

MVFolderTransfer::Result MVFolderTransfer::result() const {
    std::lock_guard lock(errorMutex_);
    return Result{status_, error_, systemError_, notRemoved_, sourceGone_, notFlushed_};
}
