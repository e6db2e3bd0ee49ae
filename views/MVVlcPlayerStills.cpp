// The libvlc player's pictures of the still decoder: the paused picture, and playing on over a
// picture (past the readable part of a file cut short, or on a transport stream's stills). Every
// function here runs on the main thread.
#include "views/MVVlcPlayer.h"
#include "views/MVVlcPlayerShared.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"

#include <vlc/vlc.h>

#include <algorithm>

bool MVVlcPlayer::hasStills() const {
    return stillDecoder_ && !stillUnreadable_ && !videoSize_.isEmpty();
}

void MVVlcPlayer::requestStill(std::int64_t ms) {
    Shared& s = *shared_;
    const bool withStill = hasStills();
    // A newer seek takes the place of every one before; until its still comes the picture
    // showing stays (the paused engine shows its own again now and then).
    resetSeekState(withStill);
    if (!withStill) {
        // No still to be had: the engine seeks, if it runs, and shows what it shows.
        if (engineStarted()) {
            libvlc_media_player_set_time(s.player, engineTime(ms));
        } else {
            seek_.pendingSeek = ms;  // once the engine has started
        }
        return;
    }
    seek_.stillTarget = ms;
    askStill(stillRequest_, ms);
}

// Only the answer to the last request is taken: its picture is the frame at or before the time.
void MVVlcPlayer::handleStill(MVVideoStillDecoder::Still still) {
    Shared& s = *shared_;
    const bool bridging = play_.is(PlayState::Bridging);
    if (play_.is(PlayState::OnStills) || bridging) {
        // Playing: the frame for the time reached, shown as it comes (from a still, never the
        // frame showing again, nor one before it).
        if (still.request != stillRequest_) return;
        playingStillAsked_ = false;
        if (!still.ok()) return;
        if (!bridging || still.ms > stillShownMs_) {
            stillShownMs_ = still.ms;
            {
                std::lock_guard guard(s.mutex);
                s.frame = std::move(still.picture);
            }
            if (callbacks_.frameReady) callbacks_.frameReady();
        }
        if (bridging) meetEngine(still.targetMs);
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
    stillShownMs_ = still.ok() ? still.ms : -1;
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

void MVVlcPlayer::runOverPicture(std::int64_t ms) {
    resetSeekState(true);
    seek_.heldFrom = ms;
    lastTime_ = ms;
    lastReportAt_ = platform::Clock::steadyNow();
}

void MVVlcPlayer::playPastReadableEnd(std::int64_t ms) {
    if (!play_.move(PlayEvent::RunPastEnd)) return;
    runOverPicture(ms);
    if (engineState() == Playing) libvlc_media_player_set_pause(shared_->player, 1);
    pastEndTimer_.start(kPastEndReport, true, platform::mainQueue(),
                        [this] { reportPastReadableEnd(); });
}

void MVVlcPlayer::playOnStills(std::int64_t ms) {
    if (!play_.move(PlayEvent::PlayOnStills)) return;
    runOverPicture(ms);
    // The sound is the engine's, from about there (its pictures are not shown).
    Shared& s = *shared_;
    const State now = engineState();
    const bool runs = engineRuns();
    if (runs && engineStarted()) {
        libvlc_media_player_set_time(s.player, engineTime(ms));
        libvlc_media_player_set_pause(s.player, 0);
    } else if (now != Opening && !runs) {
        if (now == Ended || now == Error) libvlc_media_player_stop(s.player);
        startEngine();  // sent there once it has started (handleStarted)
    }
    runOnStills();
}

void MVVlcPlayer::runOnStills() {
    playingStillAsked_ = false;
    // A frame's time at the rate played (at least every 10 ms, at most every 100 ms).
    const double paceMs = frameMs() / std::max(0.01f, rate_);
    const auto pace = std::chrono::milliseconds(
        std::clamp(std::int64_t(paceMs), std::int64_t(10), std::int64_t(100)));
    pastEndTimer_.start(pace, true, platform::mainQueue(), [this] {
        reportPastReadableEnd();
        askPlayingStill();
    });
    askPlayingStill();
}

void MVVlcPlayer::askPlayingStill() {
    const bool bridging = play_.is(PlayState::Bridging);
    if (!(bridging || play_.is(PlayState::OnStills)) || playingStillAsked_) return;
    std::int64_t ms = time();
    if (bridging && bridge_.at >= 0 && ms >= bridge_.at) {
        if (!bridge_.ready) {
            bridgeLate(ms);
        } else if (bridge_.asked < bridge_.at) {
            // Its own frame: none of the stills was later.
            ms = bridge_.at;
        } else {
            // On to the frame the engine rests on, one frame after another (meetEngine).
            ms = std::min(ms, bridge_.asked + std::int64_t(frameMs()));
        }
    }
    bridge_.asked = ms;
    playingStillAsked_ = true;
    askStill(++stillRequest_, ms);
}

// ---- Play from a still of a film of large frames ----

void MVVlcPlayer::askStill(std::uint64_t number, std::int64_t ms) {
    stillsGivenBack_ = false;
    stillDecoder_->setBesideLargeFilm(largeFrames_ && anotherLargeFilmShown());
    stillDecoder_->request(number, ms);
}

bool MVVlcPlayer::anotherLargeFilmShown() const {
    for (const MVVlcPlayer* other : players()) {
        if (other != this && other->largeFrames_ && !other->hidden_ && other->shared_->player) {
            return true;
        }
    }
    return false;
}

void MVVlcPlayer::restStills() {
    if (!stillDecoder_) return;
    stillDecoder_->rest();
    stillsGivenBack_ = true;
}

bool MVVlcPlayer::bridges(std::int64_t from) const {
    // (Not a file cut short: its stills past the cut are its last readable frame.) Nor from a
    // still decoder that gave its decoder back: it would open one and decode from the key frame
    // before the still first, beside the engine's start. Nor the Play that opens the film (its
    // engine never started): the film pauses at its first report, and the engine started at its
    // still is what the next Play plays on.
    if (!largeFrames_ || !hasStills() || playsOnStills_ || withoutPicture_ || readableEndMs_ >= 0 ||
        stillsGivenBack_ || engineStarts_ == 0) {
        return false;
    }
    // Nor beside another film of large frames on screen: two such films on their stills, their
    // engines starting, held 1,080 to 1,110 MB at their peak, past the gigabyte two films may take
    // (930 to 1,010 MB started at Play).
    if (anotherLargeFilmShown()) return false;
    if (from < 0 || seek_.heldFrom != from || seek_.stillTarget >= 0) return false;
    // Its engine given back (or ended): one that holds pictures is resting behind the still, or
    // starting or sent there, and plays on from it as soon as the stills could move; and its stop
    // would first wait for its threads (up to 440 ms at 4K).
    return !engineHoldsPictures(engineState());
}

void MVVlcPlayer::bridgeFrom(std::int64_t ms) {
    if (!play_.move(PlayEvent::Bridge)) return;
    runOverPicture(ms);
    bridge_ = Bridge{};
    startBridgeEngine(ms + bridge_.lead.count());
    runOnStills();
}

bool MVVlcPlayer::startEngineAt(std::int64_t ms) {
    Shared& s = *shared_;
    libvlc_media_player_stop(s.player);
    if (!replaceMedia(engineTime(ms))) return false;
    engineGivenBack_ = enginePlayed_ = engineAwaitsStill_ = false;
    seek_.startedAt = ms;
    seek_.engineAt = -1;
    engineFresh_ = false;
    s.gate.move(MVVlcPictureGate::Event::Start);
    s.picturesSinceStart = 0;
    applyMute();
    ++engineStarts_;
    libvlc_media_player_play(s.player);
    return true;
}

void MVVlcPlayer::startBridgeEngine(std::int64_t ms) {
    bridge_.ready = false;
    bridge_.at = filmLeftAfter(ms, kFramesLeftToPrepare) && startEngineAt(ms) ? ms : -1;
    // Which frame the engine shows last while it waits there, hidden (handOverToEngine).
    shared_->signHeldPictures(bridge_.at >= 0);
}

// Started again further on, with twice the lead: on a computer this busy the engine's start takes
// longer than the lead. One that is late every time leaves the film on its stills to the Pause (as
// a transport stream plays, without the sound).
void MVVlcPlayer::bridgeLate(std::int64_t now) {
    if (++bridge_.restarts > kBridgeRestarts) {
        bridge_.at = -1;
        return;
    }
    bridge_.lead *= 2;
    startBridgeEngine(now + bridge_.lead.count());
}

// The engine pauses a few frames after its time (the pause is asked for once it has filled its
// buffers there: 3 to 9 frames later here), having shown them, hidden. The stills go on to the
// frame it rests on, told by its likeness, and its next picture takes over from there. One that
// has shown nothing yet shows the frames up to its time once played: those up to the still's
// frame are not shown, and the one after it takes over (Shared::landsByFrame).
void MVVlcPlayer::meetEngine(std::int64_t stillMs) {
    Shared& s = *shared_;
    if (!bridge_.ready || bridge_.at < 0 || stillMs < bridge_.at) return;
    std::vector<std::uint8_t> held;
    {
        std::lock_guard guard(s.signatureMutex);
        held = s.heldSignature;
    }
    if (held.empty()) return handOverToEngine(stillMs, false);
    if (engineState() == Paused && MVVlcFrameSignature::sameFrame(s.shownSignature(), held)) {
        return handOverToEngine(stillMs, true);
    }
    // Not met: the engine is started again further on.
    if (stillMs - bridge_.at > kBridgeMeetLimit.count()) bridgeLate(time());
}

// The picture showing is the still decoder's frame of `ms`; `engineShowedIt`: the paused engine
// rests on it.
void MVVlcPlayer::handOverToEngine(std::int64_t ms, bool engineShowedIt) {
    Shared& s = *shared_;
    if (!play_.move(PlayEvent::HandOver)) return;
    pastEndTimer_.cancel();
    playingStillAsked_ = false;
    bridge_ = Bridge{};
    seek_.heldFrom = ms;
    stillShownMs_ = -1;
    // The engine takes the processors and the memory from here.
    restStills();
    applyMute();
    s.signHeldPictures(false);
    armResume(ms, true, true);
    s.stillFrameCame = engineShowedIt;
    s.gate.move(MVVlcPictureGate::Event::Land);
    libvlc_media_player_set_pause(s.player, 0);
    startResumeLimit();
}

void MVVlcPlayer::reportPastReadableEnd() {
    const std::int64_t now = time();
    if (length_ > 0 && now >= length_) {
        const bool sound = play_.is(PlayState::OnStills);
        stopPastReadableEnd();
        if (sound && engineState() == Playing) {
            libvlc_media_player_set_pause(shared_->player, 1);
        }
        play_.move(PlayEvent::End);
        // It ends on the film's last frame: on the stills, however late they came on a busy
        // computer (a clip shorter than the still decoder took for one may have shown none);
        // past the readable part, the picture held is the engine's last, which may be older.
        showLastFrame();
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
