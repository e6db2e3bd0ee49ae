#pragma once

#include "session/MVGLDReader.h"

#include <filesystem>
#include <optional>

// Session files named on the command line, read while the program is still building its
// application object and window: the read, the longest step of a large session's load, begins
// at once instead of after them. A load of one of these files takes its reading (waiting for it
// if it is still under way) instead of reading the file again. Nothing else changes: the load
// that takes it checks the file as any other does, and shows the reading's failure as its own.
namespace MVGLDEarlyRead {

// Begins reading `file` on a thread of its own. Called from the main thread before anything may
// take; a file already begun is not begun twice.
void begin(const std::filesystem::path& file);

// The reading begun for `file` (the same file under another name too: a relative path, a link),
// once it is done; nothing when none was begun for it or it was taken already. Any thread.
std::optional<MVGLDReading> take(const std::filesystem::path& file);

// Waits for the readings nobody took and lets them go: before the program ends, so no thread is
// still reading while the process's statics go. Main thread.
void finish();

}  // namespace MVGLDEarlyRead
