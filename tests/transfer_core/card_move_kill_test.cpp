// A card Move in a child process killed in the middle of a file, then the same card imported
// again: no cut recording under a real name, and the second import completes the first.
#include "tests/support/TempDir.h"

#include "transfer/core/MVFolderTransfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::readAll;
using testing_support::TempDir;
namespace fs = std::filesystem;
using Mode = MVFolderTransfer::Mode;
using Status = MVFolderTransfer::Status;

bool isPart(const std::string& name) {
    return name.starts_with(".gridlark-copy-");
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A Move of `source` into `final` in a child process (at the lowest priority, so that the test
// outruns it), killed with SIGKILL as soon as a file written there holds `killAt` bytes. Returns
// the child's wait status, or -1 when no file reached that size.
int moveKilledMidFile(const fs::path& source, const fs::path& final, off_t killAt) {
    fs::create_directories(final);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, final.c_str(), IN_MODIFY) < 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpriority(PRIO_PROCESS, 0, 19);
        MVFolderTransfer transfer;
        if (!transfer.start(Mode::Move, source, final, {})) ::_exit(3);
        transfer.wait();
        ::_exit(transfer.status() == Status::Succeeded ? 0 : 4);
    }
    bool killed = false;
    alignas(inotify_event) char events[4096];
    while (!killed) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 30'000) <= 0) break;
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got && !killed;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            struct stat info {};
            if (event->len > 0 && ::stat((final / event->name).c_str(), &info) == 0 &&
                info.st_size >= killAt) {
                killed = ::kill(child, SIGKILL) == 0;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    int status = 0;
    ::waitpid(child, &status, 0);
    return killed ? status : -1;
}

TEST(CardMoveKilled, LeavesNoCutRecordingAndTheNextImportCompletesIt) {
    TempDir root;
    const fs::path source = root / "CARD/media";
    const fs::path final = root / "Documents/Gridlark/2026-12-10 Larkfield Loop/Session";
    const std::string session = "[header]\r\nsession a\r\n";
    std::string video(48u << 20, '\0');
    for (std::size_t i = 0; i < video.size(); i += 4096) video[i] = static_cast<char>(i >> 12);
    root.write("CARD/media/a.gld", session);
    root.write("CARD/media/b0001.mp4", video);
    root.write("CARD/media/c.gld", std::string(5000, 'c'));

    const int status = moveKilledMidFile(source, final, 4 << 20);
    ASSERT_NE(status, -1) << "no file reached 4 MiB";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // Every file under its real name is whole; the cut one is under a temporary name only.
    bool cutOneLeft = false;
    for (const fs::path& file : filesIn(final)) {
        if (isPart(file.filename().string())) {
            cutOneLeft = true;
            continue;
        }
        EXPECT_TRUE(readAll(final / file) == readAll(source / file))
            << file << ": " << fs::file_size(final / file) << " of " << fs::file_size(source / file)
            << " bytes";
    }
    EXPECT_TRUE(cutOneLeft);
    EXPECT_FALSE(fs::exists(final / "b0001.mp4"));
    EXPECT_EQ(readAll(source / "b0001.mp4").size(), video.size());  // nothing left the card yet

    // The same card again: it completes instead of refusing the folder.
    MVFolderTransfer again;
    std::string refusal;
    ASSERT_TRUE(again.start(Mode::Move, source, final, {}, &refusal)) << refusal;
    again.wait();
    ASSERT_EQ(again.status(), Status::Succeeded) << again.result().error;
    EXPECT_EQ(filesIn(final), (std::vector<fs::path>{"a.gld", "b0001.mp4", "c.gld"}));
    EXPECT_EQ(readAll(final / "a.gld"), session);
    EXPECT_TRUE(readAll(final / "b0001.mp4") == video);
    EXPECT_EQ(readAll(final / "c.gld"), std::string(5000, 'c'));
    EXPECT_FALSE(fs::exists(source));
}

}  // namespace
