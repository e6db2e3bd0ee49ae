// The program's executable: only what runs before the toolkit. It sets the heap and descriptor
// limits, begins reading the session files named on the command line, then opens the rest of
// the program (its module, with the toolkit and every library it brings) and runs it. The
// dynamic loader binds the toolkit's libraries while the files are being read, instead of before
// main, when nothing else could happen yet.
#include "app/DescriptorLimit.h"
#include "app/ProgramEntry.h"
#include "app/SingleProgramLock.h"
#include "app/StartLines.h"

#include "session/MVGLDEarlyRead.h"

#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/LoadableModule.h"
#include "platform/Memory.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The allocator's heaps for the whole process: the main thread's and three that every other
// thread shares.
constexpr int kHeaps = 4;
// A run with a session open uses about 30 descriptors; room for films and exports besides.
constexpr unsigned kDescriptors = 64;

// Begins reading the session files named on the command line, so the longest step of their
// load goes on while the rest of the program is loaded and the application object and the window
// are made; not when a running Gridlark will be handed them. The toolkit's own options are not
// files; should one of their values name a file, its reading is only waited for at the end.
void beginReadingNamedFiles(int argc, char** argv) {
    if (argc < 2 || SingleProgramLock::heldIn(SingleProgramLock::defaultFolder())) return;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (argv[i][0] != '-' && std::filesystem::is_regular_file(argv[i], error)) {
            MVGLDEarlyRead::begin(argv[i]);
        }
    }
}

// The program module's entry; null, with `problem` saying why, when the module cannot be opened.
ProgramEntry openProgram(std::string& problem) {
    const std::filesystem::path file = platform::folders::programModules() / kProgramModuleName;
    // Its symbols serve the film module, opened later, too.
    const auto module = platform::LoadableModule::open(
        file, problem, platform::LoadableModule::Symbols::SharedWithLaterModules);
    if (!module) return nullptr;
    const auto entry = reinterpret_cast<ProgramEntry>(module->symbol(kProgramEntryName));
    if (entry == nullptr) problem = file.string() + ": not the program module (it has no entry)";
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    const ProgramStartTimes started{std::chrono::steady_clock::now(),
                                    platform::threadProcessorTime()};
    // Before any thread starts: a few heaps for all threads, not a 64 MB reservation per thread.
    platform::limitHeaps(kHeaps);
    if (const auto problem = ensureDescriptors(kDescriptors)) {
        std::fprintf(stderr, "gridlark: cannot go on: %s\n", problem->c_str());
        return 1;
    }
    // However the program ends, a reading of a named file nobody took is waited for first.
    const struct EarlyReadsFinish {
        ~EarlyReadsFinish() { MVGLDEarlyRead::finish(); }
    } earlyReadsFinish;
    // The reading's lines wait for the program's logging categories.
    StartLines::hold();
    beginReadingNamedFiles(argc, argv);
    std::string problem;
    const ProgramEntry entry = openProgram(problem);
    if (entry == nullptr) {
        std::fprintf(stderr, "gridlark: cannot start: %s\n", problem.c_str());
        return 1;
    }
    return entry(argc, argv, started);
}
