/*
 * Probes the lock file with a non-blocking shared flock: the attempt is refused only while another
 * open file description holds a conflicting lock.
 */
#include "app/SingleProgramLock.h"

#include "platform/Folders.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SingleProgramLock {

std::filesystem::path defaultFolder() {
    return platform::folders::appConfig();
}

bool heldIn(const std::filesystem::path& lockFolder) {
    const int fd = ::open((lockFolder / kFileName).c_str(), O_RDONLY | O_CLOEXEC);
    // No file or no read access: not held.
    if (fd < 0) return false;
    int taken;
    while ((taken = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool held = taken != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // and with it the shared lock, if it was had
    return held;
}

}  // namespace SingleProgramLock
