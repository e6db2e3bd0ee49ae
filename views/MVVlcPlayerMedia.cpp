// The libvlc player's media: opening the file, the engine's parse and the still decoder's facts
// of it, and the media the engine plays. Every function here runs on the main thread.
#include "views/MVVideoPictureSize.h"
#include "views/MVVlcPlayer.h"
#include "views/MVVlcPlayerShared.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

namespace {

constexpr std::array<libvlc_event_e, 7> kPlayerEvents{
    libvlc_MediaPlayerTimeChanged,     libvlc_MediaPlayerBuffering, libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,          libvlc_MediaPlayerStopped,   libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError};

// The clockwise turn the engine shows a track with.
int rotationOf(libvlc_video_orient_t orientation) {
    switch (orientation) {
        case libvlc_video_orient_left_bottom:
            return 90;
        case libvlc_video_orient_bottom_right:
            return 180;
        case libvlc_video_orient_right_top:
            return 270;
        case libvlc_video_orient_left_top:  // mirrored ones: as wide as they are turned
        case libvlc_video_orient_right_bottom:
            return 90;
        default:
            return 0;
    }
}

// Each film's engine decodes with a few threads, not one per core, so that two films of large
// video fit in an ordinary laptop's memory.
void addMediaOptions(libvlc_media_t* media, int threads) {
    if (!media) return;
    const std::string option = ":avcodec-threads=" + std::to_string(threads);
    libvlc_media_add_option(media, option.c_str());
    // A larger film reads a third of a second ahead: the engine decodes all it has read at once,
    // and its second of 4K pictures alone held some 370 MB a film.
    if (threads > MVVlcPlayer::kEngineThreads) libvlc_media_add_option(media, ":file-caching=300");
}

int engineThreadsFor(QSize video) {
    return MVVideoStillDecoder::isLarge(video.width(), video.height())
               ? MVVlcPlayer::kLargeEngineThreads
               : MVVlcPlayer::kEngineThreads;
}

std::mutex& stillWatchMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(std::int64_t)>& stillWatch() {
    static std::function<void(std::int64_t)> watch;
    return watch;
}

void watchStill(std::int64_t ms) {
    std::lock_guard lock(stillWatchMutex());
    if (stillWatch()) stillWatch()(ms);
}

}  // namespace

void MVVlcWatchDecodedStills(std::function<void(std::int64_t ms)> watch) {
    std::lock_guard lock(stillWatchMutex());
    stillWatch() = std::move(watch);
}

void MVVlcPlayer::release() {
    stillDecoder_.reset();  // waits for the decoder's thread
    Shared& s = *shared_;
    if (s.player) {
        libvlc_event_manager_t* em = libvlc_media_player_event_manager(s.player);
        for (libvlc_event_e type : kPlayerEvents) {
            libvlc_event_detach(em, type, &Shared::playerEvent, &s);
        }
        libvlc_media_player_stop(s.player);  // waits for the engine's threads on this player
        libvlc_media_player_release(s.player);
        s.player = nullptr;
    }
    if (s.media) {
        libvlc_event_detach(libvlc_media_event_manager(s.media), libvlc_MediaParsedChanged,
                            &Shared::mediaEvent, &s);
        libvlc_media_parse_stop(s.media);
        libvlc_media_release(s.media);
        s.media = nullptr;
    }
}

void MVVlcPlayer::open(const std::filesystem::path& file, std::chrono::milliseconds limit) {
    stop();
    release();
    path_ = file;
    length_ = 0;
    videoSize_ = QSize();
    decodedSize_ = QSize();
    decodedRotation_ = 0;
    parsedReported_ = false;
    parsesAsked_ = 1;
    engineStarts_ = 0;
    parseStatus_.reset();
    decoderOpened_ = false;
    ffmpegReader_ = false;
    mediaStartMs_ = -1;
    playsOnStills_ = false;
    stillShownMs_ = -1;
    stillsGivenBack_ = false;
    withoutPicture_ = false;
    stillUnreadable_ = false;
    largeFrames_ = costlyFrames_ = enginePlayed_ = engineGivenBack_ = false;
    stopsGivenBack_ = 0;
    videoStartMs_ = 0;
    videoEndMs_ = 0;
    readableEndMs_ = -1;
    openingStillMs_ = -1;
    engineAwaitsStill_ = false;
    Shared& s = *shared_;
    s.shownWidth = 0;
    s.shownHeight = 0;
    s.noPicture = false;
    // The still decoder opens the file at once, beside the engine's own opening (the first film's
    // starts the engine's instance). Its word is handled on the main thread while the player lives.
    const auto toOwner = [weak = std::weak_ptr<Shared>(shared_)](auto task) {
        if (std::shared_ptr<Shared> shared = weak.lock()) Shared::toOwner(shared.get(), task);
    };
    stillDecoder_ = std::make_unique<MVVideoStillDecoder>(
        file, kMaxFrameWidth,
        [toOwner](MVVideoStillDecoder::Still still) {
            watchStill(still.ms);
            toOwner([still = std::move(still)](MVVlcPlayer& o) { o.handleStill(still); });
        },
        [toOwner](MVVideoStillDecoder::Facts facts) {
            toOwner([facts](MVVlcPlayer& o) { o.handleOpened(facts); });
        },
        MVVideoStillDecoder::Ahead{},
        [toOwner] { toOwner([](MVVlcPlayer& o) { o.handleStillDecoderIdle(); }); });
    libvlc_instance_t* instance = MVVlcEngineInstance();
    if (instance) s.media = libvlc_media_new_path(instance, file.c_str());
    engineThreads_ = kEngineThreads;
    addMediaOptions(s.media, engineThreads_);
    if (s.media) s.player = libvlc_media_player_new_from_media(s.media);
    if (!s.player) {
        stillDecoder_.reset();
        Shared::toOwner(&s,
                        [](MVVlcPlayer& o) { o.handleParsed(libvlc_media_parsed_status_failed); });
        return;
    }
    libvlc_video_set_callbacks(s.player, &Shared::lock, &Shared::unlock, &Shared::display, &s);
    libvlc_video_set_format_callbacks(s.player, &Shared::setup, &Shared::cleanup);
    libvlc_event_manager_t* em = libvlc_media_player_event_manager(s.player);
    for (libvlc_event_e type : kPlayerEvents) {
        libvlc_event_attach(em, type, &Shared::playerEvent, &s);
    }
    libvlc_event_attach(libvlc_media_event_manager(s.media), libvlc_MediaParsedChanged,
                        &Shared::mediaEvent, &s);
    const int timeout = limit.count() > 0 ? static_cast<int>(limit.count()) : -1;
    if (libvlc_media_parse_with_options(s.media, libvlc_media_parse_local, timeout) != 0) {
        Shared::toOwner(&s,
                        [](MVVlcPlayer& o) { o.handleParsed(libvlc_media_parsed_status_failed); });
    }
}

// The seek that follows the parse asks for the picture again: the still decoder goes on from the
// frames it has decoded for it by then (or answers at once), and the picture shows only then.
void MVVlcPlayer::prepareTime(std::int64_t ms) {
    if (!stillDecoder_ || parsedReported_ || seek_.stillTarget >= 0) return;
    openingStillMs_ = std::max<std::int64_t>(0, ms);
    askStill(++stillRequest_, openingStillMs_);
}

void MVVlcPlayer::readMediaFacts() {
    Shared& s = *shared_;
    length_ = std::max<std::int64_t>(0, libvlc_media_get_duration(s.media));
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(s.media, &tracks);
    int rotation = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (tracks[i]->i_type == libvlc_track_video && tracks[i]->video) {
            const libvlc_video_track_t& video = *tracks[i]->video;
            videoSize_ = QSize(int(video.i_width), int(video.i_height));
            rotation = rotationOf(video.i_orientation);
            if (video.i_frame_rate_num > 0 && video.i_frame_rate_den > 0) {
                frameRate_ = double(video.i_frame_rate_num) / video.i_frame_rate_den;
            }
            break;
        }
    }
    if (tracks) libvlc_media_tracks_release(tracks, count);
    // The engine's parse gives no size for some containers (a transport stream): the still
    // decoder's is the video's all the same.
    if (videoSize_.isEmpty()) {
        videoSize_ = decodedSize_;
        rotation = decodedRotation_;
    }
    const QSize shown = MVVideoPictureSize::shown(videoSize_, rotation, kMaxFrameWidth);
    s.shownWidth = shown.width();
    s.shownHeight = shown.height();
}

// The file ends where its video does, as the demuxer reads the file's index: the engine's own
// length may be short of it (a Motion JPEG AVI it reports in whole seconds) or run on past it (a
// data or timecode track longer than the video).
void MVVlcPlayer::takeVideoEndAsLength() {
    if (videoEndMs_ > 0) length_ = videoEndMs_;
}

// The parse event goes with the media (a parse of the fresh one is reported as the old one's).
bool MVVlcPlayer::replaceMedia(std::optional<std::int64_t> startMs) {
    Shared& s = *shared_;
    libvlc_instance_t* instance = MVVlcEngineInstance();
    if (!s.media || !s.player || !instance) return false;
    libvlc_media_t* fresh = libvlc_media_new_path(instance, path_.c_str());
    if (!fresh) return false;
    addMediaOptions(fresh, engineThreads_);
    if (ffmpegReader_) libvlc_media_add_option(fresh, ":demux=avformat,any");
    if (startMs) {
        // Seconds, written the same in every locale.
        const std::string option = ":start-time=" + std::to_string(*startMs / 1000) + "." +
                                   std::to_string(1000 + *startMs % 1000).substr(1);
        libvlc_media_add_option(fresh, option.c_str());
    }
    mediaStartMs_ = startMs.value_or(-1);
    libvlc_event_detach(libvlc_media_event_manager(s.media), libvlc_MediaParsedChanged,
                        &Shared::mediaEvent, &s);
    libvlc_media_player_set_media(s.player, fresh);
    libvlc_media_release(s.media);
    s.media = fresh;
    libvlc_event_attach(libvlc_media_event_manager(s.media), libvlc_MediaParsedChanged,
                        &Shared::mediaEvent, &s);
    return true;
}

// Slow, not failed (a large file, a busy disk, a network share): parsing goes on with no limit
// (0; the engine reads -1 as its own limit of a few seconds). The engine parses a media once, so a
// fresh media of the file takes the place of the old one.
bool MVVlcPlayer::reparse() {
    Shared& s = *shared_;
    if (!replaceMedia()) return false;
    ++parsesAsked_;
    return libvlc_media_parse_with_options(s.media, libvlc_media_parse_local, 0) == 0;
}

void MVVlcPlayer::handleOpened(MVVideoStillDecoder::Facts facts) {
    decoderOpened_ = true;
    stillUnreadable_ = facts.unreadable;
    largeFrames_ = facts.largeFrames;
    costlyFrames_ = facts.costlyFrames;
    videoStartMs_ = facts.videoStartMs;
    videoEndMs_ = facts.videoEndMs;
    decodedSize_ = facts.size;
    decodedRotation_ = facts.rotation;
    playsOnStills_ = facts.transportStream;
    const bool cutShort = facts.readableEndMs >= 0;
    ffmpegReader_ = cutShort || (facts.mp4 && facts.videoStartMs > kLateVideoStartMs);
    if (cutShort) readableEndMs_ = facts.readableEndMs;
    if (const std::optional<int> status = std::exchange(parseStatus_, std::nullopt)) {
        handleParsed(*status);
    }
}

void MVVlcPlayer::handleParsed(int status) {
    if (parsedReported_) return;
    if (status == libvlc_media_parsed_status_timeout && reparse()) return;
    // Reported once the still decoder has also opened the file (a file that cannot be played
    // is reported at once).
    if (!decoderOpened_ && stillDecoder_ && shared_->media) {
        parseStatus_ = status;
        return;
    }
    parsedReported_ = true;
    bool ok = false;
    if (shared_->media && status == libvlc_media_parsed_status_done) {
        readMediaFacts();
        takeVideoEndAsLength();
        ok = length_ > 0;
    }
    // Before the engine ever plays it (the facts above are the parsed media's).
    const int threads = engineThreadsFor(videoSize_);
    const bool moreThreads = threads != std::exchange(engineThreads_, threads);
    if (ok && (ffmpegReader_ || moreThreads)) replaceMedia();
    engineAwaitsStill_ =
        ok && openingStillMs_ >= 0 && costlyFrames_ && !largeFrames_ && hasStills();
    if (callbacks_.parsed) callbacks_.parsed(ok);
}
