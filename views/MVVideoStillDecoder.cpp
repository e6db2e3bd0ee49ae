#include "views/MVVideoStillDecoder.h"

#include "views/MVVideoLog.h"
#include "views/MVVideoPictureSize.h"
#include "views/MVVideoStreamEnd.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QTransform>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace {

constexpr AVRational kMilliseconds{1, 1000};
// A seek that lands after the time asked for is made again this much earlier, in turn.
constexpr std::array<std::int64_t, 3> kSeekBackoffMs{1000, 4000, 15000};
// The presentation times of the packets read since a seek that are remembered.
constexpr std::size_t kReadTimesKept = 4096;
// The search for the end of the readable part of a file cut short stops this close to it and
// decodes on from there.
constexpr std::int64_t kReadableSearchMs = 2000;
// The bytes the scaler's widest vector writes at once: the rows of a picture it writes are
// padded to a whole number of them.
constexpr int kRowAlignment = 64;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

FramePtr newFrame() {
    return FramePtr(av_frame_alloc());
}

std::int64_t timestampOf(const AVFrame& frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

// The clockwise turn the stream is shown with (its display matrix): 0, 90, 180 or 270.
int rotationOf(const AVStream& stream) {
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    const double counterclockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterclockwise)) return 0;
    const long quarter = std::lround(-counterclockwise / 90.0);
    return int(((quarter % 4) + 4) % 4) * 90;
}

}  // namespace

// The open file and its decoder, with the last two frames decoded (in presentation order):
// `before` and `last`, and the frames kept around the time asked for. Decoder thread only.
struct MVVideoStillDecoder::Stream {
    // A decoded frame kept at the picture's size, as the decoder's YUV.
    struct Kept {
        FramePtr frame;
        std::size_t bytes = 0;
        // The kept frame before it is the one shown just before it: no frame lies between.
        bool linked = false;
        // The time of the frame shown next after it (from `origin`), once the packets read tell:
        // it is the picture of every time before that.
        std::optional<std::int64_t> until;
    };

    AVFormatContext* format = nullptr;
    // Null while the engine plays (releaseDecoder()); made again for the next request.
    AVCodecContext* codec = nullptr;
    const AVCodec* decoder = nullptr;
    // The threads a decoder of large frames is opened with, and those the open one was asked for
    // (the decoder may run on fewer: one that cannot share its work runs on one).
    int largeThreads = kLargeFrameThreads;
    int askedThreads = 0;
    std::atomic<int>* openedThreads = nullptr;  // told each decoder's threads
    SwsContext* scaler = nullptr;
    SwsContext* shrinker = nullptr;      // decoded frames to kept ones
    std::array<int, 5> shrinkerShape{};  // what it shrinks: width, height, format; to width, height
    // The kept frames' memory, used again as frames are dropped (none is given back to the
    // allocator in between), for frames of `keptSize`.
    AVBufferPool* keptPool = nullptr;
    QSize keptSize;
    int maxWidth = 0;
    AVPacket* packet = nullptr;
    int index = -1;
    AVRational timeBase{1, 1000};
    std::int64_t origin = 0;      // the timestamp of the file's time 0
    std::int64_t videoStart = 0;  // ms of the file's clock
    std::int64_t videoEnd = 0;    // ms of the file's clock; 0: unknown
    bool mp4 = false;
    int rotation = 0;
    // A frame's time at the stream's frame rate, in `timeBase`; 0 when it does not tell.
    std::int64_t frameTicks = 0;
    FramePtr before;
    FramePtr last;
    std::deque<FramePtr> queued;       // decoded after `last`, not taken yet
    std::int64_t skipTargetMs = -1;    // the time asked for, -1 for none: see receive()
    std::set<std::int64_t> readTimes;  // of the packets read since the seek, from `origin`
    // The decoding time of the last packet read since the seek, from `origin` (none yet), and
    // whether a packet without a presentation time was read since.
    std::optional<std::int64_t> lastReadDts;
    bool unplacedRead = false;
    bool drained = false;  // the decoder gave its last frame: only a seek goes on
    // How much later a key frame is shown than decoded, as the last key frame read tells (an
    // MP4 file's index goes by decoding times): 0 until one is read.
    std::int64_t keyShowDelay = 0;
    // Decoding back ahead left the decoder before the times asked for: the next request does not
    // decode on from it.
    bool aside = false;
    std::atomic<bool>* stop = nullptr;
    // The kept frames by their timestamps (from `origin`), and what they take; those farthest
    // from `keptAround` (the time asked for last, from `origin`) go first.
    std::map<std::int64_t, Kept> kept;
    std::size_t keptBytes = 0;
    std::int64_t keptAround = 0;
    // The timestamp of the frame the decoder gave last since the seek; none after a seek or a
    // frame it gave without one.
    std::optional<std::int64_t> given;
    // Of the packets skipped since the seek (see early()), from `origin`.
    std::set<std::int64_t> skippedTimes;
    // While set and true, receive() reads no more packets (decoding ahead gives way).
    std::function<bool()> givesWay;
    // The last frame to keep, shrunk on a thread of its own while the decoder goes on (by its
    // timestamp, from `origin`), and its kept frame to come; the shrinker and the kept frames'
    // pool are that thread's until settleShrink().
    std::optional<std::int64_t> shrinking;
    std::future<FramePtr> shrunk;

    ~Stream() {
        dropKept();
        sws_freeContext(shrinker);
        sws_freeContext(scaler);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Gives every kept frame's memory back (the pool is freed once its last frame is dropped).
    void dropKept() {
        settleShrink();
        kept.clear();
        keptBytes = 0;
        av_buffer_pool_uninit(&keptPool);
        keptSize = QSize();
    }

    static int interrupted(void* opaque) { return static_cast<std::atomic<bool>*>(opaque)->load(); }

    bool open(const std::filesystem::path& file, std::atomic<bool>* stopFlag, int widest) {
        stop = stopFlag;
        maxWidth = widest;
        format = avformat_alloc_context();
        if (!format) return false;
        format->interrupt_callback.callback = &Stream::interrupted;
        format->interrupt_callback.opaque = stop;
        if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
        index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (index < 0 || !decoder) return false;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (int(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVStream& video = *format->streams[index];
        timeBase = video.time_base;
        mp4 = std::strstr(format->iformat->name, "mp4") != nullptr;
        // The engine's clock: timestamps as they are, but a transport stream's from its first.
        if ((format->iformat->flags & AVFMT_TS_DISCONT) && format->start_time != AV_NOPTS_VALUE) {
            origin = av_rescale_q(format->start_time, AV_TIME_BASE_Q, timeBase);
        }
        rotation = rotationOf(video);
        if (video.avg_frame_rate.num > 0 && video.avg_frame_rate.den > 0) {
            frameTicks = av_rescale_q(1, av_inv_q(video.avg_frame_rate), timeBase);
        }
        if (video.start_time != AV_NOPTS_VALUE) {
            videoStart = av_rescale_q(video.start_time - origin, timeBase, kMilliseconds);
        }
        videoEnd = MVVideoStreamEnd::ofStream(*format, index, origin);
        packet = av_packet_alloc();
        return packet != nullptr && openDecoder();
    }

    bool openDecoder() {
        if (codec) return true;
        codec = avcodec_alloc_context3(decoder);
        if (!codec) return false;
        const AVCodecParameters& stream = *format->streams[index]->codecpar;
        const bool large = isLarge(stream.width, stream.height);
        const int asked = large ? largeThreads : kThreads;
        codec->thread_count = asked;
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_parameters_to_context(codec, format->streams[index]->codecpar) >= 0 &&
            avcodec_open2(codec, decoder, nullptr) >= 0) {
            askedThreads = asked;
            if (openedThreads) *openedThreads = codec->thread_count;
            return true;
        }
        avcodec_free_context(&codec);
        return false;
    }

    // Gives back the decoder with every picture it holds (each of its threads keeps the frames it
    // decoded into for the next ones, full-size: at 4K some 12 MB each), and the kept frames
    // unless `keepKept`; the next request that the kept frames do not answer opens a fresh
    // decoder and seeks.
    void releaseDecoder(bool keepKept) {
        settleShrink();
        if (!keepKept) dropKept();
        avcodec_free_context(&codec);  // freed first: a decoder about to go needs no flush
        askedThreads = 0;
        restart();
    }

    // A decoder of large frames opens with `count` threads from here; one open with another count
    // is given back, its kept frames staying.
    void useLargeThreads(int count) {
        largeThreads = count;
        if (largeFrames() && askedThreads != count) releaseDecoder(true);
    }

    // Whether the decoder's frames take more than kIdleReleaseFrameBytes: it is given back when
    // idle.
    bool costlyFrames() const {
        return codec && av_image_get_buffer_size(codec->pix_fmt, codec->width, codec->height, 1) >
                            kIdleReleaseFrameBytes;
    }
    // Facts::largeFrames.
    bool largeFrames() const { return codec && isLarge(codec->width, codec->height); }

    // Facts::readableEndMs from the video's index.
    std::int64_t readableEndMs() const {
        const std::int64_t size = avio_size(format->pb);
        AVStream* video = format->streams[index];
        const int entries = avformat_index_get_entries_count(video);
        if (size <= 0) return -1;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(video, i);
            if (entry && entry->pos + entry->size > size) {
                return av_rescale_q(entry->timestamp - origin, timeBase, kMilliseconds);
            }
        }
        return -1;
    }

    std::int64_t msOf(const AVFrame& frame) const {
        return av_rescale_q(timestampOf(frame) - origin, timeBase, kMilliseconds);
    }
    // Exact: whether the frame's presentation time is at or before `ms`.
    bool atOrBefore(const AVFrame& frame, std::int64_t ms) const {
        return av_compare_ts(timestampOf(frame) - origin, timeBase, ms, kMilliseconds) <= 0;
    }

    void seek(std::int64_t ms) {
        const std::int64_t ts =
            av_rescale_q(std::max<std::int64_t>(0, ms), kMilliseconds, timeBase);
        av_seek_frame(format, index, origin + ts, AVSEEK_FLAG_BACKWARD);
        restart();
    }

    // Back to the file's first byte, for a transport stream whose seek by time landed past the
    // key frame it needed (its packets carry no index); false for other files.
    bool rewind() {
        if (!(format->iformat->flags & AVFMT_TS_DISCONT)) return false;
        if (av_seek_frame(format, index, 0, AVSEEK_FLAG_BYTE) < 0) return false;
        restart();
        return true;
    }

    // After a seek: the decoder and what was read before it start afresh.
    void restart() {
        if (codec) avcodec_flush_buffers(codec);
        before.reset();
        last.reset();
        queued.clear();
        readTimes.clear();
        skippedTimes.clear();
        lastReadDts.reset();
        unplacedRead = false;
        given.reset();
        drained = false;
        aside = false;
    }

    // The next frame in presentation order into `last` (the previous one into `before`); false
    // at the end of the stream or on a read error.
    bool decodeNext() {
        FramePtr frame;
        if (!queued.empty()) {
            frame = std::move(queued.front());
            queued.pop_front();
        } else if (!receive(frame)) {
            return false;
        }
        before = std::move(last);
        last = std::move(frame);
        return true;
    }
    bool atEnd() const { return drained && queued.empty(); }
    // Decodes up to `count` frames after `last` ahead, without taking them.
    void lookAhead(size_t count) {
        while (queued.size() < count) {
            FramePtr frame;
            if (!receive(frame)) return;
            queued.push_back(std::move(frame));
        }
    }

    bool receive(FramePtr& out) {
        FramePtr frame = newFrame();
        while (!drained) {
            const int received = avcodec_receive_frame(codec, frame.get());
            if (received == 0) {
                if (timestampOf(*frame) == AV_NOPTS_VALUE) {
                    given.reset();  // a frame that cannot be placed lies between
                    continue;
                }
                keep(*frame);
                out = std::move(frame);
                return true;
            }
            if (received == AVERROR_EOF) {
                drained = true;
                break;
            }
            if (givesWay && givesWay()) return false;
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                avcodec_send_packet(codec, nullptr);  // no more input: let out what it holds
                continue;
            }
            if (packet->stream_index == index) {
                noteRead(*packet);
                codec->skip_frame = early(*packet) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                avcodec_send_packet(codec, packet);
            }
            av_packet_unref(packet);
        }
        return false;
    }

    void noteRead(const AVPacket& read) {
        if ((read.flags & AV_PKT_FLAG_KEY) && read.pts != AV_NOPTS_VALUE &&
            read.dts != AV_NOPTS_VALUE) {
            keyShowDelay = std::max<std::int64_t>(0, read.pts - read.dts);
        }
        const std::int64_t dts = read.dts != AV_NOPTS_VALUE ? read.dts : read.pts;
        if (read.pts == AV_NOPTS_VALUE || dts == AV_NOPTS_VALUE) {
            unplacedRead = true;
        } else {
            lastReadDts = dts - origin;
        }
    }

    // Whether `frame`, at or before `ms`, is its picture without the frame shown after it: no
    // packet read since the seek shows after it and at or before `ms`, and every packet not read
    // yet shows after `ms` (packets come in decoding order, and none shows before it is decoded).
    // Saves decoding on to the next frame shown, which with reordered frames comes several
    // frames later.
    bool lastBefore(const AVFrame& frame, std::int64_t ms) const {
        if (unplacedRead || !lastReadDts ||
            av_compare_ts(*lastReadDts, timeBase, ms, kMilliseconds) <= 0) {
            return false;
        }
        const auto next = readTimes.upper_bound(timestampOf(frame) - origin);
        return next == readTimes.end() || av_compare_ts(*next, timeBase, ms, kMilliseconds) > 0;
    }

    // Whether `later` is the frame shown next after `earlier`, both decoded since the seek: no
    // packet read since shows between them (a frame skipped on the way to a time, or not given
    // yet, may).
    bool shownNext(const AVFrame& earlier, const AVFrame& later) const {
        const auto next = readTimes.upper_bound(timestampOf(earlier) - origin);
        return next != readTimes.end() && *next == timestampOf(later) - origin;
    }

    // Whether a packet, if no other frame refers to it, need not be decoded: a frame read before
    // it shows later and still at or before the time asked for, so it cannot be that time's
    // picture (whatever the frame rate, and whichever frames the stream reorders).
    bool early(const AVPacket& read) {
        if (read.pts == AV_NOPTS_VALUE) return false;
        const std::int64_t time = read.pts - origin;
        bool skip = false;
        if (skipTargetMs >= 0) {
            const auto later = readTimes.upper_bound(time);
            skip = later != readTimes.end() &&
                   av_compare_ts(*later, timeBase, skipTargetMs, kMilliseconds) <= 0;
        }
        if (readTimes.size() >= kReadTimesKept) readTimes.erase(readTimes.begin());
        readTimes.insert(time);
        if (skip) skippedTimes.insert(time);
        return skip;
    }

    // The frame the decoder just gave, kept at the picture's size; linked to the one it gave
    // before when that one is kept and no skipped frame lies between them.
    void keep(const AVFrame& frame) {
        // The frame shrunk beside the decoding is taken in first: whether the one before is kept,
        // and what a kept frame takes, are known only then.
        settleShrink();
        const std::int64_t time = timestampOf(frame) - origin;
        const std::optional<std::int64_t> previous = std::exchange(given, time);
        bool linked = false;
        if (previous && *previous < time && kept.count(*previous)) {
            const auto skipped = skippedTimes.upper_bound(*previous);
            linked = skipped == skippedTimes.end() || *skipped >= time;
        }
        if (const auto known = kept.find(time); known != kept.end()) {
            // Decoded before, from another seek: now also known to follow the one before.
            known->second.linked = known->second.linked || linked;
            return;
        }
        if (beyondKeptReach(time)) return;
        FramePtr decoded(av_frame_clone(&frame));
        if (!decoded) return;
        Kept entry;
        entry.linked = linked;
        const auto at = kept.emplace(time, std::move(entry)).first;
        // A frame placed in a gap: the one after it follows it only if it was read in the same
        // run, which a later keep() tells; a successor linked to a frame before is not now.
        if (const auto after = std::next(at); after != kept.end()) after->second.linked = false;
        // Shrunk beside the decoder, which decodes the next frame meanwhile: on the way to a time,
        // shrinking each frame in turn held the decoder up (a 10-bit 1080p frame takes about 3 ms,
        // and a jump 55 frames into a 60 fps film shrinks some 30 of them).
        shrinking = time;
        try {
            shrunk = std::async(std::launch::async,
                                [this, decoded = std::move(decoded)] { return shrink(*decoded); });
        } catch (const std::system_error&) {
            std::promise<FramePtr> now;
            now.set_value(shrink(frame));
            shrunk = now.get_future();
        }
    }

    // Takes the frame being shrunk into the kept frames (its entry is dropped when it could not be
    // shrunk, and the frame is let go when its entry was dropped meanwhile).
    void settleShrink() {
        if (!shrinking) return;
        FramePtr small = shrunk.get();
        const auto at = kept.find(*shrinking);
        shrinking.reset();
        if (at == kept.end() || at->second.frame) return;
        if (!small) {
            const auto after = kept.erase(at);
            if (after != kept.end()) after->second.linked = false;
            return;
        }
        at->second.bytes = small->buf[0]->size;
        at->second.frame = std::move(small);
        keptBytes += at->second.bytes;
        trimKept(keptAround, kKeptBytes);
    }

    // Whether a frame decoded on the way to the time asked for lies so far before it that the
    // frames between, kept as they come, would push it out again (at the stream's frame rate,
    // with a quarter to spare): it is not shrunk to be kept. A seek to a time late in its key
    // frame's run decodes some fifty frames for it, of which only the last twenty or so fit.
    bool beyondKeptReach(std::int64_t time) const {
        if (skipTargetMs < 0 || frameTicks <= 0 || kept.empty()) return false;
        const std::int64_t target =
            av_rescale_q_rnd(skipTargetMs, kMilliseconds, timeBase, AV_ROUND_DOWN);
        if (time >= target) return false;
        const std::size_t between = std::size_t((target - time) / frameTicks);
        return between * kept.begin()->second.bytes > kKeptBytes + kKeptBytes / 4;
    }

    // Drops the kept frames farthest from `time` (from `origin`) until they fit `budget`.
    void trimKept(std::int64_t time, std::size_t budget) {
        while (keptBytes > budget && !kept.empty()) {
            const auto first = kept.begin();
            const auto lastOne = std::prev(kept.end());
            const bool dropFirst = time - first->first >= lastOne->first - time;
            auto drop = dropFirst ? first : lastOne;
            keptBytes -= drop->second.bytes;
            drop = kept.erase(drop);
            if (drop != kept.end()) drop->second.linked = false;
        }
    }

    // The kept frame that is `ms`'s picture: the one at or before it whose next kept frame is
    // the one shown after it and lies after `ms`; null when the kept frames do not tell.
    const AVFrame* keptPicture(std::int64_t ms) const {
        const std::int64_t limit = av_rescale_q_rnd(ms, kMilliseconds, timeBase, AV_ROUND_DOWN);
        const auto after = kept.upper_bound(limit);
        if (after == kept.begin()) return nullptr;
        const Kept& at = std::prev(after)->second;
        if (at.until && av_compare_ts(*at.until, timeBase, ms, kMilliseconds) > 0) {
            return at.frame.get();
        }
        if (after == kept.end() || !after->second.linked) return nullptr;
        return at.frame.get();
    }

    // Notes, for the kept frame of a decoded one, when the frame shown after it comes: the first
    // packet read since the seek shown after it, once a packet decoded after that was read (all
    // those shown before it have been read then).
    void noteShownUntil(const AVFrame* frame) {
        if (!frame || unplacedRead || !lastReadDts) return;
        const auto at = kept.find(timestampOf(*frame) - origin);
        // Those read times go from the oldest: the frame's own must still be there.
        if (at == kept.end() || at->second.until || readTimes.empty() ||
            *readTimes.begin() > at->first) {
            return;
        }
        const auto next = readTimes.upper_bound(at->first);
        if (next != readTimes.end() && *next < *lastReadDts) at->second.until = *next;
    }

    // The same for the last two frames decoded.
    void noteShownUntilOfDecoded() {
        noteShownUntil(before.get());
        noteShownUntil(last.get());
    }

    // Whether the file's index has a key frame after `frame` and at or before `ms`: decoding from
    // there costs fewer frames than decoding on from `frame`.
    bool keyFrameAfter(const AVFrame& frame, std::int64_t ms) const {
        AVStream* video = format->streams[index];
        const std::int64_t limit =
            origin + av_rescale_q_rnd(ms, kMilliseconds, timeBase, AV_ROUND_DOWN);
        // The index's times are decoding times: a key frame decoded at or before the time may
        // be shown after it, and a seek there would land past it.
        const int at = av_index_search_timestamp(video, limit - keyShowDelay, AVSEEK_FLAG_BACKWARD);
        if (at < 0) return false;
        const AVIndexEntry* entry = avformat_index_get_entry(video, at);
        return entry && entry->timestamp + keyShowDelay > timestampOf(frame);
    }

    // The first kept frame of the unbroken run of kept frames that holds `time` (from
    // `origin`), none when no kept frame lies at or before it.
    std::optional<std::int64_t> runStart(std::int64_t time) const {
        auto at = kept.upper_bound(time);
        if (at == kept.begin()) return std::nullopt;
        --at;
        while (at != kept.begin() && at->second.linked) --at;
        return at->first;
    }

    // The kept frame of a decoded one, null when it is not kept.
    const AVFrame* keptOf(const AVFrame& frame) const {
        const auto at = kept.find(timestampOf(frame) - origin);
        return at == kept.end() ? nullptr : at->second.frame.get();
    }

    // The picture's size, still lying as stored.
    QSize storedSize(const AVFrame& frame) const {
        const QSize shown =
            MVVideoPictureSize::shown(QSize(frame.width, frame.height), rotation, maxWidth);
        if (shown.isEmpty()) return {};
        const bool across = rotation == 90 || rotation == 270;
        return across ? shown.transposed() : shown;
    }

    // The shrinker for frames like `frame` to `size`, made again when they change. A frame
    // larger than 1080p is shrunk by several threads: on one, a 4K frame took about as long as
    // decoding it, and the decoder waits for each.
    bool shrinkerFor(const AVFrame& frame, QSize size) {
        const std::array<int, 5> shape{frame.width, frame.height, frame.format, size.width(),
                                       size.height()};
        if (shrinker && shape == shrinkerShape) return true;
        sws_freeContext(shrinker);
        shrinkerShape = shape;
        shrinker = sws_alloc_context();
        if (!shrinker) return false;
        const bool large = isLarge(frame.width, frame.height);
        av_opt_set_int(shrinker, "srcw", frame.width, 0);
        av_opt_set_int(shrinker, "srch", frame.height, 0);
        av_opt_set_int(shrinker, "src_format", frame.format, 0);
        av_opt_set_int(shrinker, "dstw", size.width(), 0);
        av_opt_set_int(shrinker, "dsth", size.height(), 0);
        av_opt_set_int(shrinker, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(shrinker, "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(shrinker, "threads", large ? kShrinkThreads : 1, 0);
        if (sws_init_context(shrinker, nullptr, nullptr) >= 0) return true;
        sws_freeContext(shrinker);
        shrinker = nullptr;
        return false;
    }

    // The frame scaled to the picture's size, as 8-bit YUV 4:2:0 with the frame's timestamp.
    FramePtr shrink(const AVFrame& frame) {
        const QSize size = storedSize(frame);
        if (size.isEmpty()) return {};
        if (!shrinkerFor(frame, size)) return {};
        // Rows padded to whole blocks of the scaler's vector code, one more block at the end.
        const int w = size.width();
        const int h = size.height();
        const int lumaStride = FFALIGN(w, kRowAlignment);
        const int chromaStride = FFALIGN((w + 1) / 2, kRowAlignment);
        const std::size_t lumaBytes = std::size_t(lumaStride) * std::size_t(h);
        const std::size_t chromaBytes = std::size_t(chromaStride) * std::size_t((h + 1) / 2);
        if (!keptPool || keptSize != size) {
            av_buffer_pool_uninit(&keptPool);  // freed once its last frame is dropped
            keptPool = av_buffer_pool_init(lumaBytes + 2 * chromaBytes + kRowAlignment, nullptr);
            keptSize = size;
            if (!keptPool) return {};
        }
        FramePtr small = newFrame();
        if (!small) return {};
        small->buf[0] = av_buffer_pool_get(keptPool);
        if (!small->buf[0]) return {};
        small->format = AV_PIX_FMT_YUV420P;
        small->width = w;
        small->height = h;
        small->data[0] = small->buf[0]->data;
        small->data[1] = small->data[0] + lumaBytes;
        small->data[2] = small->data[1] + chromaBytes;
        small->linesize[0] = lumaStride;
        small->linesize[1] = chromaStride;
        small->linesize[2] = chromaStride;
        if (sws_scale_frame(shrinker, small.get(), &frame) < 0) return {};
        small->pts = frame.pts;
        small->best_effort_timestamp = frame.best_effort_timestamp;
        return small;
    }

    // The picture of a decoded frame: from its kept frame, which has the picture's size.
    QImage picture(const AVFrame& decoded) {
        settleShrink();
        if (const AVFrame* small = keptOf(decoded)) return rgb(*small);
        const FramePtr small = shrink(decoded);
        return small ? rgb(*small) : QImage();
    }

    // A kept frame as the picture: converted while still lying as stored, then turned upright.
    QImage rgb(const AVFrame& frame) {
        const int w = frame.width;
        const int h = frame.height;
        scaler = sws_getCachedContext(scaler, frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), w, h,
                                      AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return {};
        // The scaler's vector code writes whole blocks of pixels, past the end of a row whose
        // width they do not divide: every row is padded to whole blocks, and one more block
        // follows the last row, as FFmpeg pads its own pictures.
        const int stride = FFALIGN(w * 4, kRowAlignment);
        auto* pixels = static_cast<uchar*>(
            av_malloc(std::size_t(stride) * std::size_t(h) + std::size_t(kRowAlignment)));
        if (!pixels) return {};
        QImage image(pixels, w, h, stride, QImage::Format_RGB32, &av_free, pixels);
        uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
        if (rotation == 0) return image;
        return image.transformed(QTransform().rotate(rotation));
    }
};

MVVideoStillDecoder::MVVideoStillDecoder(std::filesystem::path file, int maxWidth, Delivery deliver,
                                         Opened opened, Ahead ahead, Idle idle)
    : file_(std::move(file)),
      maxWidth_(maxWidth),
      deliver_(std::move(deliver)),
      opened_(std::move(opened)),
      ahead_(std::move(ahead)),
      idle_(std::move(idle)) {
    MVVideoLog::takeLibraryMessages();
    thread_ = std::thread([this] { run(); });
}

MVVideoStillDecoder::~MVVideoStillDecoder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_ = true;  // interrupts an open or a read under way
    wake_.notify_all();
    thread_.join();
}

void MVVideoStillDecoder::request(std::uint64_t number, std::int64_t ms) {
    {
        std::lock_guard lock(mutex_);
        number_ = number;
        ms_ = ms;
        hasRequest_ = true;
        resting_ = false;
    }
    wake_.notify_all();
}

bool MVVideoStillDecoder::overtaken(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    return stopping_ || (hasRequest_ && number_ != number);
}

void MVVideoStillDecoder::run() {
    stream_ = std::make_unique<Stream>();
    stream_->openedThreads = &lastThreads_;
    stream_->largeThreads = largeThreads();
    const bool failed = !stream_->open(file_, &stop_, maxWidth_);
    if (failed) stream_.reset();
    if (stop_.load()) return;
    if (opened_) {
        Facts facts;
        facts.unreadable = failed;
        if (stream_) {
            facts.videoStartMs = stream_->videoStart;
            facts.mp4 = stream_->mp4;
            facts.transportStream = std::strcmp(stream_->format->iformat->name, "mpegts") == 0;
            facts.videoEndMs = stream_->videoEnd;
            facts.readableEndMs = stream_->readableEndMs();
            facts.size = QSize(stream_->codec->width, stream_->codec->height);
            facts.rotation = stream_->rotation;
            facts.largeFrames = stream_->largeFrames();
            facts.costlyFrames = stream_->costlyFrames();
        }
        opened_(facts);
    }
    std::optional<std::int64_t> lastTarget;
    for (;;) {
        Still still;
        {
            std::unique_lock lock(mutex_);
            const auto woken = [this] { return stopping_ || hasRequest_ || dropKept_; };
            if (!stream_ || !stream_->codec || !stream_->costlyFrames()) {
                wake_.wait(lock, woken);
            } else if (!wake_.wait_for(lock, kIdleRelease, woken)) {
                lock.unlock();
                stream_->releaseDecoder(true);  // the picture rests: the kept frames stay
                if (idle_) idle_();
                continue;
            }
            if (stopping_) return;
            if (!hasRequest_) {
                dropKept_ = false;
                lock.unlock();
                if (stream_) stream_->releaseDecoder(false);
                continue;
            }
            dropKept_ = false;
            still.request = number_;
            still.targetMs = ms_;
            hasRequest_ = false;
        }
        still.unreadable = failed;
        if (stream_) {
            still.videoStartMs = stream_->videoStart;
            stream_->useLargeThreads(largeThreads());
        }
        if (stream_ && stream_->openDecoder() && !decode(still)) continue;
        if (overtaken(still.request)) continue;
        const std::int64_t target = still.targetMs;
        deliver_(std::move(still));
        if (stream_) decodeAhead(target, std::exchange(lastTarget, target));
    }
}

bool MVVideoStillDecoder::waiting() {
    return waitsFor(std::chrono::milliseconds(0));
}

bool MVVideoStillDecoder::waitsFor(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, pause, [this] { return stopping_ || hasRequest_ || resting_; });
}

void MVVideoStillDecoder::setBesideLargeFilm(bool beside) {
    besideLargeFilm_ = beside;
}

void MVVideoStillDecoder::rest() {
    {
        std::lock_guard lock(mutex_);
        resting_ = true;
        dropKept_ = true;
    }
    wake_.notify_all();
}

// After a step (not a jump): the frames the next step in the same direction shows, kept while
// nothing is asked for. Forward, the next frames after the last decoded, when the decoder is
// there; back, when the kept run that holds `target` starts less than a step's span before it,
// the frames before that run, from the key frame before it.
void MVVideoStillDecoder::decodeAhead(std::int64_t target, std::optional<std::int64_t> before) {
    if (!before || *before == target || std::abs(target - *before) > kDecodeOnLimitMs) return;
    Stream& s = *stream_;
    int frames = 0;
    if (waiting()) {
        if (ahead_) ahead_(frames);
        return;
    }
    s.givesWay = [this] { return waiting(); };
    if (target > *before) {
        if (!s.aside && s.last && !s.atEnd() &&
            std::abs(s.msOf(*s.last) - target) <= kDecodeOnLimitMs) {
            // Taken at once: the kept frames answer for the times they pass.
            while (frames < int(kAheadFrames) && s.decodeNext()) ++frames;
            s.noteShownUntilOfDecoded();
        }
    } else if (const auto start =
                   s.runStart(av_rescale_q_rnd(target, kMilliseconds, s.timeBase, AV_ROUND_DOWN))) {
        const std::int64_t startMs = av_rescale_q(*start, s.timeBase, kMilliseconds);
        // Frames before the run, when a step back of up to kDecodeOnLimitMs leaves it.
        // The seek there leaves where the decoder stands: not when the next request comes at
        // once (one ahead would decode on from there).
        if (startMs > s.videoStart && target - startMs < kDecodeOnLimitMs &&
            !waitsFor(kBackAheadPause)) {
            s.seek(startMs - 1);
            s.skipTargetMs = -1;
            s.aside = true;
            while (s.decodeNext()) {
                ++frames;
                // Back at the kept run, or at a key frame further back than a step goes.
                if (timestampOf(*s.last) - s.origin >= *start ||
                    (!s.before && startMs - s.msOf(*s.last) > kDecodeOnLimitMs)) {
                    break;
                }
            }
        }
    }
    s.givesWay = nullptr;
    if (ahead_) ahead_(frames);
}

// Answered by the frames already decoded, by decoding on from them, or by a seek; false when a
// newer request overtook this one.
bool MVVideoStillDecoder::decode(Still& still) {
    Stream& s = *stream_;
    const std::int64_t target = still.targetMs;
    s.keptAround = av_rescale_q(target, kMilliseconds, s.timeBase);
    s.settleShrink();
    if (const AVFrame* kept = s.keptPicture(target)) {
        still.ms = s.msOf(*kept);
        still.picture = s.rgb(*kept);
        return true;
    }
    const AVFrame* chosen = nullptr;
    auto answered = [&]() -> bool {
        if (s.last && s.atEnd() && s.atOrBefore(*s.last, target)) {
            chosen = s.last.get();
        } else if (s.before && s.last && s.atOrBefore(*s.before, target) &&
                   !s.atOrBefore(*s.last, target) && s.shownNext(*s.before, *s.last)) {
            chosen = s.before.get();
        } else if (s.last && s.atOrBefore(*s.last, target) && s.lastBefore(*s.last, target)) {
            chosen = s.last.get();
        }
        return chosen != nullptr;
    };
    const bool near = !s.aside && s.last && !s.atEnd() && s.atOrBefore(*s.last, target) &&
                      target - s.msOf(*s.last) <= kDecodeOnLimitMs &&
                      !s.keyFrameAfter(*s.last, target);
    if (!answered() && !near) s.seek(target);
    s.skipTargetMs = target;
    size_t backoff = 0;
    bool rewound = false;
    while (!answered()) {
        if (overtaken(still.request)) return false;
        if (!s.decodeNext()) {
            if (s.last) {
                chosen = s.last.get();  // the end: its last frame
                break;
            }
            if (!rewound && s.rewind()) {
                rewound = true;
                continue;
            }
            // Nothing readable from the seek on: the file is cut short before the time.
            return target > 0 ? lastReadableFrame(still) : true;
        }
        if (!s.before && !s.atOrBefore(*s.last, target)) {
            // The seek landed after the time: again from further back, else the first frame.
            if (backoff < kSeekBackoffMs.size() && target > 0) {
                s.seek(target - kSeekBackoffMs[backoff++]);
            } else if (!rewound && target <= kSeekBackoffMs.back() && s.rewind()) {
                // Even a seek to the file's time 0 landed after the time (a transport stream
                // seeks by its packets' times to past the key frame it needed).
                rewound = true;
            } else {
                chosen = s.last.get();
            }
        }
    }
    s.noteShownUntilOfDecoded();
    if (chosen) {
        still.ms = s.msOf(*chosen);
        still.picture = s.picture(*chosen);
        still.pastReadableEnd = chosen == s.last.get() && s.atEnd();
    }
    return true;
}

bool MVVideoStillDecoder::lastReadableFrame(Still& still) {
    Stream& s = *stream_;
    s.skipTargetMs = -1;
    // Halving the span between a time known to read (lo) and one known not to (hi).
    std::int64_t lo = 0;
    std::int64_t hi = still.targetMs;
    while (hi - lo > kReadableSearchMs) {
        if (overtaken(still.request)) return false;
        const std::int64_t middle = lo + (hi - lo) / 2;
        s.seek(middle);
        if (s.decodeNext()) {
            lo = middle;
        } else {
            hi = middle;
        }
    }
    s.seek(lo);
    while (s.decodeNext()) {
        if (overtaken(still.request)) return false;
    }
    if (!s.last) return true;  // nothing readable at all
    still.pastReadableEnd = true;
    still.ms = s.msOf(*s.last);
    still.picture = s.picture(*s.last);
    return true;
}
