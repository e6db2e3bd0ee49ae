/*
 * Tests the lap video export from three sides: the plan that turns a lap's video times into ffmpeg
 * arguments or a refusal, the lookup of the ffmpeg executable, and the export sheet that runs the
 * child process and places its output. The plan and lookup tests are pure and only build files in
 * a temporary folder. The sheet tests stand in for ffmpeg with shell scripts that write their last
 * argument, fail, chatter, stall or wait on each other, so the sheet's status text, button states
 * and the files left behind can be checked. The tests that need the installed ffmpeg skip when it
 * is absent and check the real cuts with ffprobe and decoded frame numbers.
 */
#include "tests/support/FFmpegClips.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestClips.h"
#include "tests/views/NumberedFrames.h"

#include "transfer/MVExportVideoWindowController.h"
#include "transfer/core/MVVideoExportPlan.h"

#include "views/MVFFmpeg.h"

#include "widgets/MVTextFieldSupportDrag.h"

#include "platform/ChildProcess.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace {

using testing_support::FFmpegClips;
using testing_support::TempDir;

// Builds a lap whose video runs from `start` to `end` in milliseconds of its video files, with the
// duration derived from them in seconds: 10000 to 70000 gives 60 s, which the sheet shows as "1m
// 0.00s".
MVLapPtr videoLap(std::uint64_t number, std::int64_t start, std::int64_t end,
                  std::vector<std::filesystem::path> videos) {
    auto lap = MVLap::instance();
    lap->setNumber(number);
    lap->setDuration(static_cast<double>(end - start) / 1000.0);
    lap->setVideoTimestampStart(start);
    lap->setVideoTimestampEnd(end);
    lap->setVideoURLs(std::move(videos));
    return lap;
}

// Each row fixes the seek and end times the plan writes for a single file. The rows pin the edges:
// a start of 3999 ms seeks from 0 but 4000 seeks from 1, a start of 2500 seeks from 2, and 63500
// to 152300 gives 60 to 155.
TEST(VideoExportPlan, ArgumentsFollowTheLapsVideoTimes) {
    TempDir dir;
    // The clip's upper-case extension is checked below to carry over to the output and temporary
    // names.
    const auto clip = dir.write("clips/session.MP4", "not really a video");
    std::filesystem::create_directories(dir / "out");
    const std::filesystem::path ffmpeg = "/usr/bin/ffmpeg";

    struct Case {
        std::int64_t start, end;
        const char* s;
        const char* e;
        // The camera stopped before the lap's end: the last video time the lap has.
        std::optional<MVLap::VideoEnd> early;
    };
    // In the last row the end is -1, so the plan has only the early video end (9800 ms) to take
    // the end from, and still gives 12.
    for (const Case& c : {Case{63500, 152300, "60.000000", "155.000000", std::nullopt},
                          Case{2500, 9000, "2.000000", "12.000000", std::nullopt},
                          Case{3999, 9000, "0.000000", "12.000000", std::nullopt},
                          Case{4000, -1, "1.000000", "12.000000", MVLap::VideoEnd{9800, 5.8}}}) {
        SCOPED_TRACE(c.start);
        const auto lap = videoLap(7, c.start, c.end, {clip});
        lap->setVideoEndsEarly(c.early);
        const auto plan = MVVideoExportPlan::make(*lap, dir / "out", ffmpeg);
        ASSERT_TRUE(plan.canRun()) << plan.refusal;
        // The output is named after the lap number, keeps the input's extension, and sits beside a
        // temporary file in the same folder that ffmpeg writes to.
        EXPECT_EQ(plan.output, dir / "out/Lap 7.MP4");
        EXPECT_EQ(plan.temporary.parent_path(), dir / "out");
        EXPECT_EQ(plan.temporary.extension(), ".MP4");
        // The times come before the input: they are a seek on it and its end.
        const std::vector<std::string> expected = {
            "-ss",     c.s,    "-to",     c.e,    "-i", clip.string(),
            "-vcodec", "copy", "-acodec", "copy", "-y", plan.temporary.string()};
        EXPECT_EQ(plan.arguments, expected);
    }
}

// Every refusal leaves the argument list empty, so nothing can be started from a refused plan; the
// refusal text is matched by substring.
TEST(VideoExportPlan, RefusesWhatCannotWorkBeforeAnythingRuns) {
    TempDir dir;
    const auto clip = dir.write("Lap 3.mp4", "video");
    const std::filesystem::path ffmpeg = "/usr/bin/ffmpeg";
    struct Case {
        const char* what;
        MVLapPtr lap;
        std::filesystem::path folder;
        std::optional<std::filesystem::path> ffmpeg;
        const char* refusal;
    };
    // The "no ffmpeg" row also has a missing folder, yet it expects the ffmpeg refusal, so a
    // missing ffmpeg is reported before a missing folder. The "input's own name" row puts the
    // output folder where "Lap 3.mp4" already is the lap's only video.
    const std::vector<Case> cases = {
        {"no video list", videoLap(3, 5000, 9000, {}), dir.path(), ffmpeg, "no video"},
        {"the no-video placeholder", videoLap(3, 5000, 9000, {dir / "nil.nil"}), dir.path(), ffmpeg,
         "no video"},
        {"a missing file", videoLap(3, 5000, 9000, {dir / "gone.mp4"}), dir.path(), ffmpeg,
         "gone.mp4 is missing"},
        {"no ffmpeg", videoLap(3, 5000, 9000, {clip}), dir / "elsewhere", std::nullopt,
         "ffmpeg was not found"},
        {"the input's own name", videoLap(3, 5000, 9000, {clip}), dir.path(), ffmpeg,
         "overwrite its own video"},
        {"a missing folder", videoLap(3, 5000, 9000, {clip}), dir / "nowhere", ffmpeg,
         "folder does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plan = MVVideoExportPlan::make(*c.lap, c.folder, c.ffmpeg);
        EXPECT_FALSE(plan.canRun());
        EXPECT_NE(plan.refusal.find(c.refusal), std::string::npos) << plan.refusal;
        EXPECT_TRUE(plan.arguments.empty());
    }
}

// A lap that starts near the end of one file (595 s) and ends 4 s into the next is cut from both
// files joined, with a lead-in and run-out of three seconds on each end (inpoint 592, outpoint 7).
TEST(VideoExportPlan, AVideoRunningIntoTheNextFileIsCutFromBothJoined) {
    TempDir dir;
    const auto first = dir.write("GOPR0042.MP4", "v");
    // The apostrophe in this name tests how the join list quotes paths: a single quote becomes
    // '\'' inside the quoted file line.
    const auto second = dir.write("it's GP010042.MP4", "v");
    std::filesystem::create_directories(dir / "out");
    const auto plan = MVVideoExportPlan::make(*videoLap(2, 595000, 4000, {first, second}),
                                              dir / "out", "/usr/bin/ffmpeg");
    ASSERT_TRUE(plan.canRun());
    EXPECT_TRUE(plan.joinsNextFile());
    EXPECT_FALSE(plan.endsWithFirstFile);
    // The join list is fed to ffmpeg's concat reader on standard input ("pipe:0"). The whitelist
    // lets it open both files and the pipe, and "-safe 0" accepts absolute paths.
    const std::vector<std::string> expected = {"-protocol_whitelist",
                                               "file,pipe",
                                               "-copyts",
                                               "-f",
                                               "concat",
                                               "-safe",
                                               "0",
                                               "-i",
                                               "pipe:0",
                                               "-vcodec",
                                               "copy",
                                               "-acodec",
                                               "copy",
                                               "-y",
                                               plan.temporary.string()};
    EXPECT_EQ(plan.arguments, expected);
    EXPECT_EQ(plan.joinList, "ffconcat version 1.0\nfile 'file:" + first.string() +
                                 "'\ninpoint 592.000000\nfile 'file:" + dir.path().string() +
                                 "/it'\\''s GP010042.MP4'\noutpoint 7.000000\n");
    // The first file's video ends before another of its tracks: the second file follows it.
    auto ending = plan;
    // Setting the first file's video end adds an outpoint to the first entry (599.5 here), so the
    // second file's picture follows the first file's last picture, not the end of a longer track.
    ending.setFirstFileVideoEnd(599.5);
    EXPECT_EQ(ending.joinList,
              "ffconcat version 1.0\nfile 'file:" + first.string() +
                  "'\ninpoint 592.000000\noutpoint 599.500000\nfile 'file:" + dir.path().string() +
                  "/it'\\''s GP010042.MP4'\noutpoint 7.000000\n");

    // Without the next file the cut ends with the first one.
    std::filesystem::remove(second);
    // The same lap, with the second file gone, falls back to a single-file cut: no join list, a
    // seek, and no "-to", so it runs to the end of the first file.
    const auto alone = MVVideoExportPlan::make(*videoLap(2, 595000, 4000, {first, second}),
                                               dir / "out", "/usr/bin/ffmpeg");
    ASSERT_TRUE(alone.canRun());
    EXPECT_FALSE(alone.joinsNextFile());
    EXPECT_TRUE(alone.endsWithFirstFile);
    EXPECT_TRUE(alone.joinList.empty());
    EXPECT_EQ(alone.arguments.front(), "-ss");
    EXPECT_EQ(std::find(alone.arguments.begin(), alone.arguments.end(), "-to"),
              alone.arguments.end());
}

// When the output name is taken, the plan still gets a keep-both name. The cut takes the existing
// name only after `replaceExisting` is set.
TEST(VideoExportPlan, TheCutTakesTheNameOfAnExistingFileOnlyWhenToldTo) {
    TempDir dir;
    const auto clip = dir.write("videos/session.mp4", "v");
    // "Lap 3.mp4" and "Lap 3 (2).mp4" both exist, so the next free keep-both name is "Lap 3
    // (3).mp4".
    const auto earlier = dir.write("out/Lap 3.mp4", "earlier");
    dir.write("out/Lap 3 (2).mp4", "second");
    auto plan =
        MVVideoExportPlan::make(*videoLap(3, 5000, 9000, {clip}), dir / "out", "/usr/bin/ffmpeg");
    ASSERT_TRUE(plan.canRun());
    EXPECT_TRUE(plan.outputExists);
    EXPECT_EQ(MVVideoExportPlan::keepBothName(plan.output), dir / "out/Lap 3 (3).mp4");

    // Stands in for ffmpeg by writing the temporary file the plan named, then places it.
    dir.write(plan.temporary.lexically_relative(dir.path()).string(), "cut");
    // Without `replaceExisting`, placing the cut moves it to the keep-both name and updates
    // `plan.output`; the earlier file's contents stay as they were.
    EXPECT_EQ(plan.placeCut(), "");
    EXPECT_EQ(plan.output, dir / "out/Lap 3 (3).mp4");
    EXPECT_EQ(testing_support::readAll(plan.output), "cut");
    EXPECT_EQ(testing_support::readAll(earlier), "earlier");

    // Pointing the output back at the existing file leaves the arguments unchanged, because ffmpeg
    // always writes the temporary file and only placing the cut touches the output.
    plan.setOutput(earlier);
    EXPECT_EQ(plan.arguments.back(), plan.temporary.string());
    // With replacing allowed, the cut overwrites the earlier export and the temporary file is gone
    // afterwards.
    plan.replaceExisting = true;
    dir.write(plan.temporary.lexically_relative(dir.path()).string(), "replacing cut");
    EXPECT_EQ(plan.placeCut(), "");
    EXPECT_EQ(testing_support::readAll(earlier), "replacing cut");
    EXPECT_FALSE(std::filesystem::exists(plan.temporary));
}

// The path setting decides when it is set. Without it, the search path is scanned; the empty entry
// between the two colons must not stop the scan.
TEST(FFmpegLocation, ThePathSettingWinsOverTheSearch) {
    TempDir dir;
    platform::UserDefaults defaults(dir / "defaults.json");
    const auto tool = dir.write("bin/ffmpeg", "#!/bin/sh\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const std::string searchPath = "/nonexistent::" + (dir / "bin").string();
    EXPECT_EQ(MVFFmpeg::locate(defaults, searchPath).executable, tool);
    // With nothing found, the result has no executable but a non-empty problem text.
    EXPECT_FALSE(MVFFmpeg::locate(defaults, "/nonexistent").executable);
    EXPECT_FALSE(MVFFmpeg::locate(defaults, "/nonexistent").problem.empty());

    const auto other = dir.write("custom/my-ffmpeg", "#!/bin/sh\n");
    std::filesystem::permissions(other, std::filesystem::perms::owner_all);
    defaults.setString(MVFFmpeg::kPathDefaultsKey, other.string());
    EXPECT_EQ(MVFFmpeg::locate(defaults, searchPath).executable, other);
    // A setting that names a missing file yields no executable and a problem naming that path. The
    // search path, which does hold an ffmpeg, is not used as a fallback.
    defaults.setString(MVFFmpeg::kPathDefaultsKey, (dir / "custom/missing").string());
    const auto missing = MVFFmpeg::locate(defaults, searchPath);
    EXPECT_FALSE(missing.executable);
    EXPECT_NE(missing.problem.find("custom/missing"), std::string::npos);
}

// The sheet with a given ffmpeg (a script standing in, or the real one) and a clip.
class VideoExportSheet : public ::testing::Test {
  protected:
    // `defaults` is built before `sheet` because the sheet is given it, which the field order
    // below guarantees.
    VideoExportSheet() : defaults(dir / "defaults.json"), sheet(nullptr, defaults) {
        clip = dir.write("videos/session.mp4", "stand-in video");
        std::filesystem::create_directories(dir / "out");
        sheet.directoryTextField()->setUrl(dir / "out");
        // The default asker fails the test if it is called, so every test that doesn't expect an
        // existing-file question proves none was asked.
        sheet.setExistingFileAsker(
            [](QWidget*, const std::filesystem::path& existing, const std::filesystem::path&) {
                ADD_FAILURE() << "asked about " << existing;
                return MVExportVideoWindowController::ExistingFileAnswer::Cancel;
            });
    }

    // Points the path setting at a shell script written as `bin/ffmpeg` and made executable for
    // its owner.
    void useFFmpeg(const std::string& script) {
        const auto tool = dir.write("bin/ffmpeg", script);
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        defaults.setString(MVFFmpeg::kPathDefaultsKey, tool.string());
    }

    // An ffmpeg that writes `bytes` to its output file (the last argument) and notes its run.
    void useWritingFFmpeg(const std::string& bytes, const std::string& extra = "") {
        // The `for last; do :; done` loop leaves the last argument, the temporary output, in
        // `last`. Each run appends a line to `runs`, so a test can tell whether the child ever
        // started. `extra` runs just before the output is written.
        useFFmpeg("#!/bin/sh\nfor last; do :; done\necho ran >> \"" + (dir / "runs").string() +
                  "\"\n" + extra + "printf '" + bytes + "' > \"$last\"\n");
    }

    // Presses Process and runs the event loop until the child has ended; the controls are
    // checked while it runs, and a timer proves the window keeps answering.
    bool runExport() {
        // The spy is set up before the click so a finish signalled during the click is not missed.
        QSignalSpy finished(&sheet, &MVExportVideoWindowController::exportFinished);
        bool ticked = false;
        // This zero-delay timer only fires if an event loop runs after the click. Since the spy's
        // wait runs one, `ticked` shows the export does not block the window's event processing.
        QTimer::singleShot(0, [&] { ticked = true; });
        sheet.buttonProcess()->click();
        EXPECT_TRUE(sheet.isExporting());
        EXPECT_FALSE(sheet.buttonClose()->isEnabled());
        EXPECT_FALSE(sheet.buttonEditDestination()->isEnabled());
        EXPECT_FALSE(sheet.buttonProcess()->isEnabled());
        EXPECT_TRUE(finished.wait(30000));
        EXPECT_TRUE(ticked);
        EXPECT_FALSE(sheet.isExporting());
        EXPECT_TRUE(sheet.buttonClose()->isEnabled());
        // The first argument of the first exportFinished signal tells whether the export
        // succeeded. With no signal within 30 s, this is false.
        return !finished.isEmpty() && finished.first().first().toBool();
    }

    TempDir dir;
    platform::UserDefaults defaults;
    MVExportVideoWindowController sheet;
    std::filesystem::path clip;
};

// A lap without video disables Process and puts the plan's refusal in the status field. Setting a
// lap with a clip enables it again.
TEST_F(VideoExportSheet, ProcessIsDisabledWithAReasonForALapWithoutVideo) {
    useFFmpeg("#!/bin/sh\nexit 0\n");
    sheet.setLap(videoLap(4, 10000, 70000, {}));
    EXPECT_EQ(sheet.infoTextField()->text(), "Lap 4 - 1m 0.00s");
    EXPECT_FALSE(sheet.buttonProcess()->isEnabled());
    EXPECT_TRUE(sheet.statusTextField()->text().contains("no video"));
    sheet.setLap(videoLap(4, 10000, 70000, {clip}));
    EXPECT_TRUE(sheet.buttonProcess()->isEnabled());
}

TEST_F(VideoExportSheet, AFailedCutSaysWhyAndLeavesTheEarlierExportAlone) {
    // The script leaves a partial file at the output path and writes two lines to standard error,
    // then exits with status 1.
    useFFmpeg(
        "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\n"
        "echo 'first line' >&2\necho 'Invalid data found when processing input' >&2\nexit 1\n");
    const auto earlier = dir.write("out/Lap 5.mp4", "earlier export");
    sheet.setExistingFileAsker(
        [](QWidget*, const std::filesystem::path&, const std::filesystem::path&) {
            return MVExportVideoWindowController::ExistingFileAnswer::Replace;
        });
    sheet.setLap(videoLap(5, 10000, 70000, {clip}));
    EXPECT_FALSE(runExport());
    EXPECT_TRUE(sheet.statusTextField()->text().contains("exit status 1"));
    EXPECT_TRUE(sheet.statusTextField()->text().contains("Invalid data found"));
    // The answer is Replace and the failure still leaves the earlier export untouched. The count
    // of one file in the folder shows the partial temporary file was removed too.
    EXPECT_EQ(testing_support::readAll(earlier), "earlier export");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"),
                            std::filesystem::directory_iterator()),
              1);
}

// Each answer to the existing-file question is run against a fresh folder with an earlier "Lap
// 3.mp4" in it. Cancel is expected to stop before ffmpeg starts.
TEST_F(VideoExportSheet, AnExistingCutIsReplacedKeptBesideOrLeftAsTheUserAnswers) {
    using Answer = MVExportVideoWindowController::ExistingFileAnswer;
    struct Case {
        const char* what;
        Answer answer;
        const char* lap3;        // Lap 3.mp4 afterwards
        const char* keptBeside;  // Lap 3 (2).mp4 afterwards, "" for none
        const char* status;
    };
    for (const Case& c : {Case{"replace", Answer::Replace, "new cut", "", "Saved Lap 3.mp4 in"},
                          Case{"keep both", Answer::KeepBoth, "other session's lap 3", "new cut",
                               "Saved Lap 3 (2).mp4 in"},
                          Case{"cancel", Answer::Cancel, "other session's lap 3", "",
                               "Nothing was exported: Lap 3.mp4 is kept."}}) {
        SCOPED_TRACE(c.what);
        // Clears the folder and the run log so each case starts with only the earlier export.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::remove(dir / "runs");
        const auto earlier = dir.write("out/Lap 3.mp4", "other session's lap 3");
        useWritingFFmpeg("new cut");
        sheet.setLap(videoLap(3, 10000, 70000, {clip}));
        EXPECT_TRUE(sheet.statusTextField()->text().contains("Lap 3.mp4 exists"));
        std::vector<std::filesystem::path> asked;
        sheet.setExistingFileAsker([&](QWidget*, const std::filesystem::path& existing,
                                       const std::filesystem::path& keepBoth) {
            asked = {existing, keepBoth};
            return c.answer;
        });
        // On Cancel, the click returns without an export running, and no `runs` file shows the
        // script never started.
        if (c.answer == Answer::Cancel) {
            sheet.buttonProcess()->click();
            EXPECT_FALSE(sheet.isExporting());
            EXPECT_FALSE(std::filesystem::exists(dir / "runs"));
        } else {
            EXPECT_TRUE(runExport());
        }
        // The asker receives the existing output and the name a keep-both answer would use.
        EXPECT_EQ(asked, (std::vector<std::filesystem::path>{earlier, dir / "out/Lap 3 (2).mp4"}));
        EXPECT_EQ(testing_support::readAll(earlier), c.lap3);
        EXPECT_EQ(std::filesystem::exists(dir / "out/Lap 3 (2).mp4"), *c.keptBeside != 0);
        if (*c.keptBeside) {
            EXPECT_EQ(testing_support::readAll(dir / "out/Lap 3 (2).mp4"), c.keptBeside);
        }
        EXPECT_TRUE(sheet.statusTextField()->text().startsWith(c.status))
            << sheet.statusTextField()->text().toStdString();
    }
}

// The script creates "Lap 9.mp4" while it runs. A name that was free when the export started is
// not asked about afterwards; the cut is placed beside the newcomer under the next free name.
TEST_F(VideoExportSheet, AFileOfTheCutsNameThatAppearsDuringTheCutIsKept) {
    useWritingFFmpeg("new cut",
                     "echo 'saved meanwhile' > \"" + (dir / "out/Lap 9.mp4").string() + "\"\n");
    bool asked = false;
    sheet.setExistingFileAsker(
        [&](QWidget*, const std::filesystem::path&, const std::filesystem::path&) {
            asked = true;
            return MVExportVideoWindowController::ExistingFileAnswer::Replace;
        });
    sheet.setLap(videoLap(9, 10000, 70000, {clip}));
    EXPECT_TRUE(runExport());
    EXPECT_FALSE(asked);
    EXPECT_EQ(testing_support::readAll(dir / "out/Lap 9.mp4"), "saved meanwhile\n");
    EXPECT_EQ(testing_support::readAll(dir / "out/Lap 9 (2).mp4"), "new cut");
    EXPECT_TRUE(sheet.statusTextField()->text().startsWith("Saved Lap 9 (2).mp4"));
}

// Each stream gets about 3 MB. A child whose pipes are left unread blocks once they fill, so
// finishing shows the sheet drains both streams while the event loop keeps turning.
TEST_F(VideoExportSheet, AChattyChildFinishesWhileTheSheetKeepsAnswering) {
    useFFmpeg(
        "#!/bin/sh\nfor last; do :; done\n"
        "head -c 3000000 /dev/zero | tr '\\0' o\nhead -c 3000000 /dev/zero | tr '\\0' e >&2\n"
        "echo cut > \"$last\"\n");
    sheet.setLap(videoLap(6, 10000, 70000, {clip}));
    EXPECT_TRUE(runExport());
    EXPECT_EQ(testing_support::readAll(dir / "out/Lap 6.mp4"), "cut\n");
    EXPECT_TRUE(sheet.statusTextField()->text().startsWith("Saved Lap 6.mp4"));
}

// One stream as read by `probeStreams`, with times in seconds.
struct ProbedStream {
    std::string codec, type;
    double start = 0, duration = 0;
};

// The streams of a file as ffprobe reads them (codec, type, start and duration in seconds).
std::vector<ProbedStream> probeStreams(const std::filesystem::path& file) {
    // The probe runs with a 60 s limit; with `csv=p=0` each output line holds one stream's four
    // fields, comma-separated and without a section prefix.
    platform::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    const auto result = platform::runProcess(
        {"ffprobe", "-v", "error", "-show_entries",
         "stream=codec_name,codec_type,start_time,duration", "-of", "csv=p=0", file.string()},
        options);
    std::vector<ProbedStream> streams;
    std::istringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        ProbedStream stream;
        std::string start, duration;
        // Fields are read in the order ffprobe prints them: codec, type, start, duration.
        std::getline(fields, stream.codec, ',');
        std::getline(fields, stream.type, ',');
        std::getline(fields, start, ',');
        std::getline(fields, duration, ',');
        // A field that is not a number, such as an unknown duration, reads as 0 through atof.
        stream.start = std::atof(start.c_str());
        stream.duration = std::atof(duration.c_str());
        streams.push_back(stream);
    }
    return streams;
}

// What action cameras record: H.264 with B-frames, a key frame every five seconds, AAC sound.
bool makeCameraClip(const std::filesystem::path& file, int seconds) {
    // At 25 fps a group of 125 frames puts a key frame every 5 s. Turning off the scene-change
    // threshold keeps extra key frames out, and "-bf 2" adds B-frames. The clip counts as made
    // only if ffmpeg succeeded and the file exists.
    const std::string length = ":duration=" + std::to_string(seconds);
    return testing_support::runFfmpeg({"-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc=size=160x120:rate=25" + length,
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440" + length,
                                       "-c:v",
                                       "libx264",
                                       "-bf",
                                       "2",
                                       "-g",
                                       "125",
                                       "-keyint_min",
                                       "125",
                                       "-sc_threshold",
                                       "0",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-c:a",
                                       "aac"},
                                      file) &&
           std::filesystem::is_regular_file(file);
}

// Checks on a real H.264 and AAC cut that both streams cover the lap and that the sound starts
// with the picture.
TEST_F(VideoExportSheet, RealFFmpegKeepsTheWholeLapInThePictureWithSoundBesideIt) {
    if (!FFmpegClips::available()) GTEST_SKIP() << "ffmpeg is not installed";
    if (!makeCameraClip(clip, 20)) GTEST_SKIP() << "ffmpeg cannot encode H.264 with AAC here";
    // An empty path setting; the test expects the export to find the installed ffmpeg with it.
    defaults.setString(MVFFmpeg::kPathDefaultsKey, "");
    // Key frames at 0, 5, 10 and 15 s; the lap runs from 9 s to 12 s, so the cut is 6 s to 15 s
    // and the key frame after its start (10 s) comes after the lap's start.
    sheet.setLap(videoLap(7, 9000, 12000, {clip}));
    ASSERT_TRUE(runExport()) << sheet.statusTextField()->text().toStdString();
    const auto streams = probeStreams(dir / "out/Lap 7.mp4");
    ASSERT_EQ(streams.size(), 2u);
    // The cut starts at 6 s of the file, so the lap's 9 s and 12 s are 3 s and 6 s in the cut.
    const double lapStart = 3.0, lapEnd = 6.0;  // on the cut's clock
    for (const ProbedStream& stream : streams) {
        SCOPED_TRACE(stream.type);
        EXPECT_LE(stream.start, lapStart);
        EXPECT_GE(stream.start + stream.duration, lapEnd);
    }
    EXPECT_EQ(streams[0].type, "video");
    EXPECT_EQ(streams[1].codec, "aac");
    // The sound starts within 0.1 s of the picture, so it lines up with the picture.
    EXPECT_NEAR(streams[1].start, streams[0].start, 0.1);
}

// The source's sound is PCM, which MP4 cannot hold as it is; the cut is expected to hold AAC
// sound.
TEST_F(VideoExportSheet, RealFFmpegEncodesSoundTheContainerCannotTakeAsItIs) {
    if (!FFmpegClips::available()) GTEST_SKIP() << "ffmpeg is not installed";
    // PCM sound in an .mp4 file: ffmpeg reads it, but writes it into MP4 only encoded.
    const auto mov = dir / "videos/pcm.mov";
    ASSERT_TRUE(testing_support::runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-f", "lavfi", "-i",
         "sine=duration=10", "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
        mov));
    // The .mov file is renamed to the fixture's .mp4 clip name, so the sheet exports into an .mp4.
    std::filesystem::rename(mov, clip);
    defaults.setString(MVFFmpeg::kPathDefaultsKey, "");
    sheet.setLap(videoLap(4, 5000, 6000, {clip}));
    ASSERT_TRUE(runExport()) << sheet.statusTextField()->text().toStdString();
    const auto streams = probeStreams(dir / "out/Lap 4.mp4");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].codec, "aac");
}

TEST_F(VideoExportSheet, RealFFmpegCutsTheLapWithItsLeadInAndRunOut) {
    if (!FFmpegClips::available()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(FFmpegClips::make(clip, 10, 10, 10));  // a key frame every second
    defaults.setString(MVFFmpeg::kPathDefaultsKey, "");
    // The lap runs from 5.5 s to 5.2 s of the file, and the cut covers 2 s to 8 s.
    sheet.setLap(videoLap(7, 5500, 5200, {clip}));  // 2 s to 8 s
    ASSERT_TRUE(sheet.buttonProcess()->isEnabled())
        << sheet.statusTextField()->text().toStdString();
    ASSERT_TRUE(runExport()) << sheet.statusTextField()->text().toStdString();
    const auto duration = FFmpegClips::duration(dir / "out/Lap 7.mp4");
    ASSERT_TRUE(duration);
    // Cutting without re-encoding starts on a key frame, so the length may be off by up to one
    // key-frame interval of 1 s.
    EXPECT_NEAR(*duration, 6.0, 1.0);  // within one key-frame interval
}

// A camera that stopped before the lap's end, two seconds after the lap's last video time in
// the file: the cut holds the video the lap has, with its lead-in and what the file has after.
TEST_F(VideoExportSheet, RealFFmpegCutsTheVideoOfALapWhoseCameraStoppedEarly) {
    // The lap starts at 4 s and has no video end; the early end sits at 8 s, and the cut is
    // expected to run from 1 s to the file's end.
    if (!FFmpegClips::available()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(FFmpegClips::make(clip, 10, 10, 10));  // a key frame every second
    defaults.setString(MVFFmpeg::kPathDefaultsKey, "");
    // -1 is the end with no video time; the lap's duration and early video end are set apart
    // below.
    auto lap = videoLap(7, 4000, -1, {clip});  // from 4 s; the last samples without video time
    lap->setDuration(12);
    lap->setVideoEndsEarly(MVLap::VideoEnd{8000, 4.0});
    sheet.setLap(lap);
    ASSERT_TRUE(runExport()) << sheet.statusTextField()->text().toStdString();
    const auto duration = FFmpegClips::duration(dir / "out/Lap 7.mp4");
    ASSERT_TRUE(duration);
    // The cut runs from 1 s to the end of the 10 s file: 9 s, within one key-frame interval.
    EXPECT_NEAR(*duration, 9.0, 1.0);  // 1 s to the file's end at 10 s
}

// The number the first and the last picture of a video show (numbered frames), read from the
// pictures ffmpeg decodes as a player would (the edit list applied).
std::pair<int, int> firstAndLastFrameNumbers(const std::filesystem::path& video,
                                             const std::filesystem::path& folder) {
    // Both pictures are written into `folder` and read back as images.
    const auto first = folder / "first.png";
    const auto last = folder / "last.png";
    // "-frames:v 1" keeps only the first decoded picture. "-update 1" rewrites one image for each
    // picture, leaving the last. If either run fails, the result is (-1, -1).
    if (!testing_support::runFfmpeg({"-i", video.string(), "-frames:v", "1"}, first) ||
        !testing_support::runFfmpeg({"-i", video.string(), "-update", "1"}, last)) {
        return {-1, -1};
    }
    return {testing_support::readFrameNumber(QImage(QString::fromStdString(first.string()))),
            testing_support::readFrameNumber(QImage(QString::fromStdString(last.string())))};
}

// A camera that splits its recording into chapter files of ten seconds: numbered frames at 25 fps,
// a key frame every second, AAC sound, each file starting at its own time 0.
bool makeChapterFiles(const std::filesystem::path& folder) {
    // Draws each frame's number N as vertical bands: the band at column X is white when bit
    // floor(X·kNumberBits/W) of N is set. Chroma stays neutral grey, so `readFrameNumber` can read
    // the number back from luminance.
    const std::string blocks = "geq=lum='255*bitand(floor(N/pow(2,floor(X*" +
                               std::to_string(testing_support::kNumberBits) +
                               "/W))),1)':cb=128:cr=128";
    // One 20 s encode is split by the segment muxer into two 10 s files, numbered from 1
    // (GP010042.MP4, GP020042.MP4). Each restarts its timestamps at 0, and "-g 25" gives a key
    // frame every second at 25 fps. Success needs the second file to exist.
    return testing_support::runFfmpeg({"-f",
                                       "lavfi",
                                       "-i",
                                       "color=black:size=160x120:rate=25:duration=20",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:duration=20",
                                       "-vf",
                                       blocks,
                                       "-c:v",
                                       "libx264",
                                       "-bf",
                                       "2",
                                       "-g",
                                       "25",
                                       "-keyint_min",
                                       "25",
                                       "-sc_threshold",
                                       "0",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-c:a",
                                       "aac",
                                       "-f",
                                       "segment",
                                       "-segment_time",
                                       "10",
                                       "-reset_timestamps",
                                       "1",
                                       "-segment_start_number",
                                       "1"},
                                      folder / "GP%02d0042.MP4") &&
           std::filesystem::is_regular_file(folder / "GP020042.MP4");
}

TEST_F(VideoExportSheet, RealFFmpegJoinsALapThatRunsIntoTheCamerasNextFile) {
    if (!FFmpegClips::available()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(makeChapterFiles(dir / "videos"));
    defaults.setString(MVFFmpeg::kPathDefaultsKey, "");
    // The lap runs from 7 s of the first file to 4 s of the second: the cut from 4 s of the
    // first (frame 100) to 7 s of the second (17 s of the recording, frame 425).
    sheet.setLap(
        videoLap(12, 7000, 4000, {dir / "videos/GP010042.MP4", dir / "videos/GP020042.MP4"}));
    // Before anything runs, the status names the join across two files.
    EXPECT_TRUE(sheet.statusTextField()->text().contains("two video files"))
        << sheet.statusTextField()->text().toStdString();
    ASSERT_TRUE(runExport()) << sheet.statusTextField()->text().toStdString();
    const auto cut = dir / "out/Lap 12.MP4";
    // Without re-encoding the ends fall on whole packets: the lap with at least its three seconds
    // either side, and less than a third of a second more.
    const auto [first, last] = firstAndLastFrameNumbers(cut, dir.path());
    // At 25 fps, frame 100 is 4 s. Starting at most 8 frames (0.32 s) earlier allows for cutting
    // on whole packets, and the last frame bound of 424 to 432 does the same at 17 s.
    EXPECT_LE(first, 100);
    EXPECT_GE(first, 92);
    EXPECT_GE(last, 424);
    EXPECT_LE(last, 432);
    const auto streams = probeStreams(cut);
    ASSERT_EQ(streams.size(), 2u);
    for (const ProbedStream& stream : streams) {
        SCOPED_TRACE(stream.type);
        // Both streams start at 0 and last between 12.9 and 13.34 s: the 13 s cut, with at most a
        // third of a second more.
        EXPECT_NEAR(stream.start, 0.0, 0.05);
        EXPECT_GE(stream.duration, 12.9);
        EXPECT_LE(stream.duration, 13.34);
    }
}

// A chapter whose data track runs 0.87 s past its video (cameras write telemetry and timecode
// beside the picture): the next chapter's picture follows the first's last without a gap.
TEST_F(VideoExportSheet, RealFFmpegJoinsAChapterWhoseDataTrackRunsOnWithoutAGap) {
    if (!FFmpegClips::available()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(makeChapterFiles(dir / "videos"));
    // The first chapter again, with a data track of 10.87 s beside its 10 s of video.
    const auto data = dir / "telemetry.srt";
    // A one-cue subtitle file spanning 10.87 s stands in for the data track.
    std::ofstream(data) << "1\n00:00:00,000 --> 00:00:10,870\n.\n";
    const auto first = dir / "videos/GP010042.MP4";
    const auto withData = dir / "videos/GP010042-data.MP4";
    // Remuxes the first chapter with the subtitle copied in as an MP4 text track, then moves it
    // over the chapter so the lap uses it.
    ASSERT_TRUE(testing_support::runFfmpeg({"-i", first.string(), "-i", data.string(), "-map", "0",
                                            "-map", "1", "-c", "copy", "-c:s", "mov_text"},
                                           withData));
    std::filesystem::rename(withData, first);
    const auto probed = probeStreams(first);
    ASSERT_EQ(probed.size(), 3u);
    // The third stream is the text track; its 10.87 s length confirms the data runs 0.87 s past
    // the 10 s of video.
    ASSERT_NEAR(probed[2].duration, 10.87, 0.01);
    defaults.setString(MVFFmpeg::kPathDefaultsKey, "");
    sheet.setLap(videoLap(12, 7000, 4000, {first, dir / "videos/GP020042.MP4"}));
    ASSERT_TRUE(runExport()) << sheet.statusTextField()->text().toStdString();
    const auto cut = dir / "out/Lap 12.MP4";
    const auto [firstFrame, lastFrame] = firstAndLastFrameNumbers(cut, dir.path());
    EXPECT_GE(lastFrame, 424);
    const auto streams = probeStreams(cut);
    ASSERT_GE(streams.size(), 1u);
    EXPECT_EQ(streams[0].type, "video");
    // 4 s to 10 s of the first chapter and 0 s to 7 s of the second, not 0.87 s more.
    EXPECT_GE(streams[0].duration, 12.9);
    // A video stream of at most 13.34 s shows the second chapter was joined after the first's 10 s
    // of video, not after the text track's end.
    EXPECT_LE(streams[0].duration, 13.34);
}

// Two sheets cutting the same lap into one folder at once (the first hidden while it cuts, the
// second opened from the pane): each cut is written apart, and both are kept.
TEST_F(VideoExportSheet, TwoCutsOfOneLapIntoOneFolderAtOnceAreBothKept) {
    // Each stand-in writes its cut, says so, and ends once both have written.
    useFFmpeg("#!/bin/sh\nfor last; do :; done\necho \"cut $$\" > \"$last\"\ntouch \"" +
              (dir / "ready-").string() + "$$\"\nwhile [ $(ls \"" + dir.path().string() +
              "\" | grep -c '^ready-') -lt 2 ]; do sleep 0.01; done\n");
    // A second sheet on the same defaults, folder and lap, so both pick "Lap 7.mp4" at the start.
    MVExportVideoWindowController other(nullptr, defaults);
    other.directoryTextField()->setUrl(dir / "out");
    // Both sheets see "Lap 7.mp4" as free when the lap is set, so neither asks about an existing
    // file.
    for (MVExportVideoWindowController* each : {&sheet, &other}) {
        each->setLap(videoLap(7, 10000, 70000, {clip}));
    }
    QSignalSpy firstDone(&sheet, &MVExportVideoWindowController::exportFinished);
    QSignalSpy secondDone(&other, &MVExportVideoWindowController::exportFinished);
    // Each script writes its process id into its cut and a `ready-` file into the test folder,
    // then waits until two such files exist, so both children are running at once and the cuts
    // differ.
    sheet.buttonProcess()->click();
    other.buttonProcess()->click();
    // The wait ends once both sheets have reported, each through its own spy.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !firstDone.isEmpty() && !secondDone.isEmpty(); }, 30000));
    EXPECT_TRUE(firstDone.first().first().toBool())
        << sheet.statusTextField()->text().toStdString();
    EXPECT_TRUE(secondDone.first().first().toBool())
        << other.statusTextField()->text().toStdString();
    const std::string a = testing_support::readAll(dir / "out/Lap 7.mp4");
    const std::string b = testing_support::readAll(dir / "out/Lap 7 (2).mp4");
    EXPECT_TRUE(a.starts_with("cut ")) << a;
    EXPECT_TRUE(b.starts_with("cut ")) << b;
    EXPECT_NE(a, b);
    // Exactly two files remain in the output folder: both cuts, under "Lap 7.mp4" and "Lap 7
    // (2).mp4", with neither overwritten and no temporary file left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"),
                            std::filesystem::directory_iterator()),
              2);
}

}  // namespace

namespace {

TEST_F(VideoExportSheet, ACutThatNeverEndsIsStoppedAtTheTimeLimit) {
    // `exec` turns the shell into the 30 s sleep itself, so stopping the child ends the sleep; the
    // test never waits on a left-over grandchild.
    useFFmpeg("#!/bin/sh\nexec sleep 30\n");
    // The time limit has to stop the child well before `runExport`'s 30 s wait runs out. No "Lap
    // 8.mp4" afterwards shows a stopped cut is never placed.
    sheet.setTimeLimit(200);
    sheet.setLap(videoLap(8, 10000, 70000, {clip}));
    EXPECT_FALSE(runExport());
    EXPECT_TRUE(sheet.statusTextField()->text().contains("was stopped"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/Lap 8.mp4"));
}

}  // namespace
