/*
 * Classifies a path before loading. A status error or nothing at the path gives Unreachable, and
 * anything but a regular file gives Unreadable. A regular file is Readable only if it opens.
 */
#include "session/MVSessionFileAccess.h"

#include <fstream>
#include <system_error>

MVSessionFileAccess sessionFileAccess(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return MVSessionFileAccess::Unreachable;
    if (!std::filesystem::is_regular_file(status)) return MVSessionFileAccess::Unreadable;
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return MVSessionFileAccess::Unreadable;
    return MVSessionFileAccess::Readable;
}
