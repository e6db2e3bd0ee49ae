#pragma once

#include <chrono>

// The program beyond its executable. The executable holds only what runs before the toolkit (the
// heap and descriptor limits, the check for a running Gridlark, the reading of the session files
// named on the command line); the toolkit and all the rest live in the program's module
// (kProgramModuleName in the program's module folder), which the executable opens while those
// files are being read, and whose entry runs the program's start, its event loop and its quit.
// Main thread only.

// The module's file name in the program's module folder (platform::folders::programModules()).
inline constexpr const char* kProgramModuleName = "gridlark-program.so";
// The name of the module's entry, gridlarkProgramMain.
inline constexpr const char* kProgramEntryName = "gridlarkProgramMain";

// When the program began (the top of main): the start's timing lines count from there.
struct ProgramStartTimes {
    std::chrono::steady_clock::time_point wall;
    // The main thread's processor time then.
    std::chrono::nanoseconds mainThreadProcessor{0};
};

// Runs the program on its command line and answers its exit status. `argc` and `argv` live as
// long as the call. A fault of the program (an exception that is not a shortage of memory, a
// thread or a descriptor) leaves it uncaught, for the crash service to record.
extern "C" int gridlarkProgramMain(int argc, char** argv, const ProgramStartTimes& started);
using ProgramEntry = int (*)(int argc, char** argv, const ProgramStartTimes& started);
