#pragma once

#include <filesystem>

// The lock of one program per settings folder (SingleProgram holds it while it runs), told
// without the toolkit: the executable asks it before it loads the rest of the program. Any
// thread; takes nothing and makes nothing.
namespace SingleProgramLock {

// The lock file's name in its folder.
inline constexpr const char* kFileName = "program.lock";

// The folder of the lock: the settings folder.
std::filesystem::path defaultFolder();

// Whether a program holds the lock in `lockFolder` now: a start that would hand its files over.
bool heldIn(const std::filesystem::path& lockFolder);

}  // namespace SingleProgramLock
