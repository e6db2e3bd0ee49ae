// The real video engine on clips whose frames carry their number: the picture a paused seek shows
// on every codec, play resuming from it, a film opened at the cursor, and the first play after
// opening.
#include "tests/support/MainQueuePump.h"
#include "tests/support/RealVideoEngineTest.h"
#include "tests/support/ScopedHook.h"
#include "tests/support/TempDir.h"
#include "tests/views/EnginePlayer.h"
#include "tests/views/NumberedFrames.h"

#include "views/MVVideoController.h"
#include "views/MVVideoFilmView.h"
#include "views/MVVideoSurface.h"
#include "views/MVVideoView.h"
#include "views/MVVlcPlayer.h"
#include "views/MVVlcPlayerShared.h"

#include "widgets/MVHelperColors.h"

#include "session/MVOptionsAndSettings.h"
#include "session/MVSynchronization.h"

#include "platform/ChildProcess.h"

#include <QSize>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using testing_support::MainQueuePump;
using testing_support::readFrameNumber;

class VideoSeekEngine : public testing_support::RealVideoEngineTest {
  protected:
    // Waits that only a hang outlasts, on a busy computer.
    static constexpr std::chrono::milliseconds kHangLimit{60000};

    // A numbered clip (20 s at 160x120 of 8-bit samples unless told); key frames once a second,
    // as cameras write them.
    std::filesystem::path clip(const std::string& codec, int fps, int bFrames,
                               QSize size = QSize(160, 120), double seconds = 20,
                               const std::string& pixelFormat = "yuv420p") {
        testing_support::ClipOptions o;
        o.seconds = seconds;
        o.framesPerSecond = fps;
        o.keyFrameInterval = fps;
        o.codec = codec;
        o.bFrames = bFrames;
        o.width = size.width();
        o.height = size.height();
        o.pixelFormat = pixelFormat;
        const std::filesystem::path file =
            dir / (codec + "-" + std::to_string(fps) + "-" + std::to_string(bFrames) + "-" +
                   std::to_string(size.height()) + "-" + pixelFormat + ".mp4");
        EXPECT_TRUE(testing_support::makeNumberedClip(file, o));
        return file;
    }

    // A player of a numbered clip that notes the number of every picture it shows.
    struct NumberedPlayer {
        MVVlcPlayer player;
        std::optional<bool> parsed;
        std::vector<int> shown;
    };
    // Opened on `file`, and parsed (false: it was not).
    static std::unique_ptr<NumberedPlayer> openNumbered(const std::filesystem::path& file) {
        auto made = std::make_unique<NumberedPlayer>();
        NumberedPlayer& p = *made;
        MVVideoPlayer::Callbacks callbacks;
        callbacks.parsed = [&p](bool ok) { p.parsed = ok; };
        callbacks.frameReady = [&p] { p.shown.push_back(readFrameNumber(p.player.frame())); };
        p.player.setCallbacks(callbacks);
        p.player.open(file, std::chrono::seconds(10));
        EXPECT_TRUE(MainQueuePump::until([&p] { return p.parsed.has_value(); }, kHangLimit));
        return made;
    }

    // Plays ten pictures from the still of `frame` and pauses: they start at its frame (on a busy
    // computer the first picture at the film's pace may come a few frames on) and run on, never
    // back.
    static void expectPlaysOnFrom(NumberedPlayer& p, int frame) {
        p.shown.clear();
        p.player.play();
        ASSERT_TRUE(MainQueuePump::until([&p] { return p.shown.size() >= 10; }, kHangLimit));
        p.player.pause();
        EXPECT_GE(p.shown.front(), frame);
        EXPECT_LE(p.shown.front(), frame + 12);
        EXPECT_TRUE(std::is_sorted(p.shown.begin(), p.shown.end()));
    }

    // Paused seek to `fromMs`, then Play until frame `untilFrame` shows, then Pause; false when
    // either never came.
    static bool playAMoment(NumberedPlayer& p, std::int64_t fromMs, int untilFrame) {
        p.player.setTime(fromMs);
        if (!MainQueuePump::until([&p] { return !p.player.isSeeking(); }, kHangLimit)) {
            return false;
        }
        p.player.play();
        const bool came = MainQueuePump::until(
            [&p, untilFrame] { return !p.shown.empty() && p.shown.back() >= untilFrame; },
            kHangLimit);
        p.player.pause();
        return came;
    }

    testing_support::TempDir dir;
};

// A clip kind: codec, frame rate, reordered frames, key frame interval (frames) and size; a
// camera-like clip is 1080p with a detailed, grainy picture.
struct ClipKind {
    const char* codec;
    int fps;
    int bFrames;
    int keyFrameInterval;
    int width = 160;
    int height = 120;
    double seconds = 20;
    bool cameraLike = false;
};

// Beside the test, the computer is busy: one thread that never rests.
class BusyThread {
  public:
    BusyThread()
        : thread_([this] {
              volatile std::uint64_t x = 1;
              while (!stop_.load()) x = x * 6364136223846793005ull + 1;
          }) {}
    ~BusyThread() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Paused seeks: jumps across the clip, each followed by small steps forward (as a scrub does),
// and back; each made once the one before has shown its picture.
std::vector<std::int64_t> pausedSeekTimes(std::int64_t lengthMs, int count) {
    std::vector<std::int64_t> times;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    while (int(times.size()) < count) {
        std::int64_t t = std::int64_t(next() % std::uint32_t(lengthMs - 1500));
        times.push_back(t);
        for (int step = 0; step < 3 && int(times.size()) < count; ++step) {
            t += 40 + std::int64_t(next() % 97);
            times.push_back(t);
        }
        if (int(times.size()) < count) times.push_back(std::max<std::int64_t>(0, t - 700));
    }
    return times;
}

std::string kindName(const ClipKind& kind) {
    return std::string(kind.cameraLike ? "camera-like " : "") + kind.codec + " " +
           std::to_string(kind.fps) + " fps, " + std::to_string(kind.bFrames) + " B-frames, GOP " +
           std::to_string(kind.keyFrameInterval) + ", " + std::to_string(kind.width) + "x" +
           std::to_string(kind.height);
}

// On every codec, with the computer busy, a paused seek shows exactly the frame at or before the
// time asked for, and never a picture of another time. Prints, per clip, how many seeks were
// exact, the worst frames off, and the time from the seek to its picture (all seeks, and the
// jumps alone, which seek and decode from a key frame; the steps decode on).
TEST_F(VideoSeekEngine, PausedSeeksShowTheExactFrameOnEveryCodec) {
    const ClipKind kinds[] = {
        {"mpeg4", 25, 0, 25},
        {"libx264", 30, 0, 30},
        {"libx264", 25, 3, 25},
        {"libx264", 50, 3, 50},
        {"libx264", 60, 3, 60},
        {"libx264", 25, 3, 250},
        {"libx265", 30, 4, 30},
        {"libx265", 60, 4, 60},
        {"libx264", 30, 3, 30, 1920, 1080, 8},
        {"libx264", 30, 3, 30, 1920, 1080, 6, true},
    };
    BusyThread busy;
    for (const ClipKind& kind : kinds) {
        const std::string name = kindName(kind);
        SCOPED_TRACE(name);
        testing_support::ClipOptions o;
        o.seconds = kind.seconds;
        o.framesPerSecond = kind.fps;
        o.keyFrameInterval = kind.keyFrameInterval;
        o.codec = kind.codec;
        o.bFrames = kind.bFrames;
        o.width = kind.width;
        o.height = kind.height;
        const std::filesystem::path file =
            dir / (std::string(kind.codec) + "-" + std::to_string(&kind - kinds) + ".mp4");
        ASSERT_TRUE(kind.cameraLike ? testing_support::makeCameraLikeNumberedClip(
                                          file, kind.fps, kind.seconds, kind.keyFrameInterval)
                                    : testing_support::makeNumberedClip(file, o));
        MVVlcPlayer player;
        std::optional<bool> parsed;
        int frames = 0;
        MVVideoPlayer::Callbacks callbacks;
        callbacks.parsed = [&](bool ok) { parsed = ok; };
        callbacks.frameReady = [&] { ++frames; };
        player.setCallbacks(callbacks);
        player.open(file, std::chrono::seconds(10));
        ASSERT_TRUE(MainQueuePump::until([&] { return parsed.has_value(); }, kHangLimit));
        ASSERT_TRUE(*parsed);
        player.play();
        ASSERT_TRUE(MainQueuePump::until([&] { return frames > 0; }, kHangLimit));
        player.pause();

        int exact = 0;
        int worst = 0;
        std::vector<double> latencies;
        std::vector<double> jumps;  // more than a second from the seek before
        std::int64_t before = 0;
        const auto times = pausedSeekTimes(std::int64_t(kind.seconds * 1000), 40);
        for (std::int64_t ms : times) {
            const auto asked = std::chrono::steady_clock::now();
            player.setTime(ms);
            ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kHangLimit));
            latencies.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
                    .count());
            if (std::abs(ms - before) > 1000) jumps.push_back(latencies.back());
            before = ms;
            EXPECT_FALSE(player.isPlaying());
            const int shown = readFrameNumber(player.frame());
            const int wanted = int(ms * kind.fps / 1000);
            EXPECT_EQ(shown, wanted) << ms;
            exact += shown == wanted;
            worst = std::max(worst, std::abs(shown - wanted));
        }
        std::sort(latencies.begin(), latencies.end());
        std::sort(jumps.begin(), jumps.end());
        std::printf(
            "paused seeks, %s: exact %d/%zu, worst %d frames off; seek to picture median "
            "%.0f ms, slowest %.0f ms; jumps of over 1 s median %.0f ms (computer busy)\n",
            name.c_str(), exact, times.size(), worst, latencies[latencies.size() / 2],
            latencies.back(), jumps.empty() ? 0.0 : jumps[jumps.size() / 2]);
    }
}

// Seeks that follow each other faster than pictures come: only the last one's picture is shown,
// and play goes on from that frame.
TEST_F(VideoSeekEngine, OvertakenSeeksAreDroppedAndPlayResumesFromTheStill) {
    const std::unique_ptr<NumberedPlayer> opened = openNumbered(clip("libx264", 25, 3));
    MVVlcPlayer& player = opened->player;
    std::vector<int>& shown = opened->shown;
    ASSERT_TRUE(opened->parsed.has_value());
    player.setTime(2000);
    ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kHangLimit));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 50);
    shown.clear();
    for (std::int64_t ms : {9000, 3000, 15000, 7000, 12345}) player.setTime(ms);
    ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kHangLimit));
    EXPECT_EQ(shown, std::vector<int>{308});

    // The engine's pictures take over from the still at its own frame, and run on from there
    // (never where the engine's own seek would land, up to a second away).
    expectPlaysOnFrom(*opened, 308);
}

// Paused on a still after playing, a film of frames larger than 1080p gives its engine back (its
// decoder and the pictures it decoded into while playing, at 4K some 160 MB, would stay beside the
// still decoder's own), and Play starts it again at the still's frame: its pictures take over from
// there and run on. A 1080p film keeps its paused engine, sent behind the still, 10-bit samples
// (a phone's HDR film) as well: Play plays it on from there at once.
TEST_F(VideoSeekEngine, ALargeFilmGivesItsEngineBackWhilePausedOnAStill) {
    struct Case {
        int width;
        int height;
        const char* pixelFormat;
        bool givenBack;
        // Started again behind the still once the still decoder idles: an engine given back, and
        // one of 10-bit frames that has played (it holds every picture it decoded into).
        bool startedAfresh;
    };
    for (const Case c :
         {Case{2560, 1440, "yuv420p", true, true}, Case{1920, 1080, "yuv420p", false, false},
          Case{1920, 1080, "yuv420p10le", false, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                     c.pixelFormat);
        const std::unique_ptr<NumberedPlayer> opened =
            openNumbered(clip("libx264", 25, 3, QSize(c.width, c.height), 4, c.pixelFormat));
        MVVlcPlayer& player = opened->player;
        std::vector<int>& shown = opened->shown;
        ASSERT_TRUE(opened->parsed.value_or(false));
        // Played a moment, then paused as a film pauses: on the still of the time reached.
        ASSERT_TRUE(playAMoment(*opened, 1000, 25 + 20));
        const auto seek = std::chrono::steady_clock::now();
        player.setTime(2000);
        const double held = testing_support::msSince(seek);
        ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kHangLimit));
        std::printf(
            "%dx%d: the paused seek held the caller %.0f ms, its still came after %.0f ms\n",
            c.width, c.height, held, testing_support::msSince(seek));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), 50);
        EXPECT_EQ(player.engineGivenBack(), c.givenBack);
        EXPECT_EQ(player.state(), MVVideoPlayer::Paused);
        // Looked at a moment, the still has the engine behind it, paused there: a large film's
        // once the still decoder has given its decoder back.
        EXPECT_TRUE(MainQueuePump::until([&] { return player.engineFollowsStill(); }, kHangLimit));
        EXPECT_FALSE(player.engineGivenBack());
        EXPECT_EQ(player.state(), MVVideoPlayer::Paused);
        if (c.startedAfresh) {
            EXPECT_TRUE(MainQueuePump::until([&] { return player.preparedAtStill(); }, kHangLimit));
            EXPECT_EQ(player.state(), MVVideoPlayer::Paused);
        }
        // Another paused seek gives it back again before its still is decoded, and it follows
        // that still in turn.
        player.setTime(1500);
        EXPECT_EQ(player.engineGivenBack(), c.givenBack);
        ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kHangLimit));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), 37);
        EXPECT_TRUE(MainQueuePump::until([&] { return player.engineFollowsStill(); }, kHangLimit));
        EXPECT_EQ(player.state(), MVVideoPlayer::Paused);

        shown.clear();
        player.play();
        ASSERT_TRUE(MainQueuePump::until([&] { return shown.size() >= 10; }, kHangLimit));
        player.pause();
        EXPECT_FALSE(player.engineGivenBack());
        // From the still's frame on (on a busy computer the first picture at the film's pace may
        // come a few frames on), never back.
        EXPECT_GE(shown.front(), 37);
        EXPECT_LE(shown.front(), 37 + 12);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    }
}

// A film of 10-bit 1080p frames just opened, as a phone writes it (HEVC Main 10, no reordered
// frames, a key frame a second), rests on its opening still with its engine started behind the
// still at the still's time and paused there: Play plays it on from the still's frame, with the
// frames from the key frame before it decoded while the still was looked at. (Sent there from its
// opening, the paused engine decoded nothing there, and Play decoded them all first.) So it does
// when Play comes while that engine is still starting.
TEST_F(VideoSeekEngine, ATenBitFilmJustOpenedHasItsEngineReadyAtTheStill) {
    const std::filesystem::path file =
        clip("libx265", 25, 0, QSize(1920, 1080), 2.2, "yuv420p10le");
    for (const bool whileStarting : {false, true}) {
        SCOPED_TRACE(whileStarting ? "Play while the engine starts" : "Play once it rests");
        const std::unique_ptr<NumberedPlayer> opened = openNumbered(file);
        MVVlcPlayer& player = opened->player;
        ASSERT_TRUE(opened->parsed.value_or(false));
        // Opened as a film opens: played muted, paused at once, and sent to the cursor's time.
        player.setMuted(true);
        player.play();
        player.pause();
        player.setTime(900);
        ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kHangLimit));
        ASSERT_FALSE(opened->shown.empty());
        EXPECT_EQ(opened->shown.back(), 22);
        if (whileStarting) {
            ASSERT_TRUE(MainQueuePump::until([&] { return player.preparedAtStill(); }, kHangLimit));
        } else {
            ASSERT_TRUE(
                MainQueuePump::until([&] { return player.engineFollowsStill(); }, kHangLimit));
            EXPECT_TRUE(player.preparedAtStill());
        }
        EXPECT_EQ(player.state(), MVVideoPlayer::Paused);
        expectPlaysOnFrom(*opened, 22);
    }
}

// A film's still decoder starts on the time the film will be sent to once parsed while the engine
// parses the file: that picture is decoded before the parse is taken (the main queue, which takes
// it, does not run meanwhile), and the seek after the parse shows that time's frame. A 10-bit
// film, as a phone writes it, decodes a dozen frames from its key frame for it.
TEST_F(VideoSeekEngine, AFilmsOpeningStillIsDecodedWhileTheEngineParses) {
    const std::filesystem::path file = clip("libx265", 25, 0, QSize(320, 240), 2.2, "yuv420p10le");
    auto decoded = std::make_shared<std::promise<std::int64_t>>();
    MVVlcWatchDecodedStills([decoded, once = std::make_shared<std::once_flag>()](std::int64_t ms) {
        std::call_once(*once, [&] { decoded->set_value(ms); });
    });
    struct Unwatch {
        ~Unwatch() { MVVlcWatchDecodedStills({}); }
    } unwatch;
    NumberedPlayer p;
    MVVideoPlayer::Callbacks callbacks;
    callbacks.parsed = [&p](bool ok) { p.parsed = ok; };
    callbacks.frameReady = [&p] { p.shown.push_back(readFrameNumber(p.player.frame())); };
    p.player.setCallbacks(callbacks);
    p.player.open(file, std::chrono::seconds(10));
    p.player.prepareTime(900);
    std::future<std::int64_t> still = decoded->get_future();
    ASSERT_EQ(still.wait_for(kHangLimit), std::future_status::ready);
    EXPECT_EQ(still.get(), 880);  // frame 22
    EXPECT_FALSE(p.parsed.has_value());
    EXPECT_TRUE(p.shown.empty());
    // Then as a film opens: played muted, paused at once, and sent to the cursor's time.
    ASSERT_TRUE(MainQueuePump::until([&p] { return p.parsed.has_value(); }, kHangLimit));
    ASSERT_TRUE(*p.parsed);
    EXPECT_TRUE(p.shown.empty());
    p.player.setMuted(true);
    p.player.play();
    p.player.pause();
    p.player.setTime(900);
    ASSERT_TRUE(MainQueuePump::until([&p] { return !p.player.isSeeking(); }, kHangLimit));
    ASSERT_FALSE(p.shown.empty());
    EXPECT_EQ(p.shown.back(), 22);
}

// A film of 10-bit 1080p frames, as a phone writes it (HEVC Main 10, no reordered frames, a key
// frame a second), opened as a film opens (its opening still asked for while the engine parses),
// starts its engine only once that still shows: before, the engine decoded from the file's start
// beside the still decoder. Paused at once, the engine starts behind the still and Play plays on
// from the still's frame; played on (a Play not followed by the opening's pause), it plays from the
// still, its engine started there.
TEST_F(VideoSeekEngine, ATenBitFilmsEngineStartsOnlyOnceItsOpeningStillShows) {
    const std::filesystem::path file =
        clip("libx265", 25, 0, QSize(1920, 1080), 2.2, "yuv420p10le");
    for (const bool pausedAtOnce : {true, false}) {
        SCOPED_TRACE(pausedAtOnce ? "paused at once" : "played on");
        NumberedPlayer p;
        std::optional<int> startsAtStill;
        MVVideoPlayer::Callbacks callbacks;
        callbacks.parsed = [&p](bool ok) { p.parsed = ok; };
        callbacks.frameReady = [&p, &startsAtStill] {
            if (!startsAtStill) startsAtStill = p.player.engineStarts();
            p.shown.push_back(readFrameNumber(p.player.frame()));
        };
        p.player.setCallbacks(callbacks);
        p.player.open(file, std::chrono::seconds(10));
        p.player.prepareTime(900);
        ASSERT_TRUE(MainQueuePump::until([&p] { return p.parsed.has_value(); }, kHangLimit));
        ASSERT_TRUE(*p.parsed);
        p.player.setMuted(true);
        p.player.play();
        if (pausedAtOnce) {
            p.player.pause();
            p.player.setTime(900);
        }
        ASSERT_TRUE(MainQueuePump::until([&p] { return !p.shown.empty(); }, kHangLimit));
        EXPECT_EQ(p.shown.front(), 22);
        EXPECT_EQ(startsAtStill, 0);
        if (pausedAtOnce) {
            ASSERT_TRUE(
                MainQueuePump::until([&p] { return p.player.preparedAtStill(); }, kHangLimit));
            EXPECT_EQ(p.player.engineStarts(), 1);
            EXPECT_EQ(p.player.state(), MVVideoPlayer::Paused);
            expectPlaysOnFrom(p, 22);
        } else {
            ASSERT_TRUE(MainQueuePump::until([&p] { return p.shown.size() >= 10; }, kHangLimit));
            p.player.pause();
            EXPECT_EQ(p.player.engineStarts(), 1);
            EXPECT_LE(p.shown[1], 22 + 12);
            EXPECT_TRUE(std::is_sorted(p.shown.begin(), p.shown.end()));
        }
    }
}

// Clicks on a film of large frames come while its engine starts again behind the still before
// (it starts there once the still has been looked at a moment): the engine is stopped at each
// paused seek, also when it has not told its start yet, and follows the new still in turn; only
// the stills of the times asked for show, never a picture of the engine's as it starts or stops;
// and Play after the last plays on from its frame, never back.
TEST_F(VideoSeekEngine, ClicksOnALargeFilmShowOnlyTheirStills) {
    const std::unique_ptr<NumberedPlayer> opened =
        openNumbered(clip("libx264", 25, 3, QSize(2560, 1440), 6));
    MVVlcPlayer& player = opened->player;
    std::vector<int>& shown = opened->shown;
    ASSERT_TRUE(opened->parsed.value_or(false));
    // Played a moment, then paused on the still of a time.
    ASSERT_TRUE(playAMoment(*opened, 400, 15));
    player.setTime(800);
    ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kHangLimit));
    for (const std::int64_t ms : {2000, 4520, 1240, 3000, 5040}) {
        SCOPED_TRACE("paused seek to " + std::to_string(ms) + " ms");
        // The engine is starting behind the still on screen.
        ASSERT_TRUE(MainQueuePump::until([&] { return player.preparedAtStill(); }, kHangLimit));
        shown.clear();
        player.setTime(ms);
        EXPECT_TRUE(player.engineGivenBack());
        ASSERT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kHangLimit));
        // Until the engine rests behind this still in turn.
        EXPECT_TRUE(MainQueuePump::until([&] { return player.engineFollowsStill(); }, kHangLimit));
        const int frame = int(ms * 25 / 1000);
        ASSERT_FALSE(shown.empty());
        for (const int number : shown) EXPECT_EQ(number, frame);
    }
    shown.clear();
    player.play();
    ASSERT_TRUE(MainQueuePump::until([&] { return shown.size() >= 5; }, kHangLimit));
    player.pause();
    EXPECT_GE(shown.front(), 126);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

// A film of large frames beside another on screen: a paused seek moves both at once, and its
// still decoder decodes on fewer threads, each of which holds full-size pictures; alone, beside a
// hidden one or beside a 1080p film, on all of them. Either way the still is the exact frame.
TEST_F(VideoSeekEngine, ALargeFilmBesideAnotherDecodesItsStillsOnFewerThreads) {
    const std::filesystem::path large = clip("libx264", 25, 3, QSize(2560, 1440), 2);
    const std::filesystem::path small = clip("libx264", 25, 3, QSize(1920, 1080), 2);
    struct Case {
        const char* beside;
        std::filesystem::path other;  // empty: none
        bool otherHidden;
        int threads;
    };
    for (const Case& c :
         {Case{"nothing", {}, false, MVVideoStillDecoder::kLargeFrameThreads},
          Case{"a large film", large, false, MVVideoStillDecoder::kLargeFrameSharedThreads},
          Case{"a hidden large film", large, true, MVVideoStillDecoder::kLargeFrameThreads},
          Case{"a 1080p film", small, false, MVVideoStillDecoder::kLargeFrameThreads}}) {
        SCOPED_TRACE(std::string("beside ") + c.beside);
        std::unique_ptr<NumberedPlayer> other;
        if (!c.other.empty()) {
            other = openNumbered(c.other);
            ASSERT_TRUE(other->parsed.value_or(false));
            if (c.otherHidden) other->player.setHidden(true);
        }
        const std::unique_ptr<NumberedPlayer> film = openNumbered(large);
        ASSERT_TRUE(film->parsed.value_or(false));
        const auto seekTo = [&](std::int64_t ms) {
            film->player.setTime(ms);
            ASSERT_TRUE(
                MainQueuePump::until([&] { return !film->player.isSeeking(); }, kHangLimit));
            ASSERT_FALSE(film->shown.empty());
            EXPECT_EQ(film->shown.back(), int(ms * 25 / 1000));
        };
        seekTo(1240);
        EXPECT_EQ(film->player.stillDecoderThreads(), c.threads);
        // The other film gone, the next seek decodes on all of them again.
        other.reset();
        seekTo(520);
        EXPECT_EQ(film->player.stillDecoderThreads(), MVVideoStillDecoder::kLargeFrameThreads);
    }
}

// The hidden player of a film of two files (a 1080p clip, as a camera splits a lap), opened as a
// film opens its second file (played to its first picture, paused) and hidden: it gives its
// engine back; a paused seek while hidden only moves its time; shown again, it shows the still of
// that time, and Play plays on from that frame.
TEST_F(VideoSeekEngine, AHiddenPlayerGivesItsEngineBackAndShowsItsTimeWhenShown) {
    testing_support::EnginePlayer p(clip("libx264", 25, 3, QSize(1920, 1080), 4));
    ASSERT_TRUE(p.opened());
    p.player.setHidden(true);
    EXPECT_TRUE(p.player.engineGivenBack());
    EXPECT_EQ(p.player.state(), MVVideoPlayer::Paused);
    const int pictures = p.pictures;
    p.player.setTime(2000);
    EXPECT_FALSE(p.player.isSeeking()) << "no still is decoded for a hidden player";
    EXPECT_EQ(p.player.time(), 2000);
    p.player.setHidden(false);
    ASSERT_TRUE(MainQueuePump::until([&] { return !p.player.isSeeking(); }, kHangLimit));
    EXPECT_GT(p.pictures, pictures);
    EXPECT_EQ(readFrameNumber(p.player.frame()), 50);

    std::vector<int> shown;
    p.onPicture = [&](const QImage& picture) { shown.push_back(readFrameNumber(picture)); };
    ASSERT_TRUE(p.playUntil([&](const QImage&) { return shown.size() >= 10; }));
    p.player.pause();
    p.onPicture = nullptr;
    EXPECT_FALSE(p.player.engineGivenBack());
    EXPECT_GE(shown.front(), 50);
    EXPECT_LE(shown.front(), 50 + 12);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << testing::PrintToString(shown);
}

// A lap of the numbered 25 fps clip whose video time runs on with the lap from 1 s.
class VideoFilmEngine : public VideoSeekEngine {
  protected:
    void SetUp() override {
        VideoSeekEngine::SetUp();
        file = clip("mpeg4", 25, 0);
    }
    void TearDown() override { MainQueuePump::drain(); }
    // With position indexes every 0.1 s of the lap, or `pace` times as far apart.
    MVLapPtr lap(double pace = 1) {
        auto lap = MVLap::instance();
        lap->setTimestampStart(100);
        lap->setDuration(18);
        lap->setVideoTimestampStart(1000);
        lap->setVideoTimestampEnd(19000);
        lap->setVideoURLs(std::vector<std::filesystem::path>{file});
        for (int i = 0; i < 170; ++i) lap->positionIndexes()->addValue(100 + i * 0.1 * pace);
        return lap;
    }
    std::unique_ptr<MVVideoFilmView> film() {
        auto made = std::make_unique<MVVideoFilmView>(lap(), MVHelper::Gui::FasterColor(), true);
        made->resize(324, 244);
        return made;
    }
    // The number of the frame the film's surface shows.
    static int shownFrame(MVVideoFilmView& view) {
        MVVideoSurface* surface = view.surface(view.activeFile());
        if (!surface || surface->pictureRect().isEmpty()) return -1;
        return readFrameNumber(surface->grab(surface->pictureRect()).toImage());
    }
    static int frameAt(double lapSeconds) { return int((1000 + lapSeconds * 1000) * 25 / 1000); }
    static double lapTimeOf(int frame) { return frame / 25.0 - 1.0; }
    static bool atRest(MVVideoFilmView& view) {
        return view.didParsed() && view.player(0) && !view.player(0)->isSeeking() &&
               !view.isPlaying();
    }

    std::filesystem::path file;
    testing_support::ScopedHook<&MVVideoFilmView::setVideoTimeLookup> lookup{
        [](const MVLap& lap, double t) {
            return double(lap.videoTimestampStart()) + (t - lap.timestampStart()) * 1000.0;
        }};
};

// A film opened at the cursor (as after choosing another lap) rests on the cursor's frame, and
// so does every later seek.
TEST_F(VideoFilmEngine, OpensOnTheCursorsFrameAndSeeksToFramesOfTheLap) {
    for (double opening : {0.0, 4.52, 11.3}) {
        SCOPED_TRACE(opening);
        auto view = film();
        view->setPosition(opening);
        ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*view) && shownFrame(*view) >= 0; }));
        EXPECT_EQ(shownFrame(*view), frameAt(opening));
        EXPECT_DOUBLE_EQ(view->currentTime(), opening);
    }
    auto view = film();
    ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*view); }));
    for (double t : {2.0, 2.07, 9.99, 6.5}) {
        view->setPosition(t);
        ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*view); }));
        EXPECT_EQ(shownFrame(*view), frameAt(t)) << t;
    }
}

// The first play after opening plays on (the opening's still frame does not pause it again).
TEST_F(VideoFilmEngine, FirstPlayAfterOpeningKeepsPlaying) {
    auto view = film();
    view->setPosition(3);
    ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*view) && shownFrame(*view) >= 0; }));
    const int rest = shownFrame(*view);
    std::vector<double> reported;
    auto token = view->observeCurrentTime([&](double, double now) { reported.push_back(now); });
    view->play();
    // A second of video: 25 frames on, still playing, the lap time reported as it goes.
    ASSERT_TRUE(MainQueuePump::until([&] {
        return shownFrame(*view) >= rest + 25 && !reported.empty() && reported.back() > 3.5;
    })) << shownFrame(*view);
    EXPECT_TRUE(view->isPlaying());
    ASSERT_FALSE(reported.empty());
    EXPECT_GT(reported.back(), 3.5);
    view->pause();
}

// Pause at ten moments of play: the film rests on the picture it was showing (at most one frame
// on, the one the engine drew meanwhile), and the cursor is at that picture's lap time.
TEST_F(VideoFilmEngine, PauseKeepsThePictureThatWasShowing) {
    MVOptionsAndSettings::sharedManager().safelyChangeMVModeWithoutKVO(0);
    MVVideoView pane;
    pane.resize(330, 270);
    MVVideoController controller;
    controller.setVideoView(&pane);
    controller.setArrayOfSelectedLaps({lap()});
    controller.initSubviews();
    MVVideoFilmView& view = *controller.films().front();
    view.setPosition(1);
    ASSERT_TRUE(
        MainQueuePump::until([&] { return atRest(view) && shownFrame(view) >= 0; }, kHangLimit));
    int worst = 0;
    for (int moment = 0; moment < 10; ++moment) {
        const int from = shownFrame(view);
        controller.playOrPause();
        ASSERT_TRUE(view.isPlaying());
        ASSERT_TRUE(MainQueuePump::until([&] { return shownFrame(view) >= from + 4 + 3 * moment; },
                                         kHangLimit));
        const int showing = shownFrame(view);
        controller.playOrPause();
        ASSERT_TRUE(MainQueuePump::until([&] { return atRest(view); }, kHangLimit));
        const int rest = shownFrame(view);
        EXPECT_GE(rest, showing - 1) << moment;
        EXPECT_LE(rest, showing + 1) << moment;
        worst = std::max(worst, std::abs(rest - showing));
        EXPECT_NEAR(MVSynchronization::sharedManager().syncTime(), lapTimeOf(rest), 0.041);
    }
    std::printf("pause at ten moments: the picture moved by at most %d frame(s)\n", worst);
    controller.removeSubviews();
}

// A lap with video played against a faster lap without video, which is the reference: the film
// drives the cursor, and Pause leaves film and cursor on the same picture.
TEST_F(VideoFilmEngine, AFilmWithVideoDrivesTheCursorWhenTheReferenceHasNone) {
    MVOptionsAndSettings& options = MVOptionsAndSettings::sharedManager();
    options.safelyChangeMVModeWithoutKVO(1);  // the faster lap is the reference
    MVSynchronization::sharedManager().safelyChangeSyncIndexOfPositionWithoutKVO(0);
    MVVideoView pane;
    pane.resize(660, 270);
    MVVideoController controller;
    controller.setVideoView(&pane);
    auto faster = lap();
    faster->setVideoURLs(std::nullopt);
    auto slower = lap();
    controller.setArrayOfSelectedLaps({slower, faster});
    controller.initSubviews();
    MVVideoFilmView& view = *controller.films()[1];
    ASSERT_EQ(view.lap(), slower);
    ASSERT_TRUE(
        MainQueuePump::until([&] { return atRest(view) && shownFrame(view) >= 0; }, kHangLimit));
    const int start = shownFrame(view);
    controller.playOrPause();
    ASSERT_TRUE(MainQueuePump::until([&] { return shownFrame(view) >= start + 50; }, kHangLimit));
    controller.playOrPause();
    ASSERT_TRUE(MainQueuePump::until([&] { return atRest(view); }, kHangLimit));
    const double k = MVSynchronization::sharedManager().syncIndexOfPosition();
    EXPECT_GE(k, 19);  // two seconds of the lap, position indexes 0.1 s apart
    EXPECT_NEAR(slower->calculatePositionTimestamp(k), lapTimeOf(shownFrame(view)), 0.11);
    controller.removeSubviews();
    options.safelyChangeMVModeWithoutKVO(0);
}

// Two laps of different pace on the position axis, played by the pane for five seconds: both
// films show the cursor's place.
TEST_F(VideoFilmEngine, PositionModeKeepsBothFilmsAtTheCursorsPlace) {
    MVOptionsAndSettings& options = MVOptionsAndSettings::sharedManager();
    options.safelyChangeMVModeWithoutKVO(1);
    MVSynchronization::sharedManager().safelyChangeSyncIndexOfPositionWithoutKVO(10);
    MVVideoView pane;
    pane.resize(660, 270);
    MVVideoController controller;
    controller.setVideoView(&pane);
    auto faster = lap(1.0);
    auto slower = lap(1.06);
    controller.setArrayOfSelectedLaps({slower, faster});
    controller.initSubviews();
    const std::vector<MVVideoFilmView*> films = controller.films();
    ASSERT_EQ(films.size(), 2u);
    ASSERT_TRUE(MainQueuePump::until([&] {
        return atRest(*films[0]) && atRest(*films[1]) && shownFrame(*films[0]) >= 0 &&
               shownFrame(*films[1]) >= 0;
    }));
    controller.updateVideoPositionForPositionBased();
    ASSERT_TRUE(MainQueuePump::until([&] { return atRest(*films[0]) && atRest(*films[1]); }));
    const int start = shownFrame(*films[0]);
    controller.play();
    ASSERT_TRUE(MainQueuePump::until([&] { return shownFrame(*films[0]) >= start + 125; }));
    const double k = MVSynchronization::sharedManager().syncIndexOfPosition();
    const double shownFaster = lapTimeOf(shownFrame(*films[0]));
    const double shownSlower = lapTimeOf(shownFrame(*films[1]));
    controller.pause();
    std::printf(
        "cursor at %.0f: faster film %.2f s (place %.2f s), slower film %.2f s (place %.2f s)\n", k,
        shownFaster, faster->calculatePositionTimestamp(k), shownSlower,
        slower->calculatePositionTimestamp(k));
    // The cursor follows the reference film's time reports, a few of which come each second;
    // the other film shows the place the reference film shows.
    EXPECT_NEAR(shownFaster, faster->calculatePositionTimestamp(k), 0.35);
    const double place = double(faster->calculatePositionIndex(shownFaster));
    EXPECT_NEAR(shownSlower, slower->calculatePositionTimestamp(place), 0.2);
    controller.removeSubviews();
    options.safelyChangeMVModeWithoutKVO(0);
}

// Where the first picture of a file lies in it, and its size in bytes, as ffprobe reads them; none
// when it cannot tell.
std::optional<std::pair<std::uintmax_t, std::uintmax_t>> firstPictureBytes(
    const std::filesystem::path& file) {
    platform::ProcessOptions options;
    options.timeout = std::chrono::seconds(30);
    const auto result = platform::runProcess(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1",
         "-show_entries", "packet=pos,size", "-of", "default=noprint_wrappers=1", file.string()},
        options);
    std::istringstream lines(result.standardOutput);
    std::optional<std::uintmax_t> pos, size;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pos=", 0) == 0) pos = std::strtoull(line.c_str() + 4, nullptr, 10);
        if (line.rfind("size=", 0) == 0) size = std::strtoull(line.c_str() + 5, nullptr, 10);
    }
    if (!pos || !size) return std::nullopt;
    return std::pair{*pos, *size};
}

// A lap whose video runs over from a file of which no frame is readable (an interrupted copy
// that kept its index: cut inside its first picture, or right after the index) into a readable
// one. While the unreadable file is on screen the film says "Video not available" and shows no
// picture, stale or black; play and pause keep their meaning; the readable file, once on screen,
// shows its frames and clears the message, which comes back with the unreadable file.
TEST_F(VideoFilmEngine, AFileWithNoReadableFrameSaysVideoNotAvailable) {
    for (const double part : {0.5, 0.0}) {
        SCOPED_TRACE(part);
        testing_support::ClipOptions o;
        o.seconds = 20;
        o.framesPerSecond = 25;
        o.keyFrameInterval = 250;
        o.codec = "libx264";
        o.bFrames = 3;
        o.indexFirst = true;
        const std::filesystem::path cut = dir / ("cut-" + std::to_string(int(part * 10)) + ".mp4");
        ASSERT_TRUE(testing_support::makeNumberedClip(cut, o));
        const auto first = firstPictureBytes(cut);
        ASSERT_TRUE(first);
        std::filesystem::resize_file(cut, first->first + std::uintmax_t(part * first->second));

        auto made = lap();
        made->setVideoTimestampStart(15000);
        made->setVideoURLs(std::vector<std::filesystem::path>{cut, file});
        testing_support::ScopedHook<&MVVideoFilmView::setVideoTimeLookup> overFiles{
            [](const MVLap& lap, double t) {
                const double ms =
                    double(lap.videoTimestampStart()) + (t - lap.timestampStart()) * 1000.0;
                return ms < 20000 ? ms : ms - 20000;
            }};
        MVVideoFilmView view(made, MVHelper::Gui::FasterColor(), true);
        view.resize(324, 244);
        auto settled = [&](int file) {
            return view.didParsed() && view.activeFile() == file && view.player(file) &&
                   !view.player(file)->isSeeking() && !view.isPlaying();
        };
        view.setPosition(2);
        ASSERT_TRUE(MainQueuePump::until(
            [&] { return settled(0) && view.player(1) && view.isShowingNoVideoMessage(); },
            kHangLimit));
        EXPECT_EQ(shownFrame(view), -1);
        // Play plays from there (a file that holds nothing to play may have reached its end at
        // once), Pause pauses, and the message stays.
        view.play();
        const MVVideoPlayer::State state = view.player(0)->state();
        EXPECT_TRUE(view.isPlaying() || state == MVVideoPlayer::Ended ||
                    state == MVVideoPlayer::Error)
            << state;
        view.pause();
        EXPECT_FALSE(view.isPlaying());
        EXPECT_TRUE(view.isShowingNoVideoMessage());
        EXPECT_EQ(shownFrame(view), -1);

        view.setPosition(8);  // 3 s into the readable file
        ASSERT_TRUE(MainQueuePump::until([&] { return settled(1); }, kHangLimit));
        EXPECT_FALSE(view.isShowingNoVideoMessage());
        EXPECT_EQ(shownFrame(view), 75);
        view.setPosition(1);
        ASSERT_TRUE(MainQueuePump::until(
            [&] { return settled(0) && view.isShowingNoVideoMessage(); }, kHangLimit));
        EXPECT_EQ(shownFrame(view), -1);
    }
}

}  // namespace
