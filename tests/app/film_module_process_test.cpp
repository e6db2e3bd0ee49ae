// The program loads its film libraries (FFmpeg's, the video engine's) only when a film is first
// needed: the real program, started on a session without a film, has none of them mapped once
// its lap table is filled; a film session handed to it then maps them and its film shows a
// picture. A program whose film module is missing still fills its lap table, and a film session
// tells it has no films instead of ending the program.
#include "tests/support/ProgramProcess.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestClips.h"

#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using testing_support::ProgramProcess;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr auto kLimit = 60s;

// The film libraries among the files mapped into process `pid`.
std::vector<std::string> filmLibrariesMapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        for (const char* library : {"libavformat.so", "libavcodec.so", "libvlc.so"}) {
            if (line.find(library) != std::string::npos &&
                std::find(found.begin(), found.end(), library) == found.end()) {
                found.push_back(library);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct FilmModuleProcessTest : ::testing::Test {
    TempDir home;
    // The video diagnostics on as well: the film's first picture is told there.
    std::vector<std::string> env = testing_support::programEnvironment(
        home.path(), {"QT_LOGGING_RULES=gridlark.timing.debug=true;gridlark.video.debug=true"});

    // A one-lap kart session in a folder of its own; with its camera's file beside it when
    // `film` (a small clip made by ffmpeg).
    fs::path session(const std::string& name, bool film) {
        testing_support::SessionOptions options;
        options.circuit = testing_support::CircuitLayout::KartHairpin;
        options.laps = 1;
        options.withLapTiming = true;
        options.withVideo = film;
        const fs::path folder = home / name;
        fs::create_directories(folder);
        const fs::path file = folder / (name + ".gld");
        EXPECT_TRUE(testing_support::writeSessionFile(
            file, testing_support::generateSession(options).text));
        if (film) {
            EXPECT_TRUE(testing_support::runFfmpeg(
                {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=15:duration=90", "-c:v", "libx264",
                 "-preset", "ultrafast", "-g", "15"},
                folder / "VID0001.mp4"));
        }
        return file;
    }

    std::unique_ptr<ProgramProcess> start(const fs::path& program, const fs::path& file) {
        return std::make_unique<ProgramProcess>(program, std::vector<std::string>{file.string()},
                                                env);
    }

    // Hands `file` to the running program, as a second start does.
    void handOver(const fs::path& program, const fs::path& file) {
        auto second = start(program, file);
        const auto status = second->waitForExit(kLimit);
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << second->output();
    }
};

TEST_F(FilmModuleProcessTest, FilmLibrariesAreMappedOnlyOnceAFilmIsOpened) {
    const fs::path plain = session("plain", false);
    const fs::path film = session("film", true);
    auto program = start(GRIDLARK_EXECUTABLE, plain);
    ASSERT_TRUE(program->waitForOutput("gridlark: lap table filled (1 laps)", 1, kLimit))
        << program->output();
    EXPECT_EQ(filmLibrariesMapped(program->pid()), std::vector<std::string>{});

    handOver(GRIDLARK_EXECUTABLE, film);
    ASSERT_TRUE(program->waitForOutput("gridlark: lap table filled (2 laps)", 1, kLimit))
        << program->output();
    ASSERT_TRUE(
        program->waitForOutput("MVVideoFilmView: first picture of file 1, 320x180", 1, kLimit))
        << program->output();
    EXPECT_EQ(filmLibrariesMapped(program->pid()),
              (std::vector<std::string>{"libavcodec.so", "libavformat.so", "libvlc.so"}));
    program->terminate();
    const auto status = program->waitForExit(kLimit);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program->output();
}

TEST_F(FilmModuleProcessTest, WithoutItsFilmModuleTheProgramTellsAFilmFailsAndGoesOn) {
    // The program in an install of its own whose module folder is missing: the program itself
    // (linked, not copied, where the file system allows) beside the build's resources.
    const fs::path prefix = home / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share");
    const fs::path program = prefix / "bin" / "gridlark";
    std::error_code error;
    fs::create_hard_link(GRIDLARK_EXECUTABLE, program, error);
    if (error) fs::copy_file(GRIDLARK_EXECUTABLE, program);
    fs::create_directory_symlink(platform::folders::programResources(),
                                 prefix / "share" / "gridlark");

    const fs::path plain = session("plain", false);
    const fs::path film = session("film", true);
    auto running = start(program, plain);
    ASSERT_TRUE(running->waitForOutput("gridlark: lap table filled (1 laps)", 1, kLimit))
        << running->output();
    handOver(program, film);
    ASSERT_TRUE(running->waitForOutput("gridlark: lap table filled (2 laps)", 1, kLimit))
        << running->output();
    ASSERT_TRUE(running->waitForOutput("MVFilmLibrary: no films: ", 1, kLimit))
        << running->output();
    EXPECT_NE(running->output().find((prefix / "lib/gridlark/gridlark-film.so").string()),
              std::string::npos)
        << running->output();
    EXPECT_EQ(filmLibrariesMapped(running->pid()), std::vector<std::string>{});
    // The program goes on: another session still loads, and it quits as it always does.
    handOver(program, plain);
    ASSERT_TRUE(running->waitForOutput("gridlark: lap table filled (3 laps)", 1, kLimit))
        << running->output();
    running->terminate();
    const auto status = running->waitForExit(kLimit);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << running->output();
}

}  // namespace
