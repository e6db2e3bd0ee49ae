// The film code's entry: what the program asks of it once it has opened the film module (or of
// the film code linked into a test or a tool).
#include "views/MVFilmLibrary.h"
#include "views/MVVideoStreamEnd.h"
#include "views/MVVlcPlayer.h"

extern "C" const MVFilmFunctions* gridlarkFilmFunctions() {
    static const MVFilmFunctions functions{
        [] { return std::unique_ptr<MVVideoPlayer>(std::make_unique<MVVlcPlayer>()); },
        &MVVideoStreamEnd::ofFile,
    };
    return &functions;
}
