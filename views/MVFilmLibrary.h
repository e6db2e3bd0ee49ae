#pragma once

#include "views/MVVideoPlayer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// What the film code gives the rest of the program. The film code (the video engine's player, the
// still decoder, FFmpeg's and libvlc's libraries behind them) is a module of its own that the
// program opens the first time a film is needed, so that a session without films never loads
// those libraries; tests and tools link it into themselves instead. Safe from any thread.
struct MVFilmFunctions {
    // A player of the video engine.
    std::unique_ptr<MVVideoPlayer> (*makePlayer)();
    // Where the file's video ends, in ms (MVVideoStreamEnd::ofFile).
    std::int64_t (*videoStreamEnd)(const std::filesystem::path& file);
};

// The film code's own: its functions (defined by the film code, linked in or in the module).
extern "C" const MVFilmFunctions* gridlarkFilmFunctions();

namespace MVFilmLibrary {

// The module's file name in the program's module folder (platform::folders::programModules()).
inline constexpr const char* kModuleName = "gridlark-film.so";

// The film functions: those linked into this executable, else the module's, opened the first
// time this is asked (once; a module that could not be opened is not tried again). Null when
// there are none: problem() says why, and a line of the video diagnostics said it.
const MVFilmFunctions* functions();
// Begins opening the film functions on a worker thread, when they are not had yet: a film about
// to open then does not wait for the module on the main thread. Any thread.
void prepare();
// Why functions() is null; empty while it is not.
std::string problem();

// The film functions of the module `file`, opened now; null with `problem` saying why (a module
// that cannot be opened, or one without the film functions).
const MVFilmFunctions* open(const std::filesystem::path& file, std::string& problem);

// Where the file's video ends, in ms; 0 when it cannot be read, does not tell, or the film code
// cannot be had.
std::int64_t videoStreamEnd(const std::filesystem::path& file);

}  // namespace MVFilmLibrary
