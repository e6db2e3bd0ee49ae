// The libvlc player's main-thread side: Play and Pause, moved by the play state and the picture
// gate, and the engine's answers. Every function here runs on the main thread.
#include "views/MVVlcPlayer.h"

#include "views/MVVlcPlayerShared.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <string>

MVVideoPlayer::State MVVlcPlayer::engineState() const {
    return static_cast<State>(libvlc_media_player_get_state(shared_->player));
}

bool MVVlcPlayer::engineRuns() const {
    const State now = engineState();
    return now == Playing || now == Paused || now == Buffering;
}

bool MVVlcPlayer::engineStarted() const {
    return !MVVlcPictureGate::opening(shared_->gate.state());
}

bool MVVlcPlayer::engineRestsAtStill() const {
    return seek_.engineAt >= 0 && MVVlcPictureGate::atRest(shared_->gate.state());
}

std::vector<const MVVlcPlayer*>& MVVlcPlayer::players() {
    static std::vector<const MVVlcPlayer*> all;
    return all;
}

MVVlcPlayer::MVVlcPlayer() : shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    shared_->weakSelf = shared_;
    players().push_back(this);
}

MVVlcPlayer::~MVVlcPlayer() {
    std::erase(players(), this);
    shared_->owner = nullptr;
    release();
}

void MVVlcPlayer::setCallbacks(Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
}

void MVVlcPlayer::handleTime(std::int64_t ms, std::chrono::steady_clock::time_point at) {
    // At rest the engine's reports are not the picture's, nor past the readable part, nor those
    // of an engine started behind the still after the film's end.
    if (play_.is(PlayState::Still) || play_.pastEngine() || waitsForEngine() || preparedAtStill()) {
        return;
    }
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
    // The engine needs the processor now: the still decoder no longer decodes ahead. (A film of
    // large frames may play on its stills first: playFrom decides.)
    if (!largeFrames_) restStills();
    // Refused while playing on from a still already (its picture held, or the engine's just taken
    // over and not told yet: playing from the still again would go back to it), and while the
    // time runs on over a picture.
    if (!play_.move(PlayEvent::Play)) return;
    // A film of costly frames just opened plays from a still, its engine started there.
    if (engineAwaitsStill_ && seek_.stillTarget < 0 && seek_.heldFrom < 0) {
        requestStill(openingStillMs_ >= 0 ? openingStillMs_ : lastTime_);
    }
    // A still under way is shown first, and play resumes from it.
    if (seek_.stillTarget >= 0) {
        play_.move(PlayEvent::AwaitStill);
        return;
    }
    std::int64_t from = seek_.heldFrom >= 0 ? seek_.heldFrom : seek_.pendingSeek;
    // An engine that ran to its end starts again from its first frame: play goes on from the
    // time shown instead.
    if (from < 0 && engineState() == Ended) from = lastTime_;
    playFrom(from);
}

// Decides, from Asked, how the player plays from `from`.
void MVVlcPlayer::playFrom(std::int64_t from) {
    Shared& s = *shared_;
    const bool bridge = bridges(from);
    if (largeFrames_ && !bridge) restStills();
    if (readableEndMs_ >= 0 && from > readableEndMs_) return playPastReadableEnd(from);
    if (playsOnStills_ && hasStills()) {
        return playOnStills(from >= 0 ? from : lastTime_);
    }
    if (bridge) return bridgeFrom(from);
    stopPastReadableEnd();
    watchReadableEnd();
    // Without a still to resume from, the engine's pictures show as they come (those it kept
    // from its opening too, in their turn).
    if (from < 0) {
        s.gate.move(MVVlcPictureGate::Event::Release);
        engineFresh_ = false;
    }
    const State now = engineState();
    const bool runs = engineRuns();
    if (runs && engineStarted()) {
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

void MVVlcPlayer::armResume(std::int64_t ms, bool held, bool startedThere) {
    Shared& s = *shared_;
    // Started at the still's time, the engine's pictures are told by their frame (Shared).
    s.stillFrameCame = false;
    s.landsByFrame = false;
    if (held && startedThere) {
        std::vector<std::uint8_t> signature = s.shownSignature();
        std::lock_guard guard(s.signatureMutex);
        s.stillSignature = std::move(signature);
        s.landsByFrame = !s.stillSignature.empty();
    }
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
    const bool paused = engineState() == Paused;
    const bool sent = seek_.engineAt == ms && paused;
    // So has one started again at the still's time while paused there (it starts behind the
    // still, with nothing of before it to show).
    const bool there =
        (sent && MVVlcPictureGate::atRest(s.gate.state())) || (held && seek_.startedAt == ms);
    // One sent there and not at rest yet is sent again and played, as from any still: on a clip
    // of a second or two it may never show anything new where it was sent, and once let go
    // without a seek it shows nothing more at all. What it held from before was shown, hidden,
    // after the send.
    if (sent && !there) engineFresh_ = false;
    // A paused engine neither sent nor started there holds pictures of where it was before (a
    // film just opened: the frames from its opening; paused after playing: the frames it decoded
    // ahead of the one it paused on). Seeked and let go at once, it shows them first, at the
    // film's pace while its decoder is slow to take the seek. Paused, it goes to the still's time
    // behind it, and plays once it rests there.
    const bool behind = held && paused && (engineFresh_ || !(sent || there));
    const PlayEvent decided =
        !held ? PlayEvent::PlayOn : (behind ? PlayEvent::SendEngine : PlayEvent::Resume);
    if (!play_.move(decided)) return;
    // Heard again: one started behind the still and not paused yet tells no start again.
    applyMute();
    armResume(ms, held);
    if (behind) {
        if (!there) sendPausedEngine(ms);
        startResumeLimit();
        if (there) handleEngineAtRest();
        return;
    }
    if (there) {
        // (One started there and still starting lands once it has filled its buffers.)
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
        // One started at the still's time and still decoding up to it, or showing the frames up to
        // it (a 4K film on a busy computer), is waited for: let go now, it would show the frames
        // before the still at once.
        const State now = engineState();
        const MVVlcPictureGate::State gate = shared_->gate.state();
        if (shared_->landsByFrame.load() &&
            (gate == MVVlcPictureGate::State::OpeningAt ||
             gate == MVVlcPictureGate::State::Landed) &&
            (now == Opening || now == Buffering || now == Playing) &&
            ++seek_.landingWaits <= kLandingWaits) {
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

void MVVlcPlayer::handleEngineAtRest() {
    Shared& s = *shared_;
    // Wherever it rests, what it held from its opening has been shown behind the still.
    engineFresh_ = false;
    const MVVlcPictureGate::State gate = s.gate.state();
    if (gate == MVVlcPictureGate::State::AtRest) return playFromRest();
    if (gate != MVVlcPictureGate::State::AtRestUnchanged) return;
    // It has shown nothing new there: it plays on from there as from a seek (once it has
    // refilled after it, the first picture at the film's pace takes over). Still paused, it stays
    // sent there: Play seeks it there again and plays it.
    if (!play_.move(PlayEvent::EngineAtRest)) {
        s.gate.move(MVVlcPictureGate::Event::Hold);
        return;
    }
    seek_.engineAt = -1;
    s.gate.move(MVVlcPictureGate::Event::Resume);
    libvlc_media_player_set_time(s.player, engineTime(seek_.resumeAnchor));
    libvlc_media_player_set_pause(s.player, 0);
}

// Sent to a time near the end of a clip it has read whole, the engine may read on to the end and
// end there before it shows a picture from that time (on a busy computer, with the frames it must
// decode before that time still to come): Play would leave the still on screen, the film ended.
// Started again at the still's time, it plays from there as after any end. Not from the film's
// last frames, where the end is the film's.
bool MVVlcPlayer::restartBehindStill() {
    const std::int64_t from = seek_.resumeAnchor >= 0 ? seek_.resumeAnchor : seek_.pendingSeek;
    if (seek_.restartedAtStill || !filmLeftAfter(from, 2) || !play_.move(PlayEvent::EngineEnded)) {
        return false;
    }
    resumeLimitTimer_.cancel();
    seek_.restartedAtStill = true;
    playFrom(from);
    return true;
}

bool MVVlcPlayer::filmLeftAfter(std::int64_t ms, int frames) const {
    const std::int64_t videoEnd = videoEndMs_ > 0 ? videoEndMs_ : length_;
    return ms >= 0 && videoEnd - ms > std::int64_t(frames * 1000.0 / frameRate_);
}

void MVVlcPlayer::followStill(std::int64_t ms) {
    seek_.followed = true;
    followTimer_.start(kEngineFollowDelay, false, platform::mainQueue(), [this, ms] {
        if (!restsOnStill(ms)) return;
        if (engineState() == Ended || engineAwaitsStill_) return prepareAtStill(ms);
        if (!engineStarted() || engineState() != Paused) return;
        // Just opened, paused before its first picture, it would decode nothing there while
        // paused: Play would decode from the key frame before the still, slow on costly frames.
        if (costlyFrames_ && !largeFrames_ && engineFresh_) return prepareAtStill(ms);
        sendPausedEngine(ms);
    });
}

bool MVVlcPlayer::restsOnStill(std::int64_t ms) const {
    return !play_.playing() && seek_.followed && seek_.heldFrom == ms && seek_.stillTarget < 0;
}

// The engine given back waits until the still decoder has given back its decoder too: the two
// never hold their pictures together. A paused engine of costly frames that has played holds
// every picture it decoded into while playing: started afresh behind the still, it holds only
// those of the still's time, and Play plays it on from there at once all the same. (Not one that
// has not played: a film just opened is played at once from its still.)
void MVVlcPlayer::handleStillDecoderIdle() {
    stillsGivenBack_ = true;
    if (!restsOnStill(seek_.heldFrom)) return;
    const bool played = costlyFrames_ && enginePlayed_ && engineState() == Paused;
    if (engineGivenBack_ || played) prepareAtStill(seek_.heldFrom);
}

// Not from the film's last frames: the engine may show them before it pauses, and end at Play
// before a picture of its own at the film's pace took over (a compact camera's Motion JPEG clip
// does), to be started again there all the same.
void MVVlcPlayer::prepareAtStill(std::int64_t ms) {
    // (A transport stream plays on the still decoder's frames.)
    if (playsOnStills_ || !filmLeftAfter(ms, kFramesLeftToPrepare)) return;
    startEngineAt(ms);
}

void MVVlcPlayer::startEngine() {
    Shared& s = *shared_;
    engineGivenBack_ = enginePlayed_ = engineAwaitsStill_ = false;
    seek_.engineAt = -1;
    engineFresh_ = true;
    followTimer_.cancel();
    // A media started at a still's time would start there again.
    if (mediaStartMs_ >= 0) replaceMedia();
    s.gate.move(MVVlcPictureGate::Event::Start);
    s.picturesSinceStart = 0;
    ++engineStarts_;
    libvlc_media_player_play(s.player);
}

// Started again from the file's start, the engine would play from there until it could be sent
// to the still's time (sent there playing, it would first show the frames it decoded from the
// start; paused first and sent there paused, it waits for its rest there, up to kResumeLimit).
// Started at the still's time, it has only the frames up to the still to show first: once it has
// filled its buffers there it has landed, and the first picture after the still's own frame takes
// over (told by its frame: Shared::landsByFrame).
void MVVlcPlayer::startAtStill(std::int64_t ms) {
    Shared& s = *shared_;
    if (!play_.move(PlayEvent::StartAtStill)) return;
    engineGivenBack_ = engineAwaitsStill_ = false;
    armResume(ms, true, true);
    seek_.engineAt = -1;
    engineFresh_ = false;
    s.gate.move(MVVlcPictureGate::Event::StartAt);
    s.picturesSinceStart = 0;
    ++engineStarts_;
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
    if (play_.is(PlayState::Bridging)) {
        // The engine started ahead of the stills waits there, paused, for them (unless it was
        // started again further on since).
        libvlc_media_player_set_pause(s.player, 1);
        if (!MVVlcPictureGate::opening(s.gate.state()) && bridge_.at >= 0 &&
            seek_.startedAt == bridge_.at) {
            bridge_.ready = true;
            seek_.engineAt = bridge_.at;
        }
        return;
    }
    if (!play_.playing()) {
        // A paused seek without a still (the still decoder cannot read the file) is the engine's.
        if (const std::int64_t at = std::exchange(seek_.pendingSeek, -1); at >= 0) {
            libvlc_media_player_set_time(s.player, engineTime(at));
        }
        libvlc_media_player_set_pause(s.player, 1);
        // Started again behind the still, it rests there now.
        if (seek_.startedAt >= 0) seek_.engineAt = seek_.startedAt;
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
    if (engineFresh_ && !MVVlcPictureGate::shows(s.gate.state()) && engineState() != Paused &&
        play_.move(PlayEvent::PauseEngine)) {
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
    // (Not the few pictures a film just opened shows before it rests on its first.)
    if (play_.playing() && s.picturesSinceStart.load() > kPlayedPictures) enginePlayed_ = true;
    play_.move(PlayEvent::Pause);
    // The picture showing stays: the frames the engine shows until it takes the pause are not.
    // A resume under way is over.
    s.gate.move(MVVlcPictureGate::Event::Freeze);
    resumeLimitTimer_.cancel();
    // A media still opening pauses once it runs (handleState).
    if (libvlc_media_player_can_pause(s.player)) libvlc_media_player_set_pause(s.player, 1);
    if (hidden_) giveBackHidden();
}

// Paused, a film's engine keeps its decoder and every picture it decoded into while playing (at
// 4K 150 to 300 MB), and the still decoder opens a decoder of its own for the paused picture (at
// 4K some 150 MB more): two 4K films held over a gigabyte at once after a Pause. Paused on a
// still, a film of large frames stops its engine as the still decoder starts on the still (the
// stop waits for the engine's threads: a busy computer's 4K film took up to 440 ms, which the
// still no longer waits for). Once the still decoder has given its decoder back in turn, the
// engine is started again at the still's time behind the still (handleStillDecoderIdle); Play
// before that starts it there (startAtStill).
bool MVVlcPlayer::engineToGiveBack() const {
    if (!largeFrames_ || !hasStills() || !play_.is(PlayState::Still)) return false;
    const State now = engineState();
    // (Also one started behind the still while paused, whatever it tells yet.)
    return seek_.startedAt >= 0 || (engineHoldsPictures(now) && now != Opening);
}

void MVVlcPlayer::stopPausedEngine(bool held) {
    Shared& s = *shared_;
    engineGivenBack_ = true;
    ++stopsGivenBack_;
    followTimer_.cancel();
    s.gate.move(MVVlcPictureGate::Event::Stop);
    if (held) s.gate.move(MVVlcPictureGate::Event::Hold);
    libvlc_media_player_stop(s.player);  // waits for the engine's threads on this player
    // Its picture buffers too (the engine asks for them again as it starts).
    for (auto& buffer : s.buffers) std::vector<unsigned char>().swap(buffer);
    s.lastDisplayed = nullptr;
}

// A film of two files shows one of them at a time; the other, hidden and paused, holds as much as
// a film of its own would (an engine's picture pool filled while it played ahead, a still decoder
// with its kept frames), though nothing of it shows. It gives them back while hidden: shown again,
// its still decoder opens a decoder for the still, and Play starts the engine at the still's time.
void MVVlcPlayer::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    if (hidden) {
        if (!play_.playing()) giveBackHidden();
        return;
    }
    if (std::exchange(hiddenSeek_, false)) requestStill(lastTime_);
}

void MVVlcPlayer::giveBackHidden() {
    if (!shared_->player || play_.playing()) return;
    restStills();
    if (engineHoldsPictures(engineState())) stopPausedEngine();
}

void MVVlcPlayer::stop() {
    engineGivenBack_ = engineAwaitsStill_ = false;
    stopPastReadableEnd();
    resetSeekState();
    play_.move(PlayEvent::Pause);
    shared_->gate.move(MVVlcPictureGate::Event::Stop);
    if (shared_->player) libvlc_media_player_stop(shared_->player);
}

void MVVlcPlayer::resetSeekState(bool holdPicture) {
    ++stillRequest_;
    seek_ = SeekState{};
    shared_->signHeldPictures(false);
    resumeLimitTimer_.cancel();
    followTimer_.cancel();
    shared_->gate.move(holdPicture ? MVVlcPictureGate::Event::Hold
                                   : MVVlcPictureGate::Event::Release);
}

void MVVlcPlayer::handleState(State state) {
    Shared& s = *shared_;
    // The engine given back while paused is no stop of the caller's.
    if (state == Stopped && stopsGivenBack_ > 0) {
        --stopsGivenBack_;
        return;
    }
    // The engine forgets a mute asked for before its sound output was made.
    if (state == Playing) applyMute();
    // Started again behind the still while paused, the engine pauses once it has filled its
    // buffers (handleStarted); what it reports until Play is not the film's.
    if (preparedAtStill()) return;
    if (state == Playing && !play_.playing()) {  // paused (or ended) while it was opening
        libvlc_media_player_set_pause(s.player, 1);
        return;
    }
    if (state == Paused && play_.move(PlayEvent::EnginePaused)) {
        return resumeFrom(std::exchange(seek_.pendingSeek, -1));
    }
    if (state == Paused && waitsForEngine()) return;  // the seek of a resume
    if (play_.pastEngine()) return;                   // the engine rests meanwhile
    if (state == Ended && engineState() == Ended && restartBehindStill()) return;
    // Playing ran into the cut of a file cut short: the time runs on over the last picture.
    if (state == Ended && length_ - time() > kPastEndSlackMs &&
        MVVlcPlayState::next(play_.state(), PlayEvent::RunPastEnd)) {
        readableEndMs_ = time();
        return playPastReadableEnd(readableEndMs_);
    }
    // (An end reported before the engine was started again is an old one.)
    if (state == Ended && engineState() == Ended && play_.move(PlayEvent::End)) showLastFrame();
    if (callbacks_.stateChanged) callbacks_.stateChanged(state);
}

// The engine ends once its input has, and drops the pictures it has not shown by then; and a film
// played into the last frame's time past its readable end holds the engine's picture of then: a
// film played to its end rested one to several frames before its last (a phone's 4K 60 fps clip
// played from its start on its sixth frame of 18; camera clips one or two frames early). Played to
// its end, the film rests on the still of its last frame (on the stills too).
void MVVlcPlayer::showLastFrame() {
    lastTime_ = length_;
    if (hasStills() && length_ > 0) requestStill(length_);
}

// Playing as the caller sees it: asked to play and not paused, stopped or ended since, also while
// the engine is still opening, buffering, or taking the play in.
bool MVVlcPlayer::isPlaying() const {
    if (!shared_->player || !play_.playing()) return false;
    if (play_.pastEngine()) return true;
    const State now = engineState();
    return now != Ended && now != Error;
}

MVVideoPlayer::State MVVlcPlayer::state() const {
    if (!shared_->player) return NothingSpecial;
    if (play_.pastEngine()) return Playing;
    const State now = engineState();
    // (Also while its engine is started again behind the still.)
    if (play_.is(PlayState::Still) &&
        (now == Opening || now == Buffering || now == Playing ||
         (now == Stopped && engineGivenBack_) || preparedAtStill() || engineAwaitsStill_))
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
    openingStillMs_ = -1;
    if (!isPlaying()) {
        if (hidden_) {
            // Its still is asked for once it is shown again.
            resetSeekState(true);
            hiddenSeek_ = true;
            return;
        }
        // A large film's engine is stopped once the still is asked for; the still under way
        // holds the screen, and nothing the engine shows as it stops (one started behind the
        // still a moment ago is still decoding) replaces it.
        const bool giveBack = engineToGiveBack();
        requestStill(ms);
        if (giveBack) stopPausedEngine(true);
        return;
    }
    // Playing on from there: no still is waited for, nor held, and Play decides anew. On the
    // stills of a film of large frames, the picture showing stays until the frame of that time
    // comes, as from a still of that time.
    const bool bridging = play_.is(PlayState::Bridging);
    if (bridging) {
        stopPastReadableEnd();
        stillShownMs_ = -1;  // the frame of that time shows, earlier or later
    }
    play_.move(PlayEvent::Seek);
    resetSeekState(bridging);
    if (bridging) seek_.heldFrom = ms;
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
    // An engine started while paused (behind a still, or opening) is silent until Play; so is one
    // started ahead of the stills played (Bridging) until it takes over.
    const bool silent = muted_ || !play_.playing() || play_.is(PlayState::Bridging);
    if (shared_->player) libvlc_audio_set_mute(shared_->player, silent ? 1 : 0);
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
