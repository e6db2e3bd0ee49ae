#include "views/MVFilmLibrary.h"

#include "platform/DiagnosticLines.h"
#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/LoadableModule.h"

#include <mutex>

// Defined only where the film code is linked in: in the program it is not, and the address is
// null until the module is opened.
extern "C" const MVFilmFunctions* gridlarkFilmFunctions() __attribute__((weak));

namespace MVFilmLibrary {

namespace {

struct Loaded {
    const MVFilmFunctions* functions = nullptr;
    std::string problem;
};

const Loaded& loaded() {
    static const Loaded once = [] {
        Loaded result;
        if (&gridlarkFilmFunctions != nullptr) {
            result.functions = gridlarkFilmFunctions();
            return result;
        }
        result.functions = open(platform::folders::programModules() / kModuleName, result.problem);
        if (result.functions == nullptr) {
            platform::writeDiagnosticLine(platform::DiagnosticArea::Video,
                                          "MVFilmLibrary: no films: " + result.problem);
        }
        return result;
    }();
    return once;
}

}  // namespace

const MVFilmFunctions* functions() {
    return loaded().functions;
}

void prepare() {
    static std::once_flag begun;
    std::call_once(begun, [] { platform::globalQueue().async([] { functions(); }); });
}

std::string problem() {
    return loaded().problem;
}

const MVFilmFunctions* open(const std::filesystem::path& file, std::string& problem) {
    // Kept open for the rest of the process: its players and its libraries' threads live on.
    const auto module = platform::LoadableModule::open(file, problem);
    if (!module) return nullptr;
    using Entry = const MVFilmFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(module->symbol("gridlarkFilmFunctions"));
    if (entry == nullptr) {
        problem = file.string() + ": not the film module (it has no film functions)";
        return nullptr;
    }
    return entry();
}

std::int64_t videoStreamEnd(const std::filesystem::path& file) {
    const MVFilmFunctions* film = functions();
    return film != nullptr ? film->videoStreamEnd(file) : 0;
}

}  // namespace MVFilmLibrary
