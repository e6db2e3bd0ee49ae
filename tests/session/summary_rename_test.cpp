// Renaming a session from its summary moves the session and its videos and points the summary
// at the new files; a refused rename changes nothing.
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include "session/MVGLDFileManagerFastOperation.h"

#include "platform/OperationQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

std::shared_ptr<MVGLDFileManagerFastOperation> summarise(const std::filesystem::path& file) {
    auto op = std::make_shared<MVGLDFileManagerFastOperation>(file);
    platform::OperationQueue queue("summary rename test");
    queue.addOperation(op);
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(std::chrono::seconds(60)));
    return op;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> filesIn(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files[entry.path().filename().string()] = testing_support::readAll(entry.path());
    }
    return files;
}

// A summarised session "Morning.gld" of two laps with its videos (one for every 100 s, extension
// `extension`) written beside it.
struct SessionWithVideos {
    testing_support::TempDir dir;
    std::filesystem::path session;
    std::shared_ptr<MVGLDFileManagerFastOperation> op;
    std::vector<std::filesystem::path> videos;

    explicit SessionWithVideos(const std::string& extension = "mp4") {
        testing_support::SessionOptions options;
        options.laps = 2;
        options.withVideo = true;
        options.videoExtension = extension;
        options.videoFileSeconds = 100;
        session = dir.write("Morning.gld", testing_support::generateSession(options).text);
        op = summarise(session);
        videos = op->arrayOfVideoURLs().value_or(std::vector<std::filesystem::path>{});
        for (const auto& video : videos) dir.write(video.filename(), "video");
    }
};

TEST(SummaryRename, MovesTheSessionAndItsVideosOrNothing) {
    testing_support::TempDir dir;
    testing_support::SessionOptions options;
    options.laps = 2;
    options.withVideo = true;
    options.videoFileSeconds = 100;
    const auto session = dir.write("Morning.gld", testing_support::generateSession(options).text);
    auto op = summarise(session);
    ASSERT_TRUE(op->arrayOfVideoURLs());
    ASSERT_FALSE(op->arrayOfVideoURLs()->empty());
    const auto oldVideos = *op->arrayOfVideoURLs();
    for (const auto& video : oldVideos) dir.write(video.filename(), "video");

    // A name that is taken refuses the whole rename.
    dir.write("Taken.gld", "keep me");
    op->changeFileName("Taken");
    EXPECT_EQ(op->url(), session);
    EXPECT_EQ(testing_support::readAll(dir / "Taken.gld"), "keep me");
    EXPECT_TRUE(std::filesystem::exists(session));

    op->changeFileName("Evening");
    EXPECT_EQ(op->url(), dir / "Evening.gld");
    EXPECT_FALSE(std::filesystem::exists(session));
    const auto newVideos = op->arrayOfVideoURLs();
    ASSERT_TRUE(newVideos);
    ASSERT_EQ(newVideos->size(), oldVideos.size());
    for (const auto& video : *newVideos) {
        EXPECT_EQ(video.filename().string().rfind("Evening", 0), 0u) << video;
        EXPECT_TRUE(std::filesystem::exists(video)) << video;
    }
    const std::string text = testing_support::readAll(dir / "Evening.gld");
    EXPECT_NE(text.find("[avi]\r\nEvening\r\n"), std::string::npos);
    EXPECT_NE(text.find("[data]"), std::string::npos);
}

// A rename that cannot be carried out whole changes nothing: no file on disk, not the summary's
// address nor its video list. So does no name, or the current one.
TEST(SummaryRename, ARenameThatCannotBeDoneWholeChangesNothing) {
    const struct {
        const char* what;
        std::string name;
        // Prepares the folder; `videos` are the session's videos.
        std::function<void(const SessionWithVideos&)> prepare;
    } cases[] = {
        {"no name", "", {}},
        {"the current name", "Morning", {}},
        {"a name with a folder in it", "Race/Day", {}},
        {"a name that reads as a section line", "[data]", {}},
        {"a video that is not there", "Evening",
         [](const SessionWithVideos& s) { std::filesystem::remove(s.videos.back()); }},
        {"a video's new name taken", "Evening",
         [](const SessionWithVideos& s) {
             const std::string old = s.videos.back().stem().string();
             s.dir.write("Evening" + old.substr(old.size() - 4) + ".mp4", "another film");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SessionWithVideos s;
        ASSERT_GE(s.videos.size(), 2u);
        if (c.prepare) c.prepare(s);
        const auto before = filesIn(s.dir.path());
        s.op->changeFileName(c.name);
        EXPECT_EQ(filesIn(s.dir.path()), before);
        EXPECT_EQ(s.op->url(), s.session);
        EXPECT_EQ(s.op->arrayOfVideoURLs(), s.videos);
    }
}

// A session without an "[avi]" section has only the "nil.nil" placeholder as its video: the
// session file alone is renamed, its text as it was, and the placeholder stays.
TEST(SummaryRename, ASessionWithoutVideosIsRenamedAlone) {
    testing_support::TempDir dir;
    testing_support::SessionOptions options;
    options.laps = 2;
    const std::string text = testing_support::generateSession(options).text;
    const auto session = dir.write("Morning.gld", text);
    auto op = summarise(session);
    const std::vector<std::filesystem::path> placeholder{dir / "nil.nil"};
    ASSERT_EQ(op->arrayOfVideoURLs(), placeholder);

    op->changeFileName("Evening");
    EXPECT_EQ(op->url(), dir / "Evening.gld");
    EXPECT_EQ(filesIn(dir.path()), (std::map<std::string, std::string>{{"Evening.gld", text}}));
    EXPECT_EQ(op->arrayOfVideoURLs(), placeholder);
}

// The rewritten "[avi]" section names the new base name, then the extension unless it is "avi",
// then an empty line, right before "[column names]".
TEST(SummaryRename, TheVideoSectionNamesTheNewBaseName) {
    for (const char* const name : {"mp4", "avi"}) {
        const std::string extension = name;
        SCOPED_TRACE(extension);
        const SessionWithVideos s(extension);
        s.op->changeFileName("Evening");
        const std::string text = testing_support::readAll(s.dir / "Evening.gld");
        const std::string section = extension == "avi"
                                        ? "[avi]\r\nEvening\r\n\r\n[column names]"
                                        : "[avi]\r\nEvening\r\nmp4\r\n\r\n[column names]";
        EXPECT_NE(text.find(section), std::string::npos) << text.substr(0, 300);
        const auto videos = s.op->arrayOfVideoURLs();
        ASSERT_TRUE(videos);
        for (const auto& video : *videos) {
            EXPECT_EQ(video.extension(), "." + extension);
            EXPECT_TRUE(std::filesystem::exists(video)) << video;
        }
    }
}

}  // namespace
