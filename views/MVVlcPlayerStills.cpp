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
    playingStillAsked_ = false;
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
