#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The still picture of a video file at a time: the frame whose presentation time is the nearest
// at or before it (the first frame for a time before it, the last one past the end). Times are on
// the file's clock, the one the engine plays by and the session's video times are on: from the
// file's time 0, so a video stream that starts after it (sound first, or frames reordered without
// an edit list) shows its first frame at its own time, not at 0 (a transport stream counts from
// its first timestamp). A file cut short that kept its index (an interrupted copy, a camera whose
// battery died) answers a time past the cut with its last readable frame. It seeks to the key
// frame at or before the time and decodes forward in presentation order. The file stays open
// between requests, and a request a little ahead of the last picture decodes on from there without
// seeking, so scrubbing forward costs only the frames in between. On the way to a time it skips
// the frames that no other frame refers to and that cannot be its picture. The frames it decodes
// are kept at the picture's size (as 8-bit YUV 4:2:0, at most kKeptBytes, those nearest the last
// time asked for), so a request among frames decoded before, a step back within what a jump
// decoded, has its picture without decoding. After a step (a request within kDecodeOnLimitMs of
// the one before) it decodes ahead in the step's direction while nothing is asked for: forward
// the next few frames, back the frames before the kept ones from the key frame before them; a
// request, rest() or the destructor stops that at the next packet. The picture is upright
// (a stream shown rotated, as phones write portrait video, is turned as it is shown) and sized by
// MVVideoPictureSize.
//
// The file is opened at once, on the decoder's thread, and what it holds is told (`Opened`) before
// any picture is delivered.
//
// Threads: request() may be called from any thread; the work runs on the decoder's own thread,
// which also makes the deliveries. A request replaces one that has not been answered yet: the
// overtaken one is dropped, also in the middle of its decoding, and is never delivered.
// Destroying the decoder stops its thread (an open or a read under way is interrupted) and waits
// for it; no delivery is made after the destructor returns.
class MVVideoStillDecoder {
  public:
    struct Still {
        std::uint64_t request = 0;
        std::int64_t targetMs = 0;  // the time asked for
        std::int64_t ms = 0;        // the presentation time of the picture, ms of the file's clock
        QImage picture;             // 32-bit RGB; null when no frame could be decoded
        // The file cannot be opened or has no video the decoder reads: no request will ever
        // have a picture.
        bool unreadable = false;
        // The time lies past the last frame the file gives (its end, or the end of the readable
        // part of a file cut short): the picture is that frame.
        bool pastReadableEnd = false;
        // The video's first frame, ms of the file's clock (later than 0 for a video that starts
        // after the file's time 0).
        std::int64_t videoStartMs = 0;
        bool ok() const { return !picture.isNull(); }
    };
    using Delivery = std::function<void(Still)>;
    // What the file holds, once it is open.
    struct Facts {
        bool unreadable = false;        // as Still::unreadable
        std::int64_t videoStartMs = 0;  // as Still::videoStartMs
        bool mp4 = false;               // an MP4 or QuickTime file
        bool transportStream = false;   // an MPEG transport stream
        // The video stream's end, ms of the file's clock, as the demuxer reads it from the
        // file's index (its first frame's time plus its duration); 0 when the file does not
        // tell. Other tracks (sound, data, timecode) may run on past it.
        std::int64_t videoEndMs = 0;
        // A file cut short that kept its index: where its video's data ends (the time of the
        // first frame whose data the file no longer holds whole), ms of the file's clock; -1 for
        // a whole file.
        std::int64_t readableEndMs = -1;
        // The video's coded size and the clockwise turn it is shown with (0, 90, 180 or 270);
        // empty when the file has no video the decoder reads.
        QSize size;
        int rotation = 0;
        // Its frames have more than kLargeFramePixels (larger than 1080p, whatever their bits per
        // sample): a decoder of them holds some 150 MB at 4K.
        bool largeFrames = false;
        // Its frames take more than kIdleReleaseFrameBytes (large ones, or of more than 8 bits
        // per sample, as a phone's HDR film).
        bool costlyFrames = false;
    };
    using Opened = std::function<void(Facts)>;

    // After each step, once decoding ahead has ended or given way: how many frames it decoded
    // (on the decoder's thread).
    using Ahead = std::function<void(int frames)>;
    // Idle kIdleRelease, a decoder of frames over kIdleReleaseFrameBytes has given its decoder back
    // (on the decoder's thread): from here until the next request it holds only its kept frames.
    using Idle = std::function<void()>;

    // Pictures wider than `maxWidth` are scaled down to it.
    MVVideoStillDecoder(std::filesystem::path file, int maxWidth, Delivery deliver,
                        Opened opened = {}, Ahead ahead = {}, Idle idle = {});
    ~MVVideoStillDecoder();
    MVVideoStillDecoder(const MVVideoStillDecoder&) = delete;
    MVVideoStillDecoder& operator=(const MVVideoStillDecoder&) = delete;

    void request(std::uint64_t number, std::int64_t ms);
    // The picture rests and the engine is about to play: decoding ahead stops at once (at the
    // next packet) and starts again only after the next request. Unless a request comes first,
    // the kept frames and the decoder itself are given back (each of the decoder's threads keeps
    // full-size frames to decode into: at 4K some 12 MB each); the next request opens a fresh
    // one and seeks. While the engine plays, its own pictures take the memory.
    void rest();
    // Another film of large frames is on screen beside this one (any thread): from the next
    // request on, a decoder of large frames decodes on kLargeFrameSharedThreads, and one it
    // holds with another count is given back first (its kept frames stay). A paused seek moves
    // both films at once, and their two decoders, each holding full-size pictures per thread,
    // decoded side by side on the same processors.
    void setBesideLargeFilm(bool beside);
    // The threads of the decoder it opened last (0: none yet). For tests.
    int threadsOfLastDecoder() const { return lastThreads_.load(); }

    // What a decoder keeps of decoded frames: 1080p video is kept at 1280x720, 1.4 MB a frame,
    // so about 23 frames (three quarters of a second at 30 frames a second).
    static constexpr std::size_t kKeptBytes = std::size_t(32) << 20;
    // A request further than this ahead of the last decoded frame seeks rather than decoding on.
    static constexpr std::int64_t kDecodeOnLimitMs = 1000;
    // Frames decoded ahead after a step forward.
    static constexpr std::size_t kAheadFrames = 3;
    // Decoding back after a step back starts only after this pause without a request: its seek
    // leaves the frames the decoder stands at, which a step forward at once decodes on from.
    static constexpr std::chrono::milliseconds kBackAheadPause{40};
    // Once nothing has been asked for this long (decoding ahead ended), a decoder of frames of
    // more than kIdleReleaseFrameBytes is given back as at rest(), the kept frames staying: a
    // paused film that is not scrubbed holds only its kept frames and the open file (at 4K the
    // decoder holds some 150 MB more). Films of 8-bit 1080p frames or smaller keep theirs, which a
    // step or Play after a look goes on from (a camcorder's transport stream plays on the stills).
    static constexpr std::chrono::milliseconds kIdleRelease{1000};
    static constexpr int kIdleReleaseFrameBytes = 1920 * 1088 * 3 / 2;
    // Frames of more pixels than this are large (Facts::largeFrames). A 10-bit 1080p frame takes
    // twice the bytes of an 8-bit one, but a film of them costs the memory of a 1080p film, not
    // of a 4K one.
    static constexpr int kLargeFramePixels = 1920 * 1088;
    static constexpr bool isLarge(std::int64_t width, std::int64_t height) {
        return width * height > kLargeFramePixels;
    }
    // The decoder's threads: enough to keep a paused seek quick, few enough that each film's
    // decoder holds only a few pictures beside the engine's own (each frame thread keeps a
    // decoder context and the pictures it decodes into: four hold some 15 MB more than two for a
    // 1080p film, and take a paused seek on a 1080p camera file from about 150 ms to 110 ms).
    static constexpr int kThreads = 4;
    // The decoder's threads for large frames. A jump decodes every frame from the key frame before
    // the time (a camera's 4K film has almost no frames that others do not refer to), each on one
    // thread: on a 4K camera file a frame took some 40 ms alone, 15 to 20 ms in turn on four
    // threads, 10 to 14 ms on eight, also beside busy processes. Each frame thread holds about
    // 12 MB more, given back with the decoder once the picture rests (kIdleRelease).
    static constexpr int kLargeFrameThreads = 8;
    // The same beside another film of large frames (setBesideLargeFilm): the two decoders decode
    // at once, so together they use the processors as one decoder of kLargeFrameThreads does,
    // and each holds some 95 MB less at 4K (a 4K camera film's decoder held 270 MB decoding a
    // second on eight threads, 175 MB on four).
    static constexpr int kLargeFrameSharedThreads = 4;
    // The threads that shrink each decoded frame larger than 1080p to the kept frame's size.
    static constexpr int kShrinkThreads = 4;

    struct Stream;

  private:
    void run();
    bool decode(Still& still);
    // The last readable frame before `target`, which lies past the readable part of the file;
    // false when a newer request overtook this one.
    bool lastReadableFrame(Still& still);
    // Whether a request newer than `number` is waiting.
    bool overtaken(std::uint64_t number);
    // Whether decoding ahead gives way: a request waits, the decoder stops or rests.
    bool waiting();
    // Whether decoding ahead gives way within `pause`.
    bool waitsFor(std::chrono::milliseconds pause);
    void decodeAhead(std::int64_t target, std::optional<std::int64_t> before);
    // The threads a decoder of large frames is opened with now (setBesideLargeFilm).
    int largeThreads() const {
        return besideLargeFilm_ ? kLargeFrameSharedThreads : kLargeFrameThreads;
    }

    const std::filesystem::path file_;
    const int maxWidth_;
    Delivery deliver_;
    Opened opened_;
    Ahead ahead_;
    Idle idle_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool hasRequest_ = false;
    bool resting_ = false;
    bool dropKept_ = false;  // rest() asked for the kept frames to go
    std::atomic<bool> stop_{false};
    std::atomic<bool> besideLargeFilm_{false};
    std::atomic<int> lastThreads_{0};
    std::uint64_t number_ = 0;
    std::int64_t ms_ = 0;
    std::unique_ptr<Stream> stream_;  // decoder thread only
    std::thread thread_;
};
