// The real video engine where a film ends: a Motion JPEG AVI whose length the engine reads short,
// a chapter whose data track runs on past its video into the next chapter's time, and a lap whose
// camera stopped before the lap's end.
#include "tests/support/MainQueuePump.h"
#include "tests/support/RealVideoEngineTest.h"
#include "tests/support/ScopedHook.h"
#include "tests/support/TempDir.h"
#include "tests/views/EnginePlayer.h"
#include "tests/views/NumberedFrames.h"

#include "views/MVVideoFilmView.h"
#include "views/MVVideoSurface.h"
#include "views/MVVlcPlayer.h"

#include "widgets/MVHelperColors.h"

#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>

namespace {

using testing_support::kEngineHangLimit;
using testing_support::MainQueuePump;
using testing_support::readFrameNumber;

// Numbered frames (readFrameNumber), counting from `first`.
std::string numberedFrames(int first) {
    return "geq=lum='255*bitand(floor((N+" + std::to_string(first) + ")/pow(2,floor(X*" +
           std::to_string(testing_support::kNumberBits) + "/W))),1)':cb=128:cr=128";
}

std::string blackSource(int width, int height, int fps, double seconds) {
    char text[128];
    std::snprintf(text, sizeof text, "color=black:size=%dx%d:rate=%d:duration=%g", width, height,
                  fps, seconds);
    return text;
}

// The length the engine itself reads from the file's header (ms; -1 when it cannot parse it).
std::int64_t enginesOwnLength(const std::filesystem::path& file) {
    const char* arguments[] = {"--no-audio", "--quiet", "--no-xlib"};
    libvlc_instance_t* instance = libvlc_new(3, arguments);
    if (!instance) return -1;
    libvlc_media_t* media = libvlc_media_new_path(instance, file.c_str());
    std::int64_t length = -1;
    if (media && libvlc_media_parse_with_options(media, libvlc_media_parse_local, 10000) == 0) {
        MainQueuePump::until([&] { return libvlc_media_get_parsed_status(media) != 0; },
                             kEngineHangLimit);
        length = libvlc_media_get_duration(media);
    }
    if (media) libvlc_media_release(media);
    libvlc_release(instance);
    return length;
}

class VideoEndsEngine : public testing_support::RealVideoEngineTest {
  protected:
    void TearDown() override { MainQueuePump::drain(); }

    // The number of the frame the film's surface shows (-1: none).
    static int shownFrame(MVVideoFilmView& view) {
        MVVideoSurface* surface = view.surface(view.activeFile());
        if (!surface || surface->pictureRect().isEmpty()) return -1;
        return readFrameNumber(surface->grab(surface->pictureRect()).toImage());
    }
    static bool atRest(MVVideoFilmView& view) {
        MVVideoPlayer* player = view.player(view.activeFile());
        return view.didParsed() && player && !player->isSeeking() && !view.isPlaying();
    }
    std::unique_ptr<MVVideoFilmView> film(MVLapPtr lap) {
        auto made =
            std::make_unique<MVVideoFilmView>(std::move(lap), MVHelper::Gui::FasterColor(), true);
        made->resize(324, 244);
        return made;
    }

    testing_support::TempDir dir;
};

// A compact camera's clip: Motion JPEG 640x480 at 30 fps with PCM sound in an AVI, 2.6 s, which
// the engine reads as 2.0 s long. Paused seeks in the last 0.6 s show their own frames, and
// playing runs the time on to the video's end.
TEST_F(VideoEndsEngine, AMotionJpegAviIsAsLongAsItsVideo) {
    const auto avi = dir / "MVI_0042.AVI";
    ASSERT_TRUE(testing_support::runFfmpeg({"-f",       "lavfi",
                                            "-i",       blackSource(640, 480, 30, 2.6),
                                            "-f",       "lavfi",
                                            "-i",       "sine=sample_rate=44100:duration=2.6",
                                            "-vf",      numberedFrames(0),
                                            "-c:v",     "mjpeg",
                                            "-q:v",     "3",
                                            "-pix_fmt", "yuvj420p",
                                            "-c:a",     "pcm_s16le",
                                            "-ac",      "1"},
                                           avi));
    const std::int64_t own = enginesOwnLength(avi);
    std::printf("the engine reads the AVI as %lld ms long\n", static_cast<long long>(own));
    EXPECT_LT(own, 2300) << "the clip no longer shows the engine's short length";

    testing_support::EnginePlayer engine(avi);
    MVVlcPlayer& player = engine.player;
    std::vector<int> shown;
    engine.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
    ASSERT_TRUE(MainQueuePump::until([&] { return engine.parsed.has_value(); }, kEngineHangLimit));
    ASSERT_TRUE(*engine.parsed);
    EXPECT_NEAR(player.length(), 2600, 34);
    for (const std::int64_t ms : {2100, 2400, 2580, 1000}) {
        player.setTime(ms);
        ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kEngineHangLimit));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), int(ms * 30 / 1000)) << ms;
    }

    // Playing from 1.5 s: the picture reaches the last frames, and the time with it.
    player.setTime(1500);
    ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kEngineHangLimit));
    shown.clear();
    player.play();
    std::int64_t timeAtLastFrames = -1;
    ASSERT_TRUE(MainQueuePump::until(
        [&] {
            if (!shown.empty() && shown.back() >= 74) timeAtLastFrames = player.time();
            return timeAtLastFrames >= 0;
        },
        kEngineHangLimit))
        << (shown.empty() ? -1 : shown.back());
    player.pause();
    EXPECT_GE(timeAtLastFrames, 2400);
}

// A camera's chapter whose data track runs 0.87 s past its video: the next chapter's time
// begins where the video ends. Paused, the lap's times there show the next chapter's frames;
// playing on into it, the cursor stays with the picture.
TEST_F(VideoEndsEngine, AChapterEndsWhereItsVideoDoes) {
    const auto data = dir / "telemetry.srt";
    std::ofstream(data) << "1\n00:00:00,000 --> 00:00:03,870\n.\n";
    const auto first = dir / "GP010042.MP4";
    const auto second = dir / "GP020042.MP4";
    ASSERT_TRUE(
        testing_support::runFfmpeg({"-f",       "lavfi",       "-i",   blackSource(160, 120, 30, 3),
                                    "-i",       data.string(), "-map", "0",
                                    "-map",     "1",           "-vf",  numberedFrames(0),
                                    "-c:v",     "libx264",     "-g",   "30",
                                    "-pix_fmt", "yuv420p",     "-c:s", "mov_text"},
                                   first));
    ASSERT_TRUE(testing_support::runFfmpeg(
        {"-f", "lavfi", "-i", blackSource(160, 120, 30, 3), "-vf", numberedFrames(500), "-c:v",
         "libx264", "-g", "30", "-pix_fmt", "yuv420p"},
        second));
    const std::int64_t own = enginesOwnLength(first);
    std::printf("the engine reads the first chapter as %lld ms long\n",
                static_cast<long long>(own));
    EXPECT_GT(own, 3500) << "the clip no longer shows the data track's length";

    // The lap runs from 1 s of the first chapter to 2 s of the second.
    auto lap = MVLap::instance();
    lap->setTimestampStart(100);
    lap->setDuration(4);
    lap->setVideoTimestampStart(1000);
    lap->setVideoTimestampEnd(2000);
    lap->setVideoURLs(std::vector<std::filesystem::path>{first, second});
    testing_support::ScopedHook<&MVVideoFilmView::setVideoTimeLookup> lookup{
        [](const MVLap& lap, double t) {
            const double ms = double(lap.videoTimestampStart()) + (t - lap.timestampStart()) * 1000;
            return ms < 3000 ? ms : ms - 3000;
        }};
    auto view = film(lap);
    ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*view) && view->player(1) != nullptr; }));
    const auto lapTimeOf = [](int frame) {
        return frame >= 500 ? 2.0 + (frame - 500) / 30.0 : frame / 30.0 - 1.0;
    };
    for (const double t : {1.9, 2.2, 2.8, 1.5}) {
        // Each place shows another frame: wait for it, since a move soon after the last one is
        // gathered for a moment before the films seek, and the film is at rest meanwhile.
        const int before = shownFrame(*view);
        view->setPosition(t);
        ASSERT_TRUE(MainQueuePump::until(
            [&] { return atRest(*view) && shownFrame(*view) >= 0 && shownFrame(*view) != before; },
            kEngineHangLimit));
        EXPECT_NEAR(lapTimeOf(shownFrame(*view)), t, 0.034) << t << ": " << shownFrame(*view);
    }

    std::vector<double> reported;
    auto token = view->observeCurrentTime([&](double, double now) { reported.push_back(now); });
    view->play();
    ASSERT_TRUE(MainQueuePump::until(
        [&] { return view->activeFile() == 1 && shownFrame(*view) >= 530; }, kEngineHangLimit));
    const int frame = shownFrame(*view);
    const double cursor = view->currentTime();
    view->pause();
    ASSERT_FALSE(reported.empty());
    EXPECT_NEAR(cursor, lapTimeOf(frame), 0.25) << frame;
}

// A lap whose camera stopped 1.2 s before the lap's end: the samples after it have no video
// time. Play runs film and cursor to the film's end, then the cursor on to the lap's end over
// the film's last picture; Play there runs the cursor on again.
TEST_F(VideoEndsEngine, ALapRunsOnPastAFilmThatStopsEarly) {
    const auto clip = dir / "VID0007.mp4";
    ASSERT_TRUE(testing_support::runFfmpeg(
        {"-f", "lavfi", "-i", blackSource(160, 120, 30, 5.8), "-vf", numberedFrames(0), "-c:v",
         "libx264", "-g", "30", "-pix_fmt", "yuv420p"},
        clip));
    // Lap seconds 0 to 6; the video from 1 s of the file to its last frame, at lap second 4.8.
    auto lap = MVLap::instance();
    lap->setTimestampStart(100);
    lap->setDuration(6);
    lap->setVideoTimestampStart(1000);
    lap->setVideoTimestampEnd(-1);
    lap->setVideoEndsEarly(MVLap::VideoEnd{5766, 4.766});
    lap->setVideoURLs(std::vector<std::filesystem::path>{clip});
    testing_support::ScopedHook<&MVVideoFilmView::setVideoTimeLookup> lookup{
        [](const MVLap& lap, double t) {
            const double s = t - lap.timestampStart();
            return s <= 4.766 ? 1000 + s * 1000 : -1.0;
        }};
    auto view = film(lap);
    view->setPosition(3.5);
    ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*view) && shownFrame(*view) >= 0; },
                                     kEngineHangLimit));
    EXPECT_EQ(shownFrame(*view), 135);

    std::vector<double> reported;
    auto token = view->observeCurrentTime([&](double, double now) { reported.push_back(now); });
    std::vector<int> pictures;
    view->play();
    // The engine may tell the file's end a moment after it stopped playing: the lap's end is
    // waited for.
    ASSERT_TRUE(MainQueuePump::until(
        [&] {
            pictures.push_back(shownFrame(*view));
            return !reported.empty() && reported.back() >= 6.0;
        },
        std::chrono::seconds(20)))
        << (reported.empty() ? -1.0 : reported.back());
    EXPECT_DOUBLE_EQ(reported.back(), 6.0);
    EXPECT_FALSE(view->isPlaying());
    // The film played on from where it rested to its last frames, and stayed there.
    const int last = *std::max_element(pictures.begin(), pictures.end());
    EXPECT_GE(last, 171);
    EXPECT_GE(shownFrame(*view), 171);
    const auto past =
        std::find_if(reported.begin(), reported.end(), [](double t) { return t > 5; });
    EXPECT_NE(past, reported.end());

    // Paused past the film's end, Play runs the cursor on from there.
    view->setPosition(5.2);
    ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*view); }, kEngineHangLimit));
    EXPECT_GE(shownFrame(*view), 171);
    reported.clear();
    view->play();
    EXPECT_TRUE(view->isPlaying());
    ASSERT_TRUE(MainQueuePump::until([&] { return !view->isPlaying(); }, kEngineHangLimit));
    ASSERT_FALSE(reported.empty());
    EXPECT_GE(reported.front(), 5.2);
    EXPECT_DOUBLE_EQ(reported.back(), 6.0);
}

// Films whose camera stopped 0.1 s after the lap's last sample with a video time, the lap running
// on 1.1 s past the film's end, as phones and cameras write them: a second of 10-bit HEVC and AV1
// at 1080p and of H.264 at 2560x1440 (a film of large frames), and 0.3 s of a phone's 4K at 60
// frames a second. Played past its end, the film rests on its last frame while the lap runs on,
// and keeps it through a Pause there and a paused seek past the film's end.
TEST_F(VideoEndsEngine, AFilmPlayedPastItsEndRestsOnItsLastFrame) {
    const struct {
        const char* name;
        int width, height, fps;
        double seconds;
        std::vector<std::string> coding;
    } clips[] = {
        {"hevc10.mp4",
         1920,
         1080,
         30,
         1.0,
         {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-pix_fmt",
          "yuv420p10le", "-tag:v", "hvc1"}},
        {"av1-10.mp4",
         1920,
         1080,
         60,
         1.0,
         {"-c:v", "libsvtav1", "-preset", "12", "-pix_fmt", "yuv420p10le"}},
        {"qhd.mp4",
         2560,
         1440,
         30,
         1.0,
         {"-c:v", "libx264", "-bf", "3", "-g", "30", "-pix_fmt", "yuv420p"}},
        {"phone4k60.mp4",
         3840,
         2160,
         60,
         0.3,
         {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.3", "-c:v", "libx264", "-bf", "0",
          "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        const auto clip = dir / c.name;
        std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                           blackSource(c.width, c.height, c.fps, c.seconds)};
        arguments.insert(arguments.end(), c.coding.begin(), c.coding.end());
        arguments.insert(arguments.end(), {"-vf", numberedFrames(0)});
        ASSERT_TRUE(testing_support::runFfmpeg(arguments, clip));
        const int last = int(std::lround(c.seconds * c.fps)) - 1;
        // The video from the file's start, its last sample 0.1 s before the file's end.
        const double lastSample = c.seconds - 0.1;
        const double lapEnd = c.seconds + 1.1;
        auto lap = MVLap::instance();
        lap->setTimestampStart(100);
        lap->setDuration(lapEnd);
        lap->setVideoTimestampStart(0);
        lap->setVideoTimestampEnd(-1);
        lap->setVideoEndsEarly(MVLap::VideoEnd{std::llround(lastSample * 1000), lastSample});
        lap->setVideoURLs(std::vector<std::filesystem::path>{clip});
        testing_support::ScopedHook<&MVVideoFilmView::setVideoTimeLookup> lookup{
            [lastSample](const MVLap& lap, double t) {
                const double s = t - lap.timestampStart();
                return s <= lastSample ? s * 1000 : -1.0;
            }};
        auto view = film(lap);
        std::vector<double> reported;
        auto token = view->observeCurrentTime([&](double, double now) { reported.push_back(now); });
        const auto stillAt = [&](double seconds) {
            view->setPosition(seconds);
            return MainQueuePump::until([&] { return atRest(*view) && shownFrame(*view) >= 0; },
                                        kEngineHangLimit);
        };
        ASSERT_TRUE(stillAt(c.seconds / 5));
        ASSERT_EQ(shownFrame(*view), int(c.seconds / 5 * c.fps));
        const auto pictureRests = [&] { return !view->player(0)->isSeeking(); };

        // Played to the lap's end: the film's last frame stays.
        view->play();
        ASSERT_TRUE(MainQueuePump::until(
            [&] { return !reported.empty() && reported.back() >= lapEnd && atRest(*view); },
            std::chrono::seconds(30)));
        EXPECT_EQ(shownFrame(*view), last) << "played to the lap's end";

        // Paused while the lap runs on past the film's end: the last frame stays. The lap now
        // runs on for minutes, so the pause lands in it however long the last frame takes to
        // decode on a busy machine.
        lap->setDuration(c.seconds + 600);
        ASSERT_TRUE(stillAt(0));
        reported.clear();
        view->play();
        ASSERT_TRUE(MainQueuePump::until(
            [&] {
                return !reported.empty() && reported.back() >= c.seconds + 0.3 && pictureRests();
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(shownFrame(*view), last) << "the lap running on";
        const std::optional<double> pausedAt = view->pauseOnShownPicture();
        ASSERT_TRUE(pausedAt.has_value());
        EXPECT_GE(*pausedAt, c.seconds + 0.3);
        ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*view); }, kEngineHangLimit));
        EXPECT_EQ(shownFrame(*view), last) << "paused there";
        // The paused seek of that time, as the cursor's move sends it, shows it too.
        ASSERT_TRUE(stillAt(*pausedAt));
        EXPECT_EQ(shownFrame(*view), last) << "paused at " << *pausedAt;
    }
}

}  // namespace
