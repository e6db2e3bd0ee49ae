// The real video engine on files as cameras and phones write them, made with the ffmpeg command
// line: a file cut short that kept its index, portrait video (a display matrix), a video that
// starts after the file's time 0 and reordered frames without an edit list, and the handover
// from the paused picture to the playing one.
#include "tests/support/MainQueuePump.h"
#include "tests/support/RealVideoEngineTest.h"
#include "tests/support/RealVideoFolder.h"
#include "tests/support/TempDir.h"
#include "tests/views/EnginePlayer.h"
#include "tests/views/NumberedFrames.h"

#include "views/MVVlcPlayer.h"
#include "views/MVVlcPlayerShared.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"

#include <QTransform>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using testing_support::ClipOptions;
using testing_support::EnginePlayer;
using testing_support::kEngineHangLimit;
using testing_support::MainQueuePump;
using testing_support::readFrameNumber;

class VideoRealFiles : public testing_support::RealVideoEngineTest {
  protected:
    std::filesystem::path clip(const std::string& name, const ClipOptions& options) {
        const std::filesystem::path file = dir / name;
        EXPECT_TRUE(testing_support::makeNumberedClip(file, options)) << name;
        return file;
    }
    // The number of the last picture ffmpeg itself decodes from the file.
    int lastDecodableFrame(const std::filesystem::path& file) {
        const std::filesystem::path png = dir / "last.png";
        if (!testing_support::runFfmpeg({"-i", file.string(), "-update", "1"}, png)) return -1;
        return readFrameNumber(QImage(QString::fromStdString(png.string())));
    }
    // An interrupted copy: the first 60 % of a 20 s numbered clip whose index is at its start,
    // 25 frames a second, and the number of its last readable frame.
    void cutClip(std::filesystem::path& file, int& last);

    testing_support::TempDir dir;
};

ClipOptions numbered(int width, int height, int fps, double seconds) {
    ClipOptions o;
    o.width = width;
    o.height = height;
    o.framesPerSecond = fps;
    o.keyFrameInterval = fps;
    o.seconds = seconds;
    o.codec = "libx264";
    o.bFrames = 3;
    return o;
}

void VideoRealFiles::cutClip(std::filesystem::path& file, int& last) {
    ClipOptions o = numbered(320, 180, 25, 20);
    o.indexFirst = true;
    file = clip("cut.mp4", o);
    ASSERT_TRUE(testing_support::cutShort(file, 0.6));
    last = lastDecodableFrame(file);
    ASSERT_GT(last, 200);
    ASSERT_LT(last, 400);
}

// An interrupted copy: the first 60 % of a file whose index is at its start. Every seek into the
// readable part shows its frame, before and after seeks past the cut, which show the last readable
// frame; play and pause keep their meaning on both sides of the cut.
TEST_F(VideoRealFiles, AFileCutShortShowsEveryReadableFrameAndItsLastPastTheCut) {
    std::filesystem::path file;
    int last = 0;
    ASSERT_NO_FATAL_FAILURE(cutClip(file, last));
    EnginePlayer p(file);
    ASSERT_TRUE(p.opened());
    const std::int64_t readableMs = last * 40;
    for (std::int64_t ms : {2000l, 15000l, readableMs - 1500, 19000l, 4000l, 17000l, 6520l}) {
        const int wanted = ms <= readableMs ? int(ms / 40) : last;
        EXPECT_EQ(readFrameNumber(p.stillAt(ms)), wanted) << ms;
    }

    p.stillAt(5000);
    ASSERT_TRUE(p.playUntil([](const QImage& f) { return readFrameNumber(f) >= 140; }));
    const int showing = readFrameNumber(p.player.frame());
    const int rest = readFrameNumber(p.pauseOnShownTime());
    EXPECT_FALSE(p.player.isPlaying());
    EXPECT_GE(rest, showing - 1);
    EXPECT_LE(rest, showing + 1);

    // Past the cut, play runs on from the last readable frame to the end; the next seek into the
    // readable part shows its frame.
    EXPECT_EQ(readFrameNumber(p.stillAt(16000)), last);
    p.player.play();
    ASSERT_TRUE(MainQueuePump::until([&] { return !p.player.isPlaying(); }, kEngineHangLimit));
    EXPECT_GE(readFrameNumber(p.player.frame()), last - 1);
    EXPECT_EQ(readFrameNumber(p.stillAt(3000)), 75);
    ASSERT_TRUE(p.playUntil([](const QImage& f) { return readFrameNumber(f) >= 80; }));
    EXPECT_LT(readFrameNumber(p.pauseOnShownTime()), 125);
}

// The same interrupted copy, seeked past the cut, then Play, Pause, Play, as a user does: past the
// cut Play holds the last readable picture while the time runs on from the cursor; Pause rests
// there; Play from the readable part plays from there, on into the cut, where the last readable
// picture stays while the time runs on; Pause then rests on it.
TEST_F(VideoRealFiles, PlayAndPauseKeepTheirMeaningOnAFileCutShort) {
    std::filesystem::path file;
    int last = 0;
    ASSERT_NO_FATAL_FAILURE(cutClip(file, last));
    const std::int64_t readableMs = last * 40;
    EnginePlayer p(file);
    ASSERT_TRUE(p.opened());
    std::vector<int> shown;
    p.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
    auto timeReaches = [&](std::int64_t ms) {
        return MainQueuePump::until([&] { return p.player.time() >= ms; }, kEngineHangLimit);
    };

    ASSERT_EQ(readFrameNumber(p.stillAt(16000)), last);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t from = p.player.time();
        ASSERT_GE(from, 16000);
        shown.clear();
        p.player.play();
        ASSERT_TRUE(timeReaches(from + 600));
        EXPECT_TRUE(p.player.isPlaying());
        EXPECT_EQ(readFrameNumber(p.player.frame()), last);
        const std::int64_t cursor = p.player.time();
        EXPECT_EQ(readFrameNumber(p.pauseOnShownTime()), last);
        EXPECT_GE(p.player.time(), cursor);
        for (int n : shown) EXPECT_EQ(n, last) << testing::PrintToString(shown);
    }

    // From the readable part, twice: it plays from the cursor; Pause rests within a frame of it.
    for (std::int64_t ms : {6000l, 3000l}) {
        SCOPED_TRACE(ms);
        const int still = readFrameNumber(p.stillAt(ms));
        ASSERT_EQ(still, ms / 40);
        shown.clear();
        ASSERT_TRUE(p.playUntil([&](const QImage& f) { return readFrameNumber(f) >= still + 10; }));
        for (int n : shown) EXPECT_GE(n, still - 3) << testing::PrintToString(shown);
        const int showing = readFrameNumber(p.player.frame());
        EXPECT_LE(showing, still + 40);
        const int rest = readFrameNumber(p.pauseOnShownTime());
        EXPECT_GE(rest, showing - 1);
        EXPECT_LE(rest, showing + 1);
    }

    // On into the cut: the pictures run to the last readable one, and it stays while the time
    // runs on.
    const int before = readFrameNumber(p.stillAt(readableMs - 800));
    shown.clear();
    p.player.play();
    ASSERT_TRUE(timeReaches(readableMs + 1200));
    EXPECT_TRUE(p.player.isPlaying());
    EXPECT_GE(readFrameNumber(p.player.frame()), last - 3);
    EXPECT_EQ(readFrameNumber(p.pauseOnShownTime()), last);
    for (int n : shown) EXPECT_GE(n, before - 3) << testing::PrintToString(shown);
}

// The number of a picture shown turned clockwise by `rotation`.
int readTurnedFrameNumber(const QImage& picture, int rotation) {
    return readFrameNumber(picture.transformed(QTransform().rotate(-rotation)));
}

// Portrait video as phones write it (a landscape frame with a display matrix): paused and playing,
// the picture stands upright and whole.
TEST_F(VideoRealFiles, PortraitVideoStandsUprightAndWholePausedAndPlaying) {
    for (int rotation : {90, 270}) {
        SCOPED_TRACE(rotation);
        ClipOptions o = numbered(320, 180, 25, 6);
        o.rotation = rotation;
        EnginePlayer p(clip("portrait-" + std::to_string(rotation) + ".mp4", o));
        ASSERT_TRUE(p.opened());
        const QImage still = p.stillAt(2000);
        EXPECT_EQ(still.size(), QSize(180, 320));
        EXPECT_EQ(readTurnedFrameNumber(still, rotation), 50);
        ASSERT_TRUE(p.playUntil([&](const QImage& f) {
            const int n = readTurnedFrameNumber(f, rotation);
            return n >= 55 && n < 150;
        }));
        EXPECT_EQ(p.player.frame().size(), QSize(180, 320));
        p.player.pause();
    }
}

// A start time of the file, in ms, as ffprobe reads it: its video stream's or its own.
double probedStartMs(const std::filesystem::path& file, bool video) {
    platform::ProcessOptions options;
    options.timeout = std::chrono::seconds(30);
    std::vector<std::string> arguments{"ffprobe", "-v", "error"};
    if (video) arguments.insert(arguments.end(), {"-select_streams", "v:0"});
    arguments.insert(arguments.end(),
                     {"-show_entries", video ? "stream=start_time" : "format=start_time", "-of",
                      "default=noprint_wrappers=1:nokey=1", file.string()});
    const auto result = platform::runProcess(arguments, options);
    double seconds = -1;
    const std::string& out = result.standardOutput;
    std::from_chars(out.data(), out.data() + out.size(), seconds);
    return seconds * 1000.0;
}

double videoStreamStartMs(const std::filesystem::path& file) {
    return probedStartMs(file, true);
}

double fileStartMs(const std::filesystem::path& file) {
    return probedStartMs(file, false);
}

// Two files whose video does not start at the file's time 0: video 2 s into the file with sound
// from its start, and reordered frames without an edit list. Paused and playing pictures keep to
// the file's clock: a paused seek shows the frame of that time, the playing cursor stays within
// two frames of the picture, and Pause moves the picture at most one frame.
TEST_F(VideoRealFiles, PausedAndPlayingPicturesKeepToTheFilesClock) {
    ClipOptions late = numbered(320, 180, 25, 12);
    late.videoStartSeconds = 2;
    ClipOptions noEditList = numbered(320, 180, 30, 12);
    noEditList.editList = false;
    for (const auto& [name, options] :
         {std::pair{"late-start.mp4", late}, std::pair{"no-edit-list.mp4", noEditList}}) {
        SCOPED_TRACE(name);
        const auto file = clip(name, options);
        const double first = videoStreamStartMs(file);
        ASSERT_GT(first, 30.0);
        const double fps = options.framesPerSecond;
        auto frameAt = [&](double ms) { return int(std::floor((ms - first) * fps / 1000 + 1e-6)); };
        EnginePlayer p(file);
        ASSERT_TRUE(p.opened());
        for (double ms : {first + 1010, first + 4321, 9010.0, first + 515}) {
            EXPECT_EQ(readFrameNumber(p.stillAt(std::int64_t(ms))), frameAt(ms)) << ms;
        }

        // The cursor against the picture at each picture the main thread is told of (with the
        // computer busy beside the test, a few of them are told late, while the clock runs on).
        const int from = readFrameNumber(p.stillAt(5000));
        std::vector<int> apart;
        p.onPicture = [&](const QImage& picture) {
            if (!p.player.isPlaying()) return;
            apart.push_back(std::abs(readFrameNumber(picture) - frameAt(double(p.player.time()))));
        };
        ASSERT_TRUE(p.playUntil([&](const QImage&) { return apart.size() >= 30; }));
        p.onPicture = nullptr;
        EXPECT_GE(readFrameNumber(p.player.frame()), from);
        std::sort(apart.begin(), apart.end());
        const int mostly = apart[apart.size() * 9 / 10];
        std::printf(
            "%s: playing cursor within %d frame(s) of the picture at 90 %% of %zu "
            "pictures, at most %d\n",
            name, mostly, apart.size(), apart.back());
        // Half the pictures are within a frame of the cursor; on a computer busy beside the test
        // (a sanitizer build among others) a tenth may fall three behind.
        EXPECT_LE(apart[apart.size() / 2], 1);
        EXPECT_LE(mostly, 3);
        const int showing = readFrameNumber(p.player.frame());
        const int rest = readFrameNumber(p.pauseOnShownTime());
        EXPECT_GE(rest, showing - 1);
        EXPECT_LE(rest, showing + 1);
    }
}

// Play at once after the first paused seek of a film just opened, while the engine still holds
// pictures from its opening (it played to its first picture and was paused as it came): nothing of
// before the still shows, and the playing cursor keeps to the pictures from the first on. Several
// films in turn, as the engine's leftovers come out only now and then.
TEST_F(VideoRealFiles, PlayStraightAfterOpeningShowsNothingFromBeforeTheStill) {
    ClipOptions o = numbered(320, 180, 30, 8);
    o.editList = false;
    const auto file = clip("opened.mp4", o);
    const double first = videoStreamStartMs(file);
    auto frameAt = [&](double ms) { return int(std::floor((ms - first) * 30 / 1000 + 1e-6)); };
    for (int film = 0; film < 8; ++film) {
        SCOPED_TRACE(film);
        EnginePlayer p(file);
        ASSERT_TRUE(p.opened());
        const int still = readFrameNumber(p.stillAt(5000));
        std::vector<std::pair<int, int>> shown;  // picture, cursor's frame
        p.onPicture = [&](const QImage& picture) {
            if (!p.player.isPlaying()) return;
            shown.emplace_back(readFrameNumber(picture), frameAt(double(p.player.time())));
        };
        ASSERT_TRUE(p.playUntil([&](const QImage&) { return shown.size() >= 10; }));
        p.onPicture = nullptr;
        p.player.pause();
        for (const auto& [picture, cursor] : shown) {
            EXPECT_GE(picture, still - 3) << testing::PrintToString(shown);
            EXPECT_LE(std::abs(picture - cursor), 3) << testing::PrintToString(shown);
        }
    }
}

// The first Play after a film opened at the cursor, on reordered frames: an engine paused before
// its first picture shows nothing while paused, and the picture moves all the same on the engine's
// own word, with the clock stopped (neither the still's follow delay nor the resume's limit ever
// passes), and nothing of before the still shows. Play at once after the still, and after a second
// still.
TEST_F(VideoRealFiles, FirstPlayAfterOpeningMovesOnTheEnginesOwnWord) {
    const auto file = clip("reordered.mp4", numbered(320, 180, 30, 8));
    platform::FakeClock clock;
    clock.install();
    for (const bool secondStill : {false, true}) {
        SCOPED_TRACE(secondStill);
        EnginePlayer p(file);
        ASSERT_TRUE(p.openedAtTheCursor());
        int still = readFrameNumber(p.stillAt(2000));
        ASSERT_EQ(still, 60);
        if (secondStill) still = readFrameNumber(p.stillAt(4000));
        std::vector<int> shown;
        p.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
        ASSERT_TRUE(p.playUntil([&](const QImage& f) { return readFrameNumber(f) > still; }))
            << testing::PrintToString(shown);
        p.onPicture = nullptr;
        p.player.pause();
        for (int n : shown) EXPECT_GE(n, still - 3) << testing::PrintToString(shown);
    }
    clock.uninstall();
}

// An H.264 transport stream as camcorders write it (the engine's parse tells no picture size for
// it): opened as a film opens a file, and at the cursor, the paused film shows the cursor's frame
// at the video's size, and Play moves the picture on from it.
TEST_F(VideoRealFiles, ATransportStreamShowsTheCursorsFrameAndPlays) {
    ClipOptions o = numbered(320, 180, 25, 4);
    o.keyFrameInterval = 25;
    const auto file = clip("camera.mts", o);
    for (const bool atTheCursor : {false, true}) {
        SCOPED_TRACE(atTheCursor);
        EnginePlayer p(file);
        ASSERT_TRUE(atTheCursor ? p.openedAtTheCursor() : p.opened());
        EXPECT_EQ(p.player.videoSize(), QSize(320, 180));
        for (const auto& [ms, frame] :
             {std::pair{2000, 50}, std::pair{1210, 30}, std::pair{80, 2}}) {
            const QImage still = p.stillAt(ms);
            EXPECT_EQ(still.size(), QSize(320, 180)) << ms;
            EXPECT_EQ(readFrameNumber(still), frame) << ms;
        }
        const int still = readFrameNumber(p.stillAt(2000));
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(p.playUntil([&](const QImage& f) { return readFrameNumber(f) > still; }));
        std::printf("camera.mts%s: the picture moved %.0f ms after the first Play\n",
                    atTheCursor ? " (opened at the cursor)" : "", testing_support::msSince(asked));
        EXPECT_EQ(p.player.frame().size(), QSize(320, 180));
        p.player.pause();
    }
}

// Every Play moves the picture on a camcorder's AVCHD transport stream, on from the still and with
// the cursor: a clip of 0.42 s (one group of pictures from a single key frame: from anywhere past
// it the engine has nothing to decode) and a longer one, opened as a film opens a file and at the
// cursor, from stills in turn.
TEST_F(VideoRealFiles, EveryPlayMovesThePictureOfACamcordersTransportStream) {
    const auto shortClip = dir / "short.mts";
    ASSERT_TRUE(testing_support::makeCamcorderNumberedClip(shortClip, 0.42));
    const auto longClip = dir / "long.mts";
    ASSERT_TRUE(testing_support::makeCamcorderNumberedClip(longClip, 3));
    for (const auto& [file, stills] :
         {std::pair{shortClip, std::vector<std::int64_t>{160, 40}},
          std::pair{longClip, std::vector<std::int64_t>{1000, 2200}}}) {
        for (const bool atTheCursor : {false, true}) {
            SCOPED_TRACE(file.filename().string() + (atTheCursor ? " at the cursor" : ""));
            // The file's clock counts from its first timestamp (the sound's, before the video).
            const double first = videoStreamStartMs(file) - fileStartMs(file);
            auto frameAt = [&](std::int64_t ms) {
                return int(std::floor((double(ms) - first) * 25 / 1000 + 1e-6));
            };
            EnginePlayer p(file);
            ASSERT_TRUE(atTheCursor ? p.openedAtTheCursor() : p.opened());
            for (const std::int64_t ms : stills) {
                const int still = readFrameNumber(p.stillAt(ms));
                ASSERT_GE(still, 0) << ms;
                std::vector<std::pair<int, int>> shown;  // picture, cursor's frame
                p.onPicture = [&](const QImage& picture) {
                    if (!p.player.isPlaying()) return;
                    shown.emplace_back(readFrameNumber(picture), frameAt(p.player.time()));
                };
                EXPECT_TRUE(p.playUntil([&](const QImage& f) {
                    return readFrameNumber(f) > still;
                })) << ms;
                p.onPicture = nullptr;
                p.player.pause();
                // Never before the still nor ahead of the cursor (where the engine's own seek
                // would land); behind it only while a busy computer decodes the next picture
                // (three frames were seen under the address sanitizer at a load of 10).
                for (const auto& [picture, cursor] : shown) {
                    EXPECT_GE(picture, still) << ms << testing::PrintToString(shown);
                    EXPECT_LE(picture - cursor, 2) << ms << testing::PrintToString(shown);
                    EXPECT_LE(cursor - picture, 12) << ms << testing::PrintToString(shown);
                }
            }
        }
    }
}

// A camcorder's transport stream of 0.42 s played at 8X from a still near its start, opened at
// the cursor: the time reaches the end sooner than the still decoder gives the next frame (as on
// a busy computer at any speed). The picture ends on the clip's last frame, and nothing older
// than the still shows.
TEST_F(VideoRealFiles, AShortTransportStreamPlayedToItsEndShowsItsLastFrame) {
    const auto file = dir / "short.mts";
    ASSERT_TRUE(testing_support::makeCamcorderNumberedClip(file, 0.42));
    const int last = lastDecodableFrame(file);
    ASSERT_GT(last, 5);
    EnginePlayer p(file);
    ASSERT_TRUE(p.openedAtTheCursor());
    p.player.setRate(8);
    const int still = readFrameNumber(p.stillAt(40));
    ASSERT_GE(still, 0);
    ASSERT_LT(still, last);
    std::vector<int> shown;
    p.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
    p.player.play();
    EXPECT_TRUE(MainQueuePump::until([&] { return !p.player.isPlaying() && !p.player.isSeeking(); },
                                     kEngineHangLimit));
    p.onPicture = nullptr;
    EXPECT_EQ(readFrameNumber(p.player.frame()), last) << testing::PrintToString(shown);
    for (int n : shown) EXPECT_GE(n, still) << testing::PrintToString(shown);
}

// Play from a paused picture: the engine's pictures take over at once, from the still's frame on
// (never a second later, nor where the engine's own seek would land), and Pause shows nothing newer
// than the frame it rests on; on a plain 640x360 clip, on a detailed, grainy 1080p one, and on one
// whose video starts 2 s into the file, after its sound.
TEST_F(VideoRealFiles, PlayMovesOnFromTheStillAndPauseShowsNothingNewer) {
    const auto plain = clip("plain-360.mp4", numbered(640, 360, 25, 10));
    const auto detailed = dir / "detailed-1080.mp4";
    ASSERT_TRUE(testing_support::makeCameraLikeNumberedClip(detailed, 25, 6, 25));
    ClipOptions lateStart = numbered(320, 180, 25, 10);
    lateStart.videoStartSeconds = 2;
    const auto late = clip("late-start.mp4", lateStart);
    for (const auto& [file, videoStartMs] :
         {std::pair{plain, 0}, std::pair{detailed, 0}, std::pair{late, 2000}}) {
        SCOPED_TRACE(file.filename().string());
        EnginePlayer p(file);
        ASSERT_TRUE(p.opened());
        // Play at once, and once the still has stayed a moment (the engine sent after it).
        for (const bool rested : {false, true}) {
            const std::int64_t ms = (rested ? 4000 : 2000) + videoStartMs;
            const int still = readFrameNumber(p.stillAt(ms));
            ASSERT_EQ(still, (ms - videoStartMs) / 40);
            if (rested) {
                ASSERT_TRUE(MainQueuePump::until([&] { return p.player.engineFollowsStill(); },
                                                 kEngineHangLimit));
            }
            std::vector<int> shown;
            p.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
            const auto asked = std::chrono::steady_clock::now();
            ASSERT_TRUE(p.playUntil([&](const QImage& f) { return readFrameNumber(f) > still; }));
            const double moved = testing_support::msSince(asked);
            ASSERT_TRUE(p.playUntil([&](const QImage&) { return shown.size() >= 8; }));
            std::printf("%s: the picture moved %.0f ms after Play%s\n", file.filename().c_str(),
                        moved, rested ? ", the still having rested" : "");
            // The first picture after the still is near its frame, never half a second away, and
            // they run on. The hand-over goes by the engine's pace, not by its pictures' times
            // (libvlc gives none): with the computer busy beside the test, the engine may show a
            // frame or two before the still's first, and its clock runs from Play while its first
            // detailed pictures are still being decoded, so it may drop those to keep time (ten
            // frames were seen at a load of 22 on eight processors).
            ASSERT_FALSE(shown.empty());
            EXPECT_GE(shown.front(), still - 3);
            EXPECT_LE(shown.front(), still + 12);
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()))
                << testing::PrintToString(shown);

            // After Pause no newer picture comes than the one it rests on (beside the test the
            // computer is busy: a detailed picture may fall behind the engine's clock, where
            // Pause then rests).
            shown.clear();
            const int rest = readFrameNumber(p.pauseOnShownTime());
            p.onPicture = nullptr;
            for (int n : shown) EXPECT_LE(n, rest) << "shown after Pause";
        }
    }
}

// Play where the film's pictures cannot be decoded in time, as on a computer busy beside the
// program: a detailed, grainy 1080p film at 4X and at 8X. The picture moves on from the still
// (shown late rather than not at all), and nothing older than the still shows but, on a busy
// computer, a frame or two the engine decoded just before it: its late pictures come back to
// back, and the hand-over (by the engine's pace; it gives no picture times) cannot tell those
// from the first after the still (one frame was seen beside 24 busy processes).
TEST_F(VideoRealFiles, PlayMovesOnWhenThePicturesComeLate) {
    const auto detailed = dir / "detailed-1080.mp4";
    ASSERT_TRUE(testing_support::makeCameraLikeNumberedClip(detailed, 25, 4, 25));
    for (const float rate : {4.0f, 8.0f}) {
        SCOPED_TRACE(rate);
        EnginePlayer p(detailed);
        ASSERT_TRUE(p.opened());
        p.player.setRate(rate);
        const int still = readFrameNumber(p.stillAt(1000));
        ASSERT_EQ(still, 25);
        std::vector<int> shown;
        p.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
        EXPECT_TRUE(p.playUntil([&](const QImage& f) { return readFrameNumber(f) > still + 2; }))
            << testing::PrintToString(shown);
        p.onPicture = nullptr;
        p.player.pause();
        for (int n : shown) EXPECT_GE(n, still - 3) << testing::PrintToString(shown);
    }
}

// Play after paused seeks, the paused engine sent behind each still, on clips where less is left
// of the file than the engine reads ahead: 1.3 s as a phone writes it (1280x720 frames shown
// turned a quarter clockwise, 30 a second, no reordered frames, a key frame every second), as an
// editor exports a trimmed clip (three reordered frames between references), as an Apple camera
// writes 720p (one reordered frame, key frames 3 s apart), as the ffmpeg command line makes a
// plain one (its own key frame interval), and the end of 6 s of the Apple camera's. Each short clip
// in a film just opened, and in films that first played to the clip's end (the engine then starts
// again at the still's time): with Play at once after the last still, and once the engine, started
// again behind the still, follows it. Every picture shown from Play on is the still's frame or a
// later one, and the picture moves on from the still's frame.
TEST_F(VideoRealFiles, PlayAfterPausedSeeksMovesOnNearTheFilesEnd) {
    ClipOptions phone = numbered(1280, 720, 30, 1.3);
    phone.bFrames = 0;
    phone.rotation = 90;
    const auto phoneShort = clip("phone-short.mp4", phone);
    const auto editorShort = clip("editor-short.mp4", numbered(1280, 720, 30, 1.3));
    ClipOptions plain = numbered(1280, 720, 30, 1.3);
    plain.keyFrameInterval = 250;  // the command line's own
    const auto plainShort = clip("plain-short.mp4", plain);
    ClipOptions apple = numbered(1280, 720, 30, 1.3);
    apple.bFrames = 1;
    apple.keyFrameInterval = 90;
    const auto appleShort = clip("apple-short.mp4", apple);
    apple.seconds = 6;
    const auto appleLong = clip("apple-long.mp4", apple);
    const struct {
        std::filesystem::path file;
        int rotation;
        std::vector<std::int64_t> stills;
        int filmsPlayedToTheEnd;
    } cases[] = {{editorShort, 0, {969, 702}, 2},
                 {phoneShort, 90, {300, 969, 702}, 2},
                 {plainShort, 0, {969, 702}, 2},
                 {appleShort, 0, {969, 702}, 2},
                 {appleLong, 0, {300, 5700, 5300}, 0}};
    for (const auto& c : cases) {
        const int films = c.filmsPlayedToTheEnd > 0 ? c.filmsPlayedToTheEnd + 1 : 1;
        for (int film = 0; film < films; ++film) {
            const bool toTheEnd = film > 0;
            // The last film played to the end rests on its last still until the engine follows.
            const bool followed = toTheEnd && film == films - 1;
            SCOPED_TRACE(c.file.filename().string() + " " + testing::PrintToString(c.stills) +
                         (toTheEnd ? " played to the end" : "") + (followed ? ", followed" : ""));
            const auto number = [&](const QImage& picture) {
                return readTurnedFrameNumber(picture, c.rotation);
            };
            EnginePlayer p(c.file);
            ASSERT_TRUE(p.opened());
            if (toTheEnd) {
                p.player.play();
                ASSERT_TRUE(
                    MainQueuePump::until([&] { return !p.player.isPlaying(); }, kEngineHangLimit));
            }
            int still = -1;
            for (const std::int64_t ms : c.stills) {
                still = number(p.stillAt(ms));
                ASSERT_EQ(still, ms * 30 / 1000);
                // A film that played to its end has no paused engine to send: the engine is
                // started again behind the still it rests on.
                if (toTheEnd && !(followed && ms == c.stills.back())) continue;
                ASSERT_TRUE(MainQueuePump::until([&] { return p.player.engineFollowsStill(); },
                                                 kEngineHangLimit));
            }
            std::vector<int> shown;
            const auto asked = std::chrono::steady_clock::now();
            double moved = -1;
            p.onPicture = [&](const QImage& picture) {
                shown.push_back(number(picture));
                if (moved < 0) moved = testing_support::msSince(asked);
            };
            ASSERT_TRUE(p.playUntil([&](const QImage& f) { return number(f) > still + 3; }))
                << testing::PrintToString(shown);
            std::printf("%s from %lld ms%s%s: the picture moved %.0f ms after Play\n",
                        c.file.filename().c_str(), static_cast<long long>(c.stills.back()),
                        toTheEnd ? " (played to the end first)" : "",
                        followed ? " (the engine behind the still)" : "", moved);
            p.onPicture = nullptr;
            p.player.pause();
            // It plays on from the still's frame: its first picture is no further on than the
            // film's clock ran since Play (an engine slowed down by a busy computer catches up
            // with its clock), and none is older than the still.
            ASSERT_FALSE(shown.empty());
            EXPECT_LE(shown.front(), still + 6 + int(moved * 30 / 1000))
                << moved << " ms " << testing::PrintToString(shown);
            for (int n : shown) EXPECT_GE(n, still) << testing::PrintToString(shown);
        }
    }
}

// The first Play of a film opened on a thermal camera's clip (1080x1440, B-frames, about 7.4
// frames a second at uneven steps, sound starting after the video), opened both ways and played
// at once after the still: the picture moves on from the still's frame, never from before it.
TEST_F(VideoRealFiles, FirstPlayOfAThermalCamerasClipMovesOnFromTheStill) {
    const auto file = dir / "thermal.mp4";
    ASSERT_TRUE(testing_support::makeThermalNumberedClip(file, 4));
    for (const bool atTheCursor : {false, true}) {
        SCOPED_TRACE(atTheCursor ? "at the cursor" : "opened");
        EnginePlayer p(file);
        ASSERT_TRUE(atTheCursor ? p.openedAtTheCursor() : p.opened());
        const int still = readFrameNumber(p.stillAt(2000));
        ASSERT_GT(still, 5);
        std::vector<int> shown;
        p.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
        ASSERT_TRUE(p.playUntil([&](const QImage& f) { return readFrameNumber(f) > still + 2; }))
            << testing::PrintToString(shown);
        p.onPicture = nullptr;
        p.player.pause();
        ASSERT_FALSE(shown.empty());
        EXPECT_GE(shown.front(), still) << testing::PrintToString(shown);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << testing::PrintToString(shown);
    }
}

// Play asked again while playing on from a still, just as the engine's pictures took over (before
// the main thread has heard of it): the film plays on, and never goes back to the still.
TEST_F(VideoRealFiles, PlayAgainAsTheEnginesPicturesTakeOverPlaysOn) {
    EnginePlayer p(clip("again.mp4", numbered(320, 180, 25, 10)));
    ASSERT_TRUE(p.opened());
    // Played a moment first: the engine's pictures then take over on its own threads alone.
    ASSERT_TRUE(p.playUntil([](const QImage& f) { return readFrameNumber(f) >= 5; }));
    p.player.pause();
    const int still = readFrameNumber(p.stillAt(2000));
    ASSERT_EQ(still, 50);
    // The paused engine follows the still and rests there: Play lets it go at once.
    ASSERT_TRUE(
        MainQueuePump::until([&] { return p.player.engineRestsAtStill(); }, kEngineHangLimit));
    p.player.play();
    // The engine's thread puts its picture in place before the main queue (not run here) is told.
    const auto limit = std::chrono::steady_clock::now() + kEngineHangLimit;
    while (readFrameNumber(p.player.frame()) <= still && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    const int took = readFrameNumber(p.player.frame());
    ASSERT_GT(took, still);
    std::vector<int> shown;
    p.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
    ASSERT_TRUE(p.playUntil([&](const QImage&) { return shown.size() >= 12; }));
    p.onPicture = nullptr;
    p.player.pause();
    EXPECT_GE(shown.front(), took) << testing::PrintToString(shown);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << testing::PrintToString(shown);
}

// While it lives, the engine's thread that shows the pictures stalls this long after its first
// picture once landed at a still's time, as on a busy computer.
struct EngineLag {
    explicit EngineLag(int ms) { MVVlcDelayAfterFirstLandedPicture(std::chrono::milliseconds(ms)); }
    ~EngineLag() { MVVlcDelayAfterFirstLandedPicture(std::chrono::milliseconds(0)); }
};

// Plays from the picture on screen until frame `until` shows, then pauses: the frames shown.
std::vector<int> framesPlayedUntil(EnginePlayer& p, int until) {
    std::vector<int> shown;
    p.onPicture = [&](const QImage& f) { shown.push_back(readFrameNumber(f)); };
    EXPECT_TRUE(p.playUntil([&](const QImage& f) { return readFrameNumber(f) >= until; })) << until;
    p.onPicture = nullptr;
    p.player.pause();
    return shown;
}

// Paused a moment after playing, the engine still holds pictures it decoded ahead of the one it
// paused on. Seeked to a still elsewhere and let go at once, its buffers are full (the still's
// pictures may take over) before its decoder has put out anything of the still's time, and it
// first puts out the pictures of the old place, the first at once, the others at the film's pace
// for as long as its decoder is slow to take the seek (on a busy computer). Here the engine's
// thread that shows them stops a while after the first (a short and a long stop). None of the old
// pictures may be shown: the pictures run on from the still.
TEST_F(VideoRealFiles, PlayFromAStillShowsNothingOfTheOldPlaceWhenTheEngineLags) {
    for (const int stopMs : {60, 300}) {
        SCOPED_TRACE(stopMs);
        EnginePlayer p(clip("lag.mp4", numbered(320, 180, 25, 10)));
        ASSERT_TRUE(p.opened());
        ASSERT_EQ(readFrameNumber(p.stillAt(6000)), 150);
        ASSERT_TRUE(p.playUntil([](const QImage& f) { return readFrameNumber(f) >= 160; }));
        p.pauseOnShownTime();
        const int still = readFrameNumber(p.stillAt(3000));
        ASSERT_EQ(still, 75);

        const EngineLag lag(stopMs);
        const std::vector<int> shown = framesPlayedUntil(p, still + 10);
        for (int n : shown) {
            EXPECT_GE(n, still - 3) << testing::PrintToString(shown);
            EXPECT_LE(n, still + 40) << testing::PrintToString(shown);
        }
    }
}

// A film of frames larger than 1080p, its engine given back on the still: Play starts the engine
// again at the still's time, and it lands with the frames up to the still decoded, some of which
// it shows at once. On a busy computer (the engine's thread stalled after its first picture there)
// they come as slowly as the film plays: none of them shows, the still stays until a frame after
// it takes over, and nothing of before the still comes on screen.
TEST_F(VideoRealFiles, LargeFilmPlayFromAStillShowsNothingBeforeItWhenTheEngineLags) {
    EnginePlayer p(clip("large-lag.mp4", numbered(2048, 1152, 25, 6)));
    ASSERT_TRUE(p.opened());
    for (const int stopMs : {0, 60, 300}) {
        for (const std::int64_t at : {1100, 3900, 4700}) {
            SCOPED_TRACE(std::to_string(stopMs) + " ms stall, still at " + std::to_string(at));
            const int still = readFrameNumber(p.stillAt(at));
            ASSERT_EQ(still, at * 25 / 1000);
            const EngineLag lag(stopMs);
            const std::vector<int> shown = framesPlayedUntil(p, still + 8);
            for (const int n : shown) EXPECT_GT(n, still) << testing::PrintToString(shown);
        }
    }
}

// A film of frames larger than 1080p, its engine given back on the still: Play moves the picture
// at once on the still decoder's frames, while the engine starts further on behind them, and the
// engine's pictures take over once the stills reach its time. Played through the handover (also
// with the engine's thread stalled after its first picture there, as on a busy computer), and
// paused on the stills and played again: the first picture after the still is one the still
// decoder decoded after Play, and the pictures never go back, before the handover or after it.
TEST_F(VideoRealFiles, LargeFilmPlaysOnItsStillsFromAStillUntilTheEngineTakesOver) {
    EnginePlayer p(clip("large-bridge.mp4", numbered(2048, 1152, 25, 10)));
    ASSERT_TRUE(p.opened());
    std::mutex mutex;
    std::vector<int> decoded;  // frames the still decoder decoded, in turn
    MVVlcWatchDecodedStills([&](std::int64_t ms) {
        std::lock_guard guard(mutex);
        decoded.push_back(int(std::lround(double(ms) * 25 / 1000)));
    });
    struct Unwatch {
        ~Unwatch() { MVVlcWatchDecodedStills({}); }
    } unwatch;
    const auto decodedSince = [&](std::size_t from) {
        std::lock_guard guard(mutex);
        return std::vector<int>(decoded.begin() + std::ptrdiff_t(from), decoded.end());
    };
    const auto lastDecodedSince = [&](std::size_t from) {
        const std::vector<int> since = decodedSince(from);
        return since.empty() ? -1 : *std::max_element(since.begin(), since.end());
    };
    struct Case {
        int stallMs;
        std::int64_t at;
        bool pauseOnStills;
    };
    for (const Case c : {Case{0, 1000, false}, Case{300, 1400, false}, Case{0, 3000, true}}) {
        SCOPED_TRACE(testing::Message() << c.stallMs << " ms stall, still at " << c.at
                                        << (c.pauseOnStills ? ", paused on the stills" : ""));
        const int still = readFrameNumber(p.stillAt(c.at));
        ASSERT_EQ(still, c.at * 25 / 1000);
        const EngineLag lag(c.stallMs);
        std::size_t decodedAtPlay = 0;
        {
            std::lock_guard guard(mutex);
            decodedAtPlay = decoded.size();
        }
        std::vector<int> shown;
        p.onPicture = [&](const QImage& f) { shown.push_back(readFrameNumber(f)); };
        ASSERT_TRUE(p.playUntil([&](const QImage& f) { return readFrameNumber(f) > still; }));
        const int first = readFrameNumber(p.player.frame());
        const std::vector<int> decodedAfterPlay = decodedSince(decodedAtPlay);
        EXPECT_NE(std::find(decodedAfterPlay.begin(), decodedAfterPlay.end(), first),
                  decodedAfterPlay.end())
            << first << " of " << testing::PrintToString(decodedAfterPlay);
        int from = still;
        if (c.pauseOnStills) {
            ASSERT_TRUE(MainQueuePump::until(
                [&] { return readFrameNumber(p.player.frame()) >= still + 5; }, kEngineHangLimit));
            p.player.pause();
            from = readFrameNumber(p.player.frame());
            p.player.play();
        }
        // The engine takes over: the still decoder rests, and the pictures run on past its last.
        ASSERT_TRUE(MainQueuePump::until(
            [&] {
                const int n = readFrameNumber(p.player.frame());
                return n > from + 25 && n >= lastDecodedSince(decodedAtPlay) + 12;
            },
            kEngineHangLimit))
            << testing::PrintToString(shown) << " stills " << lastDecodedSince(decodedAtPlay);
        p.onPicture = nullptr;
        p.player.pause();
        for (const int n : shown) EXPECT_GE(n, still) << testing::PrintToString(shown);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << testing::PrintToString(shown);
    }
}

// The first row from the top that is white in the picture's last column (the band of a clip
// made with heightMark), as a fraction of the picture's height.
double bandTop(const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        if (qGray(picture.pixel(picture.width() - 1, y)) > 128) return double(y) / picture.height();
    }
    return -1;
}

// One frame, paused and playing, has one shape: the frame's own (the engine's padding lines are
// no part of it), at 360, 720 and 1080 lines (the last scaled to the player's width).
TEST_F(VideoRealFiles, PausedAndPlayingPicturesOfAFrameHaveOneShape) {
    for (const QSize size : {QSize(640, 360), QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.height());
        ClipOptions o = numbered(size.width(), size.height(), 25, 2);
        o.heightMark = true;
        EnginePlayer p(clip("shape-" + std::to_string(size.height()) + ".mp4", o));
        ASSERT_TRUE(p.opened());
        const QImage still = p.stillAt(400);
        ASSERT_TRUE(p.playUntil([](const QImage& f) { return readFrameNumber(f) >= 14; }));
        const QImage playing = p.player.frame();
        p.player.pause();
        const QSize shown = size.width() > MVVlcPlayer::kMaxFrameWidth ? QSize(1280, 720) : size;
        EXPECT_EQ(still.size(), shown);
        EXPECT_EQ(playing.size(), shown);
        EXPECT_NEAR(bandTop(still), 0.75, 1.5 / shown.height());
        EXPECT_NEAR(bandTop(playing), bandTop(still), 1.5 / shown.height());
    }
}

// Files cameras and phones wrote (when they are at hand beside the project), each played from
// 0.7 s before its end to its end: the picture rests on its last frame, the still of its end (the
// engine ends without showing its last pictures on these: a phone's 4K 60 fps clip rested on its
// sixth frame of 18, the others one or two frames early).
TEST_F(VideoRealFiles, ACameraFilePlayedToItsEndRestsOnItsLastFrame) {
    const std::filesystem::path folder = testing_support::realVideoFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        GTEST_SKIP() << "no camera files at " << folder << " (GRIDLARK_REAL_VIDEO names them)";
    }
    // The mean difference of two pictures' grey, 0 to 255 (255 for pictures of two sizes).
    const auto difference = [](const QImage& a, const QImage& b) {
        if (a.isNull() || a.size() != b.size()) return 255.0;
        double sum = 0;
        int n = 0;
        for (int y = 0; y < a.height(); y += 7) {
            for (int x = 0; x < a.width(); x += 7, ++n) {
                sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            }
        }
        return sum / n;
    };
    for (const char* name :
         {"android-4k60-portrait.mp4", "coremedia-960x540.mp4", "gopro-karma.mp4",
          "mjpeg-320x240-15fps.avi", "samsung-slowmo-240fps.mp4", "flir-one-1080x1440.mp4"}) {
        SCOPED_TRACE(name);
        EnginePlayer p(folder / name);
        ASSERT_TRUE(p.opened());
        const std::int64_t length = p.player.length();
        const QImage last = p.stillAt(length);
        ASSERT_FALSE(last.isNull());
        p.stillAt(std::max<std::int64_t>(0, length - 700));
        p.player.play();
        ASSERT_TRUE(MainQueuePump::until([&] { return p.toldEnd && !p.player.isSeeking(); },
                                         kEngineHangLimit));
        EXPECT_FALSE(p.player.isPlaying());
        EXPECT_LT(difference(p.player.frame(), last), 1.5);
    }
}
}  // namespace
