// The still decoder on the picture sizes phones and editors write (portrait, square, rotated,
// widths the scaler's vector code does not divide) and on a camera's short transport stream, with
// FFmpeg's libraries themselves.
//
// FFmpeg's scaler is vector code of a library built without the address sanitizer, which does
// not see it write past a buffer. Under the sanitizer this test binary puts a check of its own
// in front of sws_scale: every destination row the scaler is about to write, with the whole
// blocks its vector code writes (up to 64 bytes), must be memory the buffer owns; a destination
// too short for them is a test failure, where a normal build corrupts the heap.
#include "tests/support/RealVideoFolder.h"
#include "tests/support/TempDir.h"
#include "tests/views/NumberedFrames.h"

#include "views/MVVideoPictureSize.h"
#include "views/MVVideoStillDecoder.h"
#include "views/MVVlcPlayer.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QTransform>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define GRIDLARK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIDLARK_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef GRIDLARK_ADDRESS_SANITIZER
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>

// The scaler with its destination checked first (see the top of the file).
extern "C" int sws_scale(SwsContext* context, const std::uint8_t* const source[],
                         const int sourceStride[], int sliceY, int sliceHeight,
                         std::uint8_t* const destination[], const int destinationStride[]) {
    using Scale = int (*)(SwsContext*, const std::uint8_t* const[], const int[], int, int,
                          std::uint8_t* const[], const int[]);
    static const auto real = reinterpret_cast<Scale>(dlsym(RTLD_NEXT, "sws_scale"));
    std::int64_t width = 0;
    std::int64_t height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    av_opt_get_int(context, "dstw", 0, &width);
    av_opt_get_int(context, "dsth", 0, &height);
    av_opt_get_pixel_fmt(context, "dst_format", 0, &format);
    const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
    for (int plane = 0; description && plane < 4 && destination[plane]; ++plane) {
        const int rowBytes = av_image_get_linesize(format, int(width), plane);
        if (rowBytes <= 0) break;
        const bool chroma =
            (plane == 1 || plane == 2) && !(description->flags & AV_PIX_FMT_FLAG_RGB);
        const int rows =
            chroma ? AV_CEIL_RSHIFT(int(height), description->log2_chroma_h) : int(height);
        const std::size_t span = std::size_t(destinationStride[plane]) * std::size_t(rows - 1) +
                                 std::size_t(FFALIGN(rowBytes, 64));
        if (const void* outside = __asan_region_is_poisoned(destination[plane], span)) {
            ADD_FAILURE() << "sws_scale would write " << width << "x" << height << " plane "
                          << plane << " (stride " << destinationStride[plane] << ") "
                          << (static_cast<const std::uint8_t*>(outside) - destination[plane])
                          << " bytes into a buffer of fewer than " << span << " bytes";
        }
    }
    return real(context, source, sourceStride, sliceY, sliceHeight, destination, destinationStride);
}
#endif

namespace {

using testing_support::ClipOptions;
using testing_support::readFrameNumber;

// Waits that only a hang outlasts, on a busy computer.
constexpr std::chrono::seconds kHangLimit{60};

// A decoder of one file whose answers are waited for one at a time, and the reports of its
// decoding ahead.
class StillSource {
  public:
    StillSource(const std::filesystem::path& file, int maxWidth)
        : decoder_(
              file, maxWidth,
              [this](MVVideoStillDecoder::Still still) {
                  // As the player does when Play comes right after the picture.
                  if (restOnPicture) decoder_.rest();
                  std::lock_guard lock(mutex_);
                  still_ = std::move(still);
                  arrived_.notify_all();
              },
              {},
              [this](int frames) {
                  std::lock_guard lock(mutex_);
                  ahead_ = frames;
                  arrived_.notify_all();
              }) {}

    std::optional<MVVideoStillDecoder::Still> at(std::int64_t ms) {
        std::unique_lock lock(mutex_);
        still_.reset();
        ahead_.reset();
        decoder_.request(++number_, ms);
        if (!arrived_.wait_for(lock, kHangLimit, [this] { return still_.has_value(); })) {
            return std::nullopt;
        }
        return std::move(still_);
    }
    // The frames decoded ahead after the last answer, once that has ended.
    std::optional<int> aheadDone() {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, kHangLimit, [this] { return ahead_.has_value(); })) {
            return std::nullopt;
        }
        return ahead_;
    }
    std::atomic<bool> restOnPicture{false};

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<MVVideoStillDecoder::Still> still_;
    std::optional<int> ahead_;
    std::uint64_t number_ = 0;
    MVVideoStillDecoder decoder_;  // last: its thread stops before the rest goes
};

struct SizeCase {
    const char* name;
    int width;
    int height;
    int rotation;  // clockwise, as shown
    int bFrames;
};

// As the devices write them: the phone's portrait clip (coded landscape, shown turned), the
// thermal camera's, portrait and square video of phones and editors, an editor's odd width.
const SizeCase kSizes[] = {
    {"phone portrait 568x320 turned", 568, 320, 90, 0},
    {"thermal camera 1080x1440", 1080, 1440, 0, 2},
    {"portrait 1080x1920", 1080, 1920, 0, 2},
    {"square 1080x1080", 1080, 1080, 0, 2},
    {"editor 1000x562", 1000, 562, 0, 0},
    // Larger than 1080p: shrunk by several threads.
    {"action camera 2704x1520", 2704, 1520, 0, 3},
    {"phone 4K portrait 3840x2160 turned", 3840, 2160, 90, 2},
};

TEST(VideoStillDecoder, PicturesOfEveryWidthAreWholeUprightAndExact) {
    testing_support::TempDir dir;
    constexpr int kFramesPerSecond = 10;
    for (const SizeCase& size : kSizes) {
        SCOPED_TRACE(size.name);
        ClipOptions options;
        options.width = size.width;
        options.height = size.height;
        options.rotation = size.rotation;
        options.seconds = 1;
        options.framesPerSecond = kFramesPerSecond;
        options.keyFrameInterval = 5;
        options.codec = "libx264";
        options.bFrames = size.bFrames;
        const std::filesystem::path clip =
            dir / (std::to_string(size.width) + "x" + std::to_string(size.height) + ".mp4");
        ASSERT_TRUE(testing_support::makeNumberedClip(clip, options));
        // As the player shows them, and scaled down to a width no block size divides.
        for (const int maxWidth : {MVVlcPlayer::kMaxFrameWidth, 333}) {
            SCOPED_TRACE("at most " + std::to_string(maxWidth) + " wide");
            const QSize shown =
                MVVideoPictureSize::shown(QSize(size.width, size.height), size.rotation, maxWidth);
            StillSource source(clip, maxWidth);
            for (const int frame : {0, 3, 7, 9, 4}) {
                const auto still = source.at(frame * 1000 / kFramesPerSecond + 50);
                ASSERT_TRUE(still.has_value()) << "no answer for frame " << frame;
                ASSERT_TRUE(still->ok()) << "frame " << frame;
                EXPECT_EQ(still->picture.size(), shown) << "frame " << frame;
                const QImage asCoded =
                    still->picture.transformed(QTransform().rotate(-size.rotation));
                EXPECT_EQ(readFrameNumber(asCoded), frame);
            }
        }
    }
}

// A camera's transport stream (as AVCHD cameras write their clips): times from a second on, one
// key frame at the start, reordered frames. Seeking it by time lands past that key frame.
TEST(VideoStillDecoder, ShortTransportStreamGivesExactPictures) {
    testing_support::TempDir dir;
    const std::filesystem::path clip = dir / "00001.mts";
    constexpr int kFramesPerSecond = 25;
    ASSERT_TRUE(testing_support::runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.52", "-vf",
         "geq=lum='255*bitand(floor(N/pow(2,floor(X*" +
             std::to_string(testing_support::kNumberBits) + "/W))),1)':cb=128:cr=128",
         "-c:v", "libx264", "-bf", "2", "-g", "100", "-pix_fmt", "yuv420p", "-output_ts_offset",
         "1.12"},
        clip));
    StillSource source(clip, MVVlcPlayer::kMaxFrameWidth);
    const auto first = source.at(0);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->ok());
    EXPECT_EQ(readFrameNumber(first->picture), 0);
    for (const int frame : {5, 12, 0, 7, 3}) {
        const auto still = source.at(first->videoStartMs + frame * 1000 / kFramesPerSecond + 10);
        ASSERT_TRUE(still.has_value()) << "no answer for frame " << frame;
        ASSERT_TRUE(still->ok()) << "frame " << frame;
        EXPECT_EQ(readFrameNumber(still->picture), frame);
    }
}

// A variable-rate clip (as phones and thermal cameras write them) with B-frames that no frame
// refers to, one of them before a gap of 0.44 s: the picture of a time in the gap is that frame,
// however far into the gap; frame after frame forward and back are exact too.
TEST(VideoStillDecoder, VariableRateClipGivesTheFrameBeforeALongGap) {
    testing_support::TempDir dir;
    const std::filesystem::path clip = dir / "variable.mp4";
    ASSERT_TRUE(testing_support::runFfmpeg(
        {"-f", "lavfi", "-i", "color=black:size=320x240:rate=25:duration=1.6", "-vf",
         "geq=lum='255*bitand(floor(N/pow(2,floor(X*" +
             std::to_string(testing_support::kNumberBits) +
             "/W))),1)':cb=128:cr=128,settb=1/1000,setpts='N*40+gte(N,20)*400'",
         "-fps_mode", "passthrough", "-c:v", "libx264", "-x264-params",
         "bframes=3:b-adapt=0:b-pyramid=none:scenecut=0:keyint=100", "-pix_fmt", "yuv420p",
         "-video_track_timescale", "1000", "-an"},
        clip));
    // Frame n shows at 40 n ms, from frame 20 on 400 ms later.
    auto shownAt = [](int frame) { return frame * 40 + (frame >= 20 ? 400 : 0); };
    StillSource source(clip, MVVlcPlayer::kMaxFrameWidth);
    std::vector<std::pair<std::int64_t, int>> asked{{1150, 19}, {780, 19}, {1199, 19},
                                                    {1200, 20}, {700, 17}, {1000, 19}};
    for (int frame = 10; frame <= 24; ++frame) asked.emplace_back(shownAt(frame) + 5, frame);
    for (int frame = 24; frame >= 14; --frame) asked.emplace_back(shownAt(frame) + 5, frame);
    for (const auto& [ms, frame] : asked) {
        const auto still = source.at(ms);
        ASSERT_TRUE(still.has_value()) << "no answer at " << ms << " ms";
        ASSERT_TRUE(still->ok()) << ms << " ms";
        EXPECT_EQ(readFrameNumber(still->picture), frame) << ms << " ms";
    }
}

constexpr int kStepClipRate = 25;

// A small H.264 clip with three B-frames, 25 frames a second, each frame showing its number; or
// one of frames larger than 1080p (`large`), which the decoder decodes on kLargeFrameThreads.
ClipOptions stepClip(int seconds, int keyFrameInterval, bool large = false) {
    ClipOptions options;
    options.width = large ? 2048 : 320;
    options.height = large ? 1152 : 240;
    options.seconds = seconds;
    options.framesPerSecond = kStepClipRate;
    options.keyFrameInterval = keyFrameInterval;
    options.codec = "libx264";
    options.bFrames = 3;
    return options;
}

// Steps back among frames a jump decoded are answered from the frames kept on the way, also
// where the jump skipped frames no other frame refers to (each of those is its own time's
// picture when asked for); steps back beyond them, and forward again (also over a key frame,
// which is decoded from rather than decoding on), are exact too.
TEST(VideoStillDecoder, StepsBackAmongDecodedFramesAreExact) {
    testing_support::TempDir dir;
    const std::filesystem::path clip = dir / "steps.mp4";
    ASSERT_TRUE(testing_support::makeNumberedClip(clip, stepClip(2, 25)));
    std::vector<int> frames{22};
    for (int frame = 21; frame >= 0; --frame) frames.push_back(frame);
    for (const int frame : {47, 30, 29, 31, 44, 48, 26, 25, 24, 49, 3, 20, 27}) {
        frames.push_back(frame);
    }
    StillSource source(clip, MVVlcPlayer::kMaxFrameWidth);
    for (const int frame : frames) {
        const auto still = source.at(frame * 1000 / kStepClipRate + 20);
        ASSERT_TRUE(still.has_value()) << "no answer for frame " << frame;
        ASSERT_TRUE(still->ok()) << "frame " << frame;
        EXPECT_EQ(readFrameNumber(still->picture), frame);
        EXPECT_EQ(still->ms, frame * 1000 / kStepClipRate);
    }
}

// The frame after a jump's picture, decoded with it and kept, is the picture from its own time on
// and not a millisecond before: asked for at once after the jump (no decoding ahead in between),
// with B-frames shown out of their decoding order and without, and one frame before a key frame;
// on frames larger than 1080p too, whose decoder's frame threads hand each frame out only once
// several more have been sent.
TEST(VideoStillDecoder, NextFrameAfterAJumpShowsFromItsOwnTime) {
    testing_support::TempDir dir;
    for (const auto& [bFrames, large] : {std::pair{0, false}, {3, false}, {0, true}, {3, true}}) {
        SCOPED_TRACE(std::to_string(bFrames) + (large ? " B-frames, large" : " B-frames"));
        ClipOptions options = stepClip(2, 10, large);
        options.bFrames = bFrames;
        const std::filesystem::path clip =
            dir / ("next-" + std::to_string(bFrames) + (large ? "-large" : "") + ".mp4");
        ASSERT_TRUE(testing_support::makeNumberedClip(clip, options));
        StillSource source(clip, MVVlcPlayer::kMaxFrameWidth);
        for (const int frame : {33, 4, 18, 45, 8, 28}) {
            const int ms = frame * 1000 / kStepClipRate;
            const int next = (frame + 1) * 1000 / kStepClipRate;
            // The jump, then just before the next frame, at it, and just before the one after.
            const std::pair<int, int> asked[] = {
                {ms + 20, frame}, {next - 1, frame}, {next, frame + 1}, {next + 39, frame + 1}};
            for (const auto& [at, shown] : asked) {
                const auto still = source.at(at);
                ASSERT_TRUE(still.has_value()) << "no answer at " << at;
                ASSERT_TRUE(still->ok()) << "at " << at;
                EXPECT_EQ(readFrameNumber(still->picture), shown) << "at " << at;
                EXPECT_EQ(still->ms, shown * 1000 / kStepClipRate) << "at " << at;
            }
        }
    }
}

// Steps forward and back, across key frames, with the decoding ahead after each step ended,
// overtaken by the next step, or stopped by Play (rest) as the picture came: every picture is
// exact. A step forward decodes the next frames ahead and a step back the frames before those
// kept, until the next request; after rest, nothing until then. The same on frames larger than
// 1080p, decoded on more threads.
class StillDecoderSteps : public testing::TestWithParam<bool> {};

TEST_P(StillDecoderSteps, StepsWithDecodingAheadAreExact) {
    testing_support::TempDir dir;
    const std::filesystem::path clip = dir / "ahead.mp4";
    ASSERT_TRUE(testing_support::makeNumberedClip(clip, stepClip(4, 10, GetParam())));
    // A jump, steps back over three key frames, steps forward among the frames decoded, a jump
    // and steps forward over two key frames, a jump back and steps back to the first frame.
    std::vector<int> frames{57};
    for (int frame = 54; frame >= 27; frame -= 3) frames.push_back(frame);
    for (int frame = 28; frame <= 34; ++frame) frames.push_back(frame);
    for (int frame = 78; frame <= 92; frame += 2) frames.push_back(frame);
    for (const int frame : {12, 11, 9, 5, 2, 0}) frames.push_back(frame);
    enum class Ahead { Ends, Overtaken, Rests };
    for (const Ahead ahead : {Ahead::Ends, Ahead::Overtaken, Ahead::Rests}) {
        SCOPED_TRACE(int(ahead));
        StillSource source(clip, MVVlcPlayer::kMaxFrameWidth);
        source.restOnPicture = ahead == Ahead::Rests;
        int before = -1;
        int forward = 0;  // frames decoded ahead after steps forward
        int back = 0;     // and back
        for (const int frame : frames) {
            const auto still = source.at(frame * 1000 / kStepClipRate + 20);
            ASSERT_TRUE(still.has_value()) << "no answer for frame " << frame;
            ASSERT_TRUE(still->ok()) << "frame " << frame;
            EXPECT_EQ(readFrameNumber(still->picture), frame);
            const bool step = before >= 0 && std::abs(frame - before) < kStepClipRate;
            const bool stepForward = frame > before;
            before = frame;
            if (ahead == Ahead::Overtaken || !step) continue;
            const auto decoded = source.aheadDone();
            ASSERT_TRUE(decoded.has_value()) << "no decoding ahead after frame " << frame;
            (stepForward ? forward : back) += *decoded;
        }
        if (ahead == Ahead::Ends) {
            EXPECT_GT(forward, 0);
            EXPECT_GT(back, 0);
        } else if (ahead == Ahead::Rests) {
            EXPECT_EQ(forward + back, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VideoStillDecoder, StillDecoderSteps, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "LargeFrames" : "SmallFrames";
                         });

// The files cameras and phones wrote, when they are at hand beside the project.
TEST(VideoStillDecoder, RealCameraAndPhoneFilesGivePictures) {
    const std::filesystem::path folder = testing_support::realVideoFolder();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        GTEST_SKIP() << "no camera files at " << folder << " (GRIDLARK_REAL_VIDEO names them)";
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        StillSource source(file, MVVlcPlayer::kMaxFrameWidth);
        for (const std::int64_t ms : {0, 400, 1500, 300, 60000}) {
            const auto still = source.at(ms);
            ASSERT_TRUE(still.has_value()) << "no answer at " << ms << " ms";
            EXPECT_TRUE(still->ok()) << ms << " ms";
        }
    }
}

}  // namespace
