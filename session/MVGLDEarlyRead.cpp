/*
 * Keeps one record per begun reading in a mutex-guarded list. begin adds a file with its own
 * thread running the reader through a packaged task. take removes the matching record under the
 * lock, then joins its thread outside it and returns the task's result. finish swaps out whatever
 * remains and joins each thread.
 */
#include "session/MVGLDEarlyRead.h"

#include "platform/Dispatch.h"

#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace MVGLDEarlyRead {

namespace {

struct Begun {
    std::filesystem::path file;
    std::future<MVGLDReading> reading;
    std::thread thread;
};

std::mutex gMutex;
std::vector<Begun> gBegun;

// The error_code overload does not throw: when either path does not exist, `error` is set and the
// files count as different.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

void begin(const std::filesystem::path& file) {
    const std::lock_guard lock(gMutex);
    for (const Begun& begun : gBegun) {
        if (sameFile(begun.file, file)) return;
    }
    // Shared, as the thread's body is copyable.
    auto task = std::make_shared<std::packaged_task<MVGLDReading()>>(
        [file] { return MVGLDReader::readGLDSession(file); });
    Begun begun{file, task->get_future(), {}};
    begun.thread = platform::systemThreadStarter()([task] { (*task)(); });
    gBegun.push_back(std::move(begun));
}

std::optional<MVGLDReading> take(const std::filesystem::path& file) {
    Begun taken;
    {
        const std::lock_guard lock(gMutex);
        for (auto it = gBegun.begin(); it != gBegun.end(); ++it) {
            if (sameFile(it->file, file)) {
                taken = std::move(*it);
                gBegun.erase(it);
                break;
            }
        }
    }
    // A default-built Begun has no thread, so this is the case where nothing matched or the
    // reading was already taken.
    if (!taken.thread.joinable()) return std::nullopt;
    // Joined after the lock is released, so other begins and takes are not held up while this file
    // is still being read.
    taken.thread.join();
    return taken.reading.get();
}

void finish() {
    std::vector<Begun> left;
    {
        const std::lock_guard lock(gMutex);
        left.swap(gBegun);
    }
    for (Begun& begun : left) begun.thread.join();
}

}  // namespace MVGLDEarlyRead
