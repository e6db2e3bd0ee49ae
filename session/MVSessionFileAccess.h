#pragma once

#include <filesystem>

// Whether a path names a session file the program may open: an existing plain file (a link is
// followed) that this process can read. A folder, a FIFO, a socket or a device (a link to
// /dev/zero among them) is refused before it is opened, so that a read never waits for a writer
// or runs without end. The check the program makes before every load, and the tools with it.
// Safe from any thread.
enum class MVSessionFileAccess {
    Readable,
    Unreachable,  // nothing at the path, or the path cannot be followed
    Unreadable,   // not a plain file, or not readable by this process
};

MVSessionFileAccess sessionFileAccess(const std::filesystem::path& path);
