// The libvlc player's main-thread side: opening, playing, and the paused picture held from the
// still decoder. Every function here runs on the main thread.
#include "views/MVVlcPlayer.h"

#include "views/MVVideoPictureSize.h"
#include "views/MVVlcPlayerShared.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <string>

namespace {

constexpr std::array<libvlc_event_e, 7> kPlayerEvents{
    libvlc_MediaPlayerTimeChanged,     libvlc_MediaPlayerBuffering, libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,          libvlc_MediaPlayerStopped,   libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError};

MVVideoPlayer::State engineState(libvlc_media_player_t* player) {
    return static_cast<MVVideoPlayer::State>(libvlc_media_player_get_state(player));
}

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
    const std::int64_t pixels = std::int64_t(video.width()) * video.height();
    return pixels > MVVlcPlayer::kLargeFramePixels ? MVVlcPlayer::kLargeEngineThreads
                                                   : MVVlcPlayer::kEngineThreads;
}

}  // namespace

MVVlcPlayer::MVVlcPlayer() : shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    shared_->weakSelf = shared_;
}

MVVlcPlayer::~MVVlcPlayer() {
    shared_->owner = nullptr;
    release();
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

void MVVlcPlayer::setCallbacks(Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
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
    parseStatus_.reset();
    decoderOpened_ = false;
    ffmpegReader_ = false;
    mediaStartMs_ = -1;
    playsOnStills_ = false;
    withoutPicture_ = false;
    stillUnreadable_ = false;
    videoStartMs_ = 0;
    videoEndMs_ = 0;
    readableEndMs_ = -1;
    Shared& s = *shared_;
    s.shownWidth = 0;
    s.shownHeight = 0;
    s.noPicture = false;
    libvlc_instance_t* instance = MVVlcEngineInstance();
    if (instance) s.media = libvlc_media_new_path(instance, file.c_str());
    engineThreads_ = kEngineThreads;
    addMediaOptions(s.media, engineThreads_);
    if (s.media) s.player = libvlc_media_player_new_from_media(s.media);
    if (!s.player) {
        Shared::toOwner(&s,
                        [](MVVlcPlayer& o) { o.handleParsed(libvlc_media_parsed_status_failed); });
        return;
    }
    std::weak_ptr<Shared> weak = shared_;
    stillDecoder_ = std::make_unique<MVVideoStillDecoder>(
        file, kMaxFrameWidth,
        [weak](MVVideoStillDecoder::Still still) {
            std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return;
            Shared::toOwner(shared.get(),
                            [still = std::move(still)](MVVlcPlayer& o) { o.handleStill(still); });
        },
        [weak](MVVideoStillDecoder::Facts facts) {
            std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return;
            Shared::toOwner(shared.get(), [facts](MVVlcPlayer& o) { o.handleOpened(facts); });
        });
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
    if (callbacks_.parsed) callbacks_.parsed(ok);
}

void MVVlcPlayer::handleTime(std::int64_t ms, std::chrono::steady_clock::time_point at) {
    // At rest the engine's reports are not the picture's, nor past the readable part.
    if (play_.is(PlayState::Still) || play_.pastEngine() || waitsForEngine()) return;
    lastTime_ = ms;
    // The time was the engine's when it reported it, before the report waited its turn here.
    lastReportAt_ =
        platform::Clock::steadyNow() - std::max(std::chrono::steady_clock::duration::zero(),
                                                std::chrono::steady_clock::now() - at);
    if (callbacks_.timeChanged) callbacks_.timeChanged(ms);
}

void MVVlcPlayer::handlePicture() {
    if (play_.is(PlayState::Resuming) &&
        shared_->gate.state() == MVVlcPictureGate::State::Showing) {
        play_.move(PlayEvent::PicturesTookOver);
        // The engine's pictures took over from the still: the playing time runs on from the
        // still's, from when the engine showed its first picture from there.
        lastTime_ = seek_.resumeAnchor;
        const std::chrono::steady_clock::time_point landed{
            std::chrono::steady_clock::duration(shared_->firstLandedPicture.load())};
        lastReportAt_ = platform::Clock::steadyNow() -
                        std::clamp(std::chrono::steady_clock::now() - landed,
                                   std::chrono::steady_clock::duration::zero(),
                                   std::chrono::steady_clock::duration(kResumeLimit));
        resumeLimitTimer_.cancel();
        seek_ = SeekState{};
        engineFresh_ = false;
    }
    if (callbacks_.frameReady) callbacks_.frameReady();
}

// ---- Playing ----

std::int64_t MVVlcPlayer::engineTime(std::int64_t ms) const {
    std::int64_t engineMs = ms + 1;
    if (length_ > 0) engineMs = std::min(engineMs, std::max<std::int64_t>(0, length_ - 1));
    return engineMs;
}

bool MVVlcPlayer::waitsForEngine() const {
    return play_.engineBehindStill() || MVVlcPictureGate::resuming(shared_->gate.state());
}

void MVVlcPlayer::play() {
    if (!shared_->player) return;
    // The engine needs the processor now: the still decoder no longer decodes ahead.
    if (stillDecoder_) stillDecoder_->rest();
    // Refused while playing on from a still already (its picture held, or the engine's just taken
    // over and not told yet: playing from the still again would go back to it), and while the
    // time runs on over a picture.
    if (!play_.move(PlayEvent::Play)) return;
    // A still under way is shown first, and play resumes from it.
    if (seek_.stillTarget >= 0) {
        play_.move(PlayEvent::AwaitStill);
        return;
    }
    std::int64_t from = seek_.heldFrom >= 0 ? seek_.heldFrom : seek_.pendingSeek;
    // An engine that ran to its end starts again from its first frame: play goes on from the
    // time shown instead.
    if (from < 0 && engineState(shared_->player) == Ended) from = lastTime_;
    playFrom(from);
}

// Decides, from Asked, how the player plays from `from`.
void MVVlcPlayer::playFrom(std::int64_t from) {
    Shared& s = *shared_;
    if (readableEndMs_ >= 0 && from > readableEndMs_) return playPastReadableEnd(from);
    if (playsOnStills_ && stillDecoder_ && !stillUnreadable_ && !videoSize_.isEmpty()) {
        return playOnStills(from >= 0 ? from : lastTime_);
    }
    stopPastReadableEnd();
    watchReadableEnd();
    // Without a still to resume from, the engine's pictures show as they come (those it kept
    // from its opening too, in their turn).
    if (from < 0) {
        s.gate.move(MVVlcPictureGate::Event::Release);
        engineFresh_ = false;
    }
    const State now = engineState(s.player);
    const bool runs = now == Playing || now == Paused || now == Buffering;
    if (runs && !MVVlcPictureGate::opening(s.gate.state())) {
        seek_.pendingSeek = -1;
        if (from >= 0) return resumeFrom(from);
        if (!play_.move(PlayEvent::PlayOn)) return;
        // Also when playing: a pause asked for just now may not have been taken yet.
        libvlc_media_player_set_pause(s.player, 0);
        return;
    }
    const bool stopped = now != Opening && !runs;
    if (stopped && (now == Ended || now == Error)) libvlc_media_player_stop(s.player);
    // Started again, the engine starts at the still's time: the picture showing stays until it
    // plays from there.
    if (stopped && from >= 0 && replaceMedia(engineTime(from))) return startAtStill(from);
    if (!play_.move(PlayEvent::StartEngine)) return;
    seek_.pendingSeek = from;  // made once the engine has started
    if (now == Opening) return;
    if (runs) {
        libvlc_media_player_set_pause(s.player, 0);
        return;
    }
    // (Without a fresh media it plays from the file's start until it can be sent to `from`.)
    if (from >= 0) s.gate.move(MVVlcPictureGate::Event::Hold);
    startEngine();
}

void MVVlcPlayer::armResume(std::int64_t ms, bool held) {
    Shared& s = *shared_;
    // The engine plays from about now: its time runs on from the still's once it has landed.
    lastTime_ = ms;
    lastReportAt_ = platform::Clock::steadyNow();
    s.landedPictures = 0;
    s.pacedGap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(
            std::clamp(500.0 / frameRate_ / rate_, 4.0, 40.0)));
    followTimer_.cancel();
    seek_.resumeAnchor = held ? ms : -1;
}

void MVVlcPlayer::resumeFrom(std::int64_t ms) {
    Shared& s = *shared_;
    // Without a still on screen there is nothing to wait for: the engine's pictures show.
    const bool held = !MVVlcPictureGate::shows(s.gate.state());
    // An engine that was sent there while paused and came to rest there has nothing to refill:
    // it plays on at once.
    const bool paused = engineState(s.player) == Paused;
    const bool sent = seek_.engineAt == ms && paused;
    const bool there = sent && MVVlcPictureGate::atRest(s.gate.state());
    // One sent there and not at rest yet is sent again and played, as from any still: on a clip
    // of a second or two it may never show anything new where it was sent, and once let go
    // without a seek it shows nothing more at all. What it held from its opening was shown,
    // hidden, after the first send.
    if (sent && !there) engineFresh_ = false;
    // A film just opened: its engine would show the frames from its opening first. Paused, it
    // goes to the still's time behind it, and plays once it rests there.
    const bool behind = held && paused && engineFresh_;
    const PlayEvent decided =
        !held ? PlayEvent::PlayOn : (behind ? PlayEvent::SendEngine : PlayEvent::Resume);
    if (!play_.move(decided)) return;
    armResume(ms, held);
    if (behind) {
        if (!there) sendPausedEngine(ms);
        startResumeLimit();
        if (there) handleEngineAtRest();
        return;
    }
    if (there) {
        s.gate.move(MVVlcPictureGate::Event::Land);
    } else {
        if (held) s.gate.move(MVVlcPictureGate::Event::Resume);
        libvlc_media_player_set_time(s.player, engineTime(ms));
    }
    libvlc_media_player_set_pause(s.player, 0);
    if (held) startResumeLimit();
}

void MVVlcPlayer::startResumeLimit() {
    resumeLimitTimer_.start(kResumeLimit, false, platform::mainQueue(), [this] {
        // An engine that never tells its pause is sent on from where it is.
        if (play_.move(PlayEvent::EnginePaused)) {
            return resumeFrom(std::exchange(seek_.pendingSeek, -1));
        }
        // A paused engine that shows nothing more where it was sent plays on from there all the
        // same; the still stays until its first picture at the film's pace.
        if (play_.is(PlayState::Sent)) {
            playFromRest();
            return startResumeLimit();
        }
        play_.move(PlayEvent::PicturesTookOver);
        resetSeekState();
    });
}

void MVVlcPlayer::playFromRest() {
    if (!play_.move(PlayEvent::EngineAtRest)) return;
    engineFresh_ = false;
    // From here on its pictures are those it plays from there.
    shared_->gate.move(MVVlcPictureGate::Event::Land);
    libvlc_media_player_set_pause(shared_->player, 0);
}

void MVVlcPlayer::sendPausedEngine(std::int64_t ms) {
    if (!shared_->gate.move(MVVlcPictureGate::Event::Send)) return;
    libvlc_media_player_set_time(shared_->player, engineTime(ms));
    seek_.engineAt = ms;
}

void MVVlcPlayer::runOverPicture(std::int64_t ms) {
    resetSeekState(true);
    seek_.heldFrom = ms;
    lastTime_ = ms;
    lastReportAt_ = platform::Clock::steadyNow();
}

void MVVlcPlayer::playPastReadableEnd(std::int64_t ms) {
    if (!play_.move(PlayEvent::RunPastEnd)) return;
    runOverPicture(ms);
    if (engineState(shared_->player) == Playing) libvlc_media_player_set_pause(shared_->player, 1);
    pastEndTimer_.start(kPastEndReport, true, platform::mainQueue(),
                        [this] { reportPastReadableEnd(); });
}

void MVVlcPlayer::playOnStills(std::int64_t ms) {
    if (!play_.move(PlayEvent::PlayOnStills)) return;
    runOverPicture(ms);
    playingStillAsked_ = false;
    // The sound is the engine's, from about there (its pictures are not shown).
    Shared& s = *shared_;
    const State now = engineState(s.player);
    const bool runs = now == Paused || now == Playing || now == Buffering;
    if (runs && !MVVlcPictureGate::opening(s.gate.state())) {
        libvlc_media_player_set_time(s.player, engineTime(ms));
        libvlc_media_player_set_pause(s.player, 0);
    } else if (now != Opening && !runs) {
        if (now == Ended || now == Error) libvlc_media_player_stop(s.player);
        startEngine();  // sent there once it has started (handleStarted)
    }
    // A frame's time at the rate played (at least every 10 ms, at most every 100 ms).
    const double frameMs = 1000.0 / std::max(1.0, frameRate_) / std::max(0.01f, rate_);
    const auto pace = std::chrono::milliseconds(
        std::clamp(std::int64_t(frameMs), std::int64_t(10), std::int64_t(100)));
    pastEndTimer_.start(pace, true, platform::mainQueue(), [this] {
        reportPastReadableEnd();
        askPlayingStill();
    });
    askPlayingStill();
}

void MVVlcPlayer::askPlayingStill() {
    if (!play_.is(PlayState::OnStills) || playingStillAsked_) return;
    playingStillAsked_ = true;
    stillDecoder_->request(++stillRequest_, time());
}

void MVVlcPlayer::reportPastReadableEnd() {
    const std::int64_t now = time();
    if (length_ > 0 && now >= length_) {
        const bool sound = play_.is(PlayState::OnStills);
        stopPastReadableEnd();
        if (sound && engineState(shared_->player) == Playing) {
            libvlc_media_player_set_pause(shared_->player, 1);
        }
        play_.move(PlayEvent::End);
        lastTime_ = length_;
        // On the stills it ends on the film's last frame, however late the stills came on a busy
        // computer (a clip shorter than the still decoder took for one may have shown none).
        if (sound) requestStill(length_);
        if (callbacks_.timeChanged) callbacks_.timeChanged(length_);
        if (callbacks_.stateChanged) callbacks_.stateChanged(Ended);
        return;
    }
    if (callbacks_.timeChanged) callbacks_.timeChanged(now);
}

void MVVlcPlayer::stopPastReadableEnd() {
    pastEndTimer_.cancel();
    playingStillAsked_ = false;
    // Once only: the event that follows moves the state on.
    if (!play_.pastEngine() || !lastReportAt_) return;
    {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            platform::Clock::steadyNow() - *lastReportAt_);
        lastTime_ += std::int64_t(double(since.count()) * rate_);
        if (length_ > 0) lastTime_ = std::min(lastTime_, length_);
    }
    lastReportAt_.reset();
    // Play again goes on from here.
    if (seek_.heldFrom >= 0) seek_.heldFrom = lastTime_;
}

void MVVlcPlayer::watchReadableEnd() {
    if (readableEndMs_ < 0) return;
    pastEndTimer_.start(kPastEndReport, true, platform::mainQueue(), [this] {
        const std::int64_t now = time();
        if (isPlaying() && now > readableEndMs_ + std::int64_t(1000 / frameRate_)) {
            playPastReadableEnd(now);
        }
    });
}

void MVVlcPlayer::handleEngineAtRest() {
    Shared& s = *shared_;
    // Wherever it rests, what it held from its opening has been shown behind the still.
    engineFresh_ = false;
    const MVVlcPictureGate::State gate = s.gate.state();
    if (gate == MVVlcPictureGate::State::AtRest) return playFromRest();
    if (gate != MVVlcPictureGate::State::AtRestUnchanged) return;
    // It has shown nothing new there: it plays on from there as from a seek (once it has
    // refilled after it, the first picture at the film's pace takes over).
    seek_.engineAt = -1;
    if (!play_.move(PlayEvent::EngineAtRest)) {
        s.gate.move(MVVlcPictureGate::Event::Hold);
        return;
    }
    s.gate.move(MVVlcPictureGate::Event::Resume);
    libvlc_media_player_set_time(s.player, engineTime(seek_.resumeAnchor));
    libvlc_media_player_set_pause(s.player, 0);
}

void MVVlcPlayer::followStill(std::int64_t ms) {
    followTimer_.start(kEngineFollowDelay, false, platform::mainQueue(), [this, ms] {
        Shared& s = *shared_;
        if (!play_.is(PlayState::Still) || seek_.heldFrom != ms || seek_.stillTarget >= 0 ||
            MVVlcPictureGate::opening(s.gate.state()) || engineState(s.player) != Paused) {
            return;
        }
        sendPausedEngine(ms);
    });
}

void MVVlcPlayer::startEngine() {
    Shared& s = *shared_;
    seek_.engineAt = -1;
    engineFresh_ = true;
    followTimer_.cancel();
    // A media started at a still's time would start there again.
    if (mediaStartMs_ >= 0) replaceMedia();
    s.gate.move(MVVlcPictureGate::Event::Start);
    s.picturesSinceStart = 0;
    libvlc_media_player_play(s.player);
}

// Started again from the file's start, the engine would play from there until it could be sent
// to the still's time (sent there playing, it would first show the frames it decoded from the
// start; paused first and sent there paused, it waits for its rest there, up to kResumeLimit).
// Started at the still's time, it has nothing of before the still to show: once it has filled its
// buffers there it has landed, and its first picture at the film's pace takes over.
void MVVlcPlayer::startAtStill(std::int64_t ms) {
    Shared& s = *shared_;
    if (!play_.move(PlayEvent::StartAtStill)) return;
    armResume(ms, true);
    seek_.engineAt = -1;
    engineFresh_ = false;
    s.gate.move(MVVlcPictureGate::Event::StartAt);
    s.picturesSinceStart = 0;
    libvlc_media_player_play(s.player);
    startResumeLimit();
}

// A play or seek asked for before the engine ran is made once it has filled its buffers.
void MVVlcPlayer::handleStarted() {
    Shared& s = *shared_;
    if (!s.player) return;
    if (play_.is(PlayState::OnStills)) {
        // The sound of a transport stream playing on the stills: from the time reached.
        seek_.pendingSeek = -1;
        libvlc_media_player_set_time(s.player, engineTime(time()));
        return;
    }
    if (play_.is(PlayState::Still)) {
        // A paused seek without a still (the still decoder cannot read the file) is the engine's.
        if (const std::int64_t at = std::exchange(seek_.pendingSeek, -1); at >= 0) {
            libvlc_media_player_set_time(s.player, engineTime(at));
        }
        libvlc_media_player_set_pause(s.player, 1);
        return;
    }
    // Play decided anew meanwhile (a seek while playing, a still waited for, a start at the
    // still's time) is under way.
    if (!play_.is(PlayState::Starting)) return;
    if (seek_.pendingSeek < 0) {
        play_.move(PlayEvent::PlayOn);
        return;
    }
    // Started while a still was held (a Play of a film still opening, or started again without a
    // media of its own): sent there while playing, it would first show the frames it decoded from
    // the start. Paused, it goes to the still's time behind the still as a film just opened does.
    // (One paused already, by a Pause while it was opening, is sent there at once: it tells no
    // pause again.)
    if (engineFresh_ && !MVVlcPictureGate::shows(s.gate.state()) &&
        engineState(s.player) != Paused && play_.move(PlayEvent::PauseEngine)) {
        libvlc_media_player_set_pause(s.player, 1);
        startResumeLimit();
        return;
    }
    resumeFrom(std::exchange(seek_.pendingSeek, -1));
}

void MVVlcPlayer::pause() {
    Shared& s = *shared_;
    if (!s.player) return;
    stopPastReadableEnd();
    play_.move(PlayEvent::Pause);
    // The picture showing stays: the frames the engine shows until it takes the pause are not.
    // A resume under way is over.
    s.gate.move(MVVlcPictureGate::Event::Freeze);
    resumeLimitTimer_.cancel();
    // A media still opening pauses once it runs (handleState).
    if (libvlc_media_player_can_pause(s.player)) libvlc_media_player_set_pause(s.player, 1);
}

void MVVlcPlayer::stop() {
    stopPastReadableEnd();
    resetSeekState();
    play_.move(PlayEvent::Pause);
    shared_->gate.move(MVVlcPictureGate::Event::Stop);
    if (shared_->player) libvlc_media_player_stop(shared_->player);
}

void MVVlcPlayer::resetSeekState(bool holdPicture) {
    ++stillRequest_;
    seek_ = SeekState{};
    resumeLimitTimer_.cancel();
    followTimer_.cancel();
    shared_->gate.move(holdPicture ? MVVlcPictureGate::Event::Hold
                                   : MVVlcPictureGate::Event::Release);
}

void MVVlcPlayer::handleState(State state) {
    Shared& s = *shared_;
    if (state == Playing) {
        // The engine forgets a mute asked for before its sound output was made.
        applyMute();
        if (play_.is(PlayState::Still)) {  // paused while it was opening
            libvlc_media_player_set_pause(s.player, 1);
            return;
        }
    }
    if (state == Paused && play_.move(PlayEvent::EnginePaused)) {
        return resumeFrom(std::exchange(seek_.pendingSeek, -1));
    }
    if (state == Paused && waitsForEngine()) return;  // the seek of a resume
    if (play_.pastEngine()) return;                   // the engine rests meanwhile
    // Playing ran into the cut of a file cut short: the time runs on over the last picture.
    if (state == Ended && length_ - time() > kPastEndSlackMs &&
        MVVlcPlayState::next(play_.state(), PlayEvent::RunPastEnd)) {
        readableEndMs_ = time();
        return playPastReadableEnd(readableEndMs_);
    }
    // (An end reported before the engine was started again is an old one.)
    if (state == Ended && engineState(s.player) == Ended) play_.move(PlayEvent::End);
    if (callbacks_.stateChanged) callbacks_.stateChanged(state);
}

// Playing as the caller sees it: asked to play and not paused, stopped or ended since, also while
// the engine is still opening, buffering, or taking the play in.
bool MVVlcPlayer::isPlaying() const {
    if (!shared_->player || !play_.playing()) return false;
    if (play_.pastEngine()) return true;
    const State now = engineState(shared_->player);
    return now != Ended && now != Error;
}

MVVideoPlayer::State MVVlcPlayer::state() const {
    if (!shared_->player) return NothingSpecial;
    if (play_.pastEngine()) return Playing;
    const State now = engineState(shared_->player);
    if (play_.is(PlayState::Still) && (now == Opening || now == Buffering || now == Playing))
        return Paused;
    return now;
}

// The engine reports its time a few times a second: in between, a playing engine's time runs on
// at its rate from the last report.
std::int64_t MVVlcPlayer::time() const {
    if (!lastReportAt_ || !isPlaying() || waitsForEngine()) return lastTime_;
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        platform::Clock::steadyNow() - *lastReportAt_);
    const auto ms = lastTime_ + std::int64_t(double(since.count()) * rate_);
    return length_ > 0 ? std::min(ms, length_) : ms;
}

std::int64_t MVVlcPlayer::length() const {
    return length_;
}

QSize MVVlcPlayer::videoSize() const {
    return videoSize_;
}

void MVVlcPlayer::setTime(std::int64_t ms) {
    Shared& s = *shared_;
    if (!s.player) return;
    ms = std::max<std::int64_t>(0, ms);
    if (length_ > 0) ms = std::min(ms, length_);
    lastTime_ = ms;
    lastReportAt_.reset();
    if (!isPlaying()) return requestStill(ms);
    // Playing on from there: no still is waited for, nor held, and Play decides anew.
    play_.move(PlayEvent::Seek);
    resetSeekState();
    playFrom(ms);
}

void MVVlcPlayer::setRate(float rate) {
    if (lastReportAt_) {
        lastTime_ = time();
        lastReportAt_ = platform::Clock::steadyNow();
    }
    rate_ = rate;
    if (shared_->player) libvlc_media_player_set_rate(shared_->player, rate);
}

void MVVlcPlayer::setMuted(bool muted) {
    muted_ = muted;
    applyMute();
}

void MVVlcPlayer::applyMute() {
    if (shared_->player) libvlc_audio_set_mute(shared_->player, muted_ ? 1 : 0);
}

void MVVlcPlayer::adjust(int option, float value) {
    if (!shared_->player) return;
    libvlc_video_set_adjust_int(shared_->player, libvlc_adjust_Enable, 1);
    libvlc_video_set_adjust_float(shared_->player, static_cast<unsigned>(option), value);
}

void MVVlcPlayer::setContrast(float v) {
    adjust(libvlc_adjust_Contrast, v);
}
void MVVlcPlayer::setBrightness(float v) {
    adjust(libvlc_adjust_Brightness, v);
}
void MVVlcPlayer::setHue(float v) {
    adjust(libvlc_adjust_Hue, v);
}
void MVVlcPlayer::setSaturation(float v) {
    adjust(libvlc_adjust_Saturation, v);
}
void MVVlcPlayer::setGamma(float v) {
    adjust(libvlc_adjust_Gamma, v);
}

QImage MVVlcPlayer::frame() const {
    std::lock_guard guard(shared_->mutex);
    return shared_->frame;
}

// ---- The paused picture ----

void MVVlcPlayer::requestStill(std::int64_t ms) {
    Shared& s = *shared_;
    const bool withStill = stillDecoder_ && !stillUnreadable_ && !videoSize_.isEmpty();
    // A newer seek takes the place of every one before; until its still comes the picture
    // showing stays (the paused engine shows its own again now and then).
    resetSeekState(withStill);
    if (!withStill) {
        // No still to be had: the engine seeks, if it runs, and shows what it shows.
        if (!MVVlcPictureGate::opening(s.gate.state())) {
            libvlc_media_player_set_time(s.player, engineTime(ms));
        } else {
            seek_.pendingSeek = ms;  // once the engine has started
        }
        return;
    }
    seek_.stillTarget = ms;
    stillDecoder_->request(stillRequest_, ms);
}

// Only the answer to the last request is taken: its picture is the frame at or before the time.
void MVVlcPlayer::handleStill(MVVideoStillDecoder::Still still) {
    Shared& s = *shared_;
    if (play_.is(PlayState::OnStills)) {
        // Playing: the frame for the time reached, shown as it comes.
        if (still.request != stillRequest_) return;
        playingStillAsked_ = false;
        if (!still.ok()) return;
        {
            std::lock_guard guard(s.mutex);
            s.frame = std::move(still.picture);
        }
        if (callbacks_.frameReady) callbacks_.frameReady();
        return;
    }
    if (still.request != stillRequest_ || seek_.stillTarget < 0) return;
    seek_.stillTarget = -1;
    const bool playAfter = play_.move(PlayEvent::StillCame);
    if (still.unreadable) {
        stillUnreadable_ = true;
        requestStill(still.targetMs);
        if (playAfter) playFrom(still.targetMs);
        return;
    }
    // No frame to be had (none readable): nothing shows, and play goes on from there.
    seek_.heldFrom = still.targetMs;
    withoutPicture_ = !still.ok();
    s.noPicture = withoutPicture_;
    // Past the last frame the engine has nothing to show: it stays where it is.
    const bool pastEnd = still.ok() && still.pastReadableEnd;
    if (pastEnd) readableEndMs_ = still.ms;
    {
        std::lock_guard guard(s.mutex);
        s.frame = std::move(still.picture);
    }
    if (playAfter) {
        if (callbacks_.frameReady) callbacks_.frameReady();
        return playFrom(seek_.heldFrom);
    }
    if (!withoutPicture_ && !pastEnd) followStill(seek_.heldFrom);
    if (callbacks_.frameReady) callbacks_.frameReady();
}
