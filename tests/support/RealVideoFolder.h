#pragma once

#include <cstdlib>
#include <filesystem>

namespace testing_support {

// The files cameras and phones wrote, kept beside the project (../shared/real/video), or where
// GRIDLARK_REAL_VIDEO names them; the caller skips when it is not a folder.
inline std::filesystem::path realVideoFolder() {
    const char* given = std::getenv("GRIDLARK_REAL_VIDEO");
    return given ? std::filesystem::path(given)
                 : std::filesystem::path(GRIDLARK_TESTDATA_DIR) / "../../../shared/real/video";
}

}  // namespace testing_support
