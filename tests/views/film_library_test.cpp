// The film code as the rest of the program reaches it: linked in (as in these tests), its
// functions are there without a module; a module that is not the film module is refused.
#include "tests/support/TempDir.h"
#include "tests/support/TestClips.h"

#include "views/MVFilmLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::TempDir;

TEST(FilmLibrary, LinkedInItsFunctionsAreThereWithoutAModule) {
    const MVFilmFunctions* film = MVFilmLibrary::functions();
    ASSERT_NE(film, nullptr) << MVFilmLibrary::problem();
    EXPECT_TRUE(MVFilmLibrary::problem().empty());
    EXPECT_NE(film->makePlayer(), nullptr);

    TempDir dir;
    testing_support::ClipOptions options;
    options.seconds = 2;
    ASSERT_TRUE(testing_support::makeVideoClip(dir / "clip.mp4", options));
    EXPECT_NEAR(MVFilmLibrary::videoStreamEnd(dir / "clip.mp4"), 2000, 100);
    EXPECT_EQ(MVFilmLibrary::videoStreamEnd(dir / "missing.mp4"), 0);
}

TEST(FilmLibrary, RefusesAModuleWithoutTheFilmFunctions) {
    TempDir dir;
    const struct {
        const char* name;
        std::filesystem::path file;
        const char* says;
    } cases[] = {
        {"missing", dir / "gridlark-film.so", "gridlark-film.so"},
        {"another library", "libz.so.1", "not the film module"},
    };
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_EQ(MVFilmLibrary::open(c.file, problem), nullptr) << c.name;
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.name << ": " << problem;
    }
}

}  // namespace
