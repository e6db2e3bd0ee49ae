#pragma once

#include "views/MVVideoPlayer.h"
#include "views/MVVideoStillDecoder.h"
#include "views/MVVlcPlayState.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The video player over libvlc 3. One engine instance serves the whole process; it is made on the
// first use with the arguments given to setInstanceArguments (tests start it without audio
// output). Pictures come through the engine's memory callbacks as 32-bit RGB into a QImage, so
// they show on any Qt platform, offscreen included.
//
// Where Play stands between the caller's Play and Pause and the engine's answers is one state,
// play_ (MVVlcPlayState: its states and the moves each allows); what the engine's pictures may do
// on screen, and what the engine's threads wait for, is one more, the picture gate
// (MVVlcPictureGate, in Shared; its header says which of its states go with which play state).
// The flags below describe the media. The engine shows late pictures rather than drop them: on a
// computer too busy to decode a film as fast as it plays, it plays on behind the film's clock
// instead of standing still.
//
// Playing is the engine's. A paused picture is not: the engine gives no time for the picture it
// shows, and streams with reordered frames leave it a few frames early. A seek while paused (or
// before playing began) asks the film's still decoder (MVVideoStillDecoder, FFmpeg's libraries) for
// the frame at or before the time, by its presentation time on the file's clock (the one the engine
// plays by), and holds that picture on screen; a newer seek drops an older one still under way.
// Past the readable part of a file cut short the still is its last readable frame; Play from there
// (or playing on into the cut) holds that picture while the time runs on to the film's end (the
// engine has nothing more to show there, and may not tell its end). A file cut short that kept its
// index is played through the engine's FFmpeg reader (its own MP4 reader stalls a second or more
// before the cut). A file of which no frame is readable at all (cut short before its first whole
// picture) has no picture: nothing shows, and hasNoReadablePicture() says so. Play resumes the
// engine from the held frame's time, and the held picture stays until the engine plays from there:
// once it has refilled its buffers after the seek, it first shows at once the frames it decoded
// before that time, then plays on at the film's pace, and the first picture at that pace takes
// over. An engine started again (after the film's end) to play from a still is started at the
// still's time, behind the still; it shows at once only the frames up to the still's own (on a
// busy computer as slowly as the film plays), and the first picture after the still's own frame
// takes over: told by its frame, a likeness of the picture (MVVlcFrameSignature) against the
// still's, not by its pace. An engine that opened while a still was held pauses first and goes to
// the still's time paused, behind the still. A still that stays on screen a moment
// (kEngineFollowDelay) sends the paused engine to its time as well, hidden behind it: the engine
// then has the frames before it decoded when Play comes, and plays on from the still at once. An
// engine that ran to its end is started again at such a still's time instead, silent and hidden
// behind it, and pauses there once it has filled its buffers: started only at Play, it would first
// decode every frame from the key frame before the still (a third of a second and more on a phone's
// 4K film) before its first picture. Not so a film of large frames
// (MVVideoStillDecoder::Facts::largeFrames: more pixels than 1080p, whatever their bits per
// sample): a paused seek stops its engine as the still decoder starts decoding (the two decoders'
// pictures not held together; at 4K each 150 MB or more). Once the still decoder, idle, has given
// its own decoder back (kIdleRelease), the engine is started again at the still's time behind it,
// as after the film's end. Play before that, its engine given back and its still decoder still
// holding its decoder, moves the picture at once on the still decoder's frames (it stands at the
// still, and decodes a 4K frame in a few ms on its threads), while the engine starts kBridgeLead
// further on, silent, behind them, and pauses there once it has filled its buffers; the stills go
// on to the frame it rests on, and its next picture takes over, with the sound (started at Play
// instead, the engine decoded from the key frame before the still for most of a second before the
// picture moved). Not beside another film of large frames on screen (the two would hold more than
// a gigabyte): Play starts the engine at the still's time, and its paused seeks, which move both
// films at once, decode on fewer threads (MVVideoStillDecoder::setBesideLargeFilm). An engine
// started a moment ago (a film just opened, paused at its first picture) still holds frames it
// decoded past that picture, and one paused after playing those it decoded ahead of the picture it
// paused on; either shows them first wherever it goes next, at the film's pace while its decoder is
// slow to take the seek: Play from a still the paused engine was neither sent to nor started at
// sends it, paused, to the still's time behind the still, and plays it once it rests there (it has
// shown a new picture, then a picture again), or once kResumeLimit has passed. One the still sent
// there and not at rest yet is sent there again and played (a short clip it read whole may show
// nothing new there). An engine that runs to its end behind the still before its pictures from
// there took over (a clip it reads whole, sent near its end, on a busy computer) is started again
// at the still's time, once. Pause freezes the picture showing at once: nothing the engine shows
// after it replaces it. A seek while playing goes on playing from there. A file the still decoder
// cannot open is seeked by the engine itself.
//
// A film of costly frames (MVVideoStillDecoder::Facts::costlyFrames, not large) just opened does
// not start its engine before its opening still shows. Started at the opening's Play, from the
// file's start, the engine decoded there beside the still decoder, on the processors the still
// needed, only to be started again at the still's time (paused before its first picture, it
// decodes nothing at a time it is sent to, and Play would first decode every frame from the key
// frame before the still: a key frame a second, a third of a second and more). Once the
// still it opened on has been on screen a moment, the engine is started at its time behind it, as
// after the film's end. The Play that opens the film waits for the still asked for while the engine
// parsed (prepareTime), as a Play waits for a paused seek's still; without one (a film of two
// files), the engine is started at that Play and paused before its first picture, and started
// again behind the still in the same way.
//
// A transport stream (as camcorders write AVCHD) plays on the still decoder's frames: the engine's
// seeks in it land up to a second off the frame asked for, and after each it shows nothing new for
// most of a second, so its playing picture could not take over from a still at once. The time runs
// on from the still's as it does past the readable part of a file cut short, and the frame for the
// time reached is shown as the still decoder delivers it.
//
// The engine's own MP4 reader seeks a file whose video starts after the file's time 0 (an edit
// list that begins with an empty edit, as cameras write video that starts after the sound) to the
// wrong place: it takes the seek time through the edit list's video part as if that part began at
// time 0, and lands up to the empty edit's length late. Such a file is played through the engine's
// FFmpeg reader, which seeks it to the right frame. The still decoder, which opens the file while
// the engine parses it, tells which files these are: the parse is reported once both are done.
//
// Both pictures, paused and playing, have the shape the video is shown with
// (MVVideoPictureSize): the frame's own width and height (the engine's decoders hand over a few
// padding lines, which are never part of it), turned upright for a stream shown rotated.
//
// Its code: MVVlcPlayer.cpp (Play, Pause and the engine's answers), MVVlcPlayerMedia.cpp (the
// file, its parse and the engine's media), MVVlcPlayerStills.cpp (the still decoder's pictures:
// paused, past the readable part, on the stills) and MVVlcPlayerEngine.cpp (the engine's threads).
class MVVlcPlayer final : public MVVideoPlayer {
  public:
    MVVlcPlayer();
    ~MVVlcPlayer() override;
    MVVlcPlayer(const MVVlcPlayer&) = delete;
    MVVlcPlayer& operator=(const MVVlcPlayer&) = delete;

    void setCallbacks(Callbacks callbacks) override;
    void open(const std::filesystem::path& file, std::chrono::milliseconds limit) override;
    // The still decoder starts on that time's picture while the engine parses the file.
    void prepareTime(std::int64_t ms) override;
    std::int64_t length() const override;
    QSize videoSize() const override;

    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override;
    State state() const override;
    std::int64_t time() const override;
    void setTime(std::int64_t ms) override;
    void setRate(float rate) override;
    void setMuted(bool muted) override;
    void setContrast(float value) override;
    void setBrightness(float value) override;
    void setHue(float value) override;
    void setSaturation(float value) override;
    void setGamma(float value) override;

    QImage frame() const override;
    void setHidden(bool hidden) override;
    bool isSeeking() const override { return seek_.stillTarget >= 0; }
    bool hasNoReadablePicture() const override { return withoutPicture_; }
    // Play resuming from a still whose engine has not said where it landed within this time
    // shows the engine's pictures again.
    static constexpr std::chrono::milliseconds kResumeLimit{1000};
    // An engine started at the still's time whose pictures from there have not taken over by then
    // (it has not landed there, or shows the frames up to the still) is waited for this many times
    // kResumeLimit more.
    static constexpr int kLandingWaits = 4;
    // A still on screen this long sends the paused engine to its time (a scrub's stills come
    // faster, and the engine does not decode them all beside the still decoder).
    static constexpr std::chrono::milliseconds kEngineFollowDelay{100};
    // An MP4 file whose first frame comes this late on the file's clock is one the engine's MP4
    // reader seeks wrongly.
    static constexpr std::int64_t kLateVideoStartMs = 80;
    // The engine's decoding threads for each film (its own default is one per core): a film up to
    // 1080p (MVVideoStillDecoder::isLarge) decodes in real time on two; a larger one gets more.
    // Each thread costs the engine two more pictures of the video's full size in its picture pool,
    // which it fills as it decodes ahead while playing, and a decoder context of its own.
    static constexpr int kEngineThreads = 2;
    static constexpr int kLargeEngineThreads = 4;
    // Playing past the readable part of a file cut short, the time is reported this often.
    static constexpr std::chrono::milliseconds kPastEndReport{250};
    // Playing that ends this much or more before the film's length ran into the cut of a file cut
    // short.
    static constexpr std::int64_t kPastEndSlackMs = 1000;
    // After the film's end the engine is started behind a resting still (prepareAtStill) with
    // more than this many frames of the film left after it.
    static constexpr int kFramesLeftToPrepare = 5;
    // An engine that showed more pictures than this playing holds a pool of them filled.
    static constexpr int kPlayedPictures = 12;
    // Larger pictures are scaled down to this width before they reach the player.
    static constexpr int kMaxFrameWidth = 1280;
    // Play from a still of a film of large frames whose engine does not rest there plays on the
    // still decoder's frames, and starts the engine this far ahead behind them (bridgeFrom): a 4K
    // camera film's engine took 0.6 to 1.1 s from its start to its first picture, up to 1.4 s
    // with the computer busy.
    static constexpr std::chrono::milliseconds kBridgeLead{1500};
    // Stills that reach the engine's time before it rests there start it again further on, twice
    // as far, at most this many times; after that the film plays on its stills to the Pause.
    static constexpr int kBridgeRestarts = 2;
    // The stills that pass the engine's time by this much without meeting the frame it rests on
    // start it again further on, as when they reach its time before it rests there.
    static constexpr std::chrono::milliseconds kBridgeMeetLimit{1000};

    struct Shared;

    // For tests:
    // Arguments of the process's engine instance; only calls made before the first player is
    // opened have an effect.
    static void setInstanceArguments(std::vector<std::string> arguments);
    // Whether the engine could be started (false when its plug-ins are missing).
    static bool isEngineAvailable();
    // How many parses of the file were asked for since it was opened.
    int parsesAsked() const { return parsesAsked_; }
    // How many times the engine was started since the file was opened.
    int engineStarts() const { return engineStarts_; }
    // Whether the paused engine has been sent to the still on screen (kEngineFollowDelay), or,
    // after the film's end, started again there and paused.
    bool engineFollowsStill() const { return seek_.engineAt >= 0; }
    // Not playing, with the engine started again behind the still on screen (prepareAtStill).
    bool preparedAtStill() const { return !play_.playing() && seek_.startedAt >= 0; }
    // Whether the paused film has stopped its engine (a film of large frames, on a still).
    bool engineGivenBack() const { return engineGivenBack_; }
    // The threads of the decoder the still decoder opened last (0: none yet).
    int stillDecoderThreads() const {
        return stillDecoder_ ? stillDecoder_->threadsOfLastDecoder() : 0;
    }
    // Whether the paused engine rests at the still on screen: Play plays it on from there at once.
    bool engineRestsAtStill() const;
    // Playing from a still on the still decoder's frames while the engine starts further on.
    bool bridging() const { return play_.is(PlayState::Bridging); }

  private:
    State engineState() const;
    // The engine, in state `now`, holds a decoder and pictures (started and not ended or stopped).
    static bool engineHoldsPictures(State now) {
        return now == Playing || now == Paused || now == Buffering || now == Opening;
    }
    // The engine is playing, paused or buffering; started: it has filled its buffers since it was
    // (re)started, and can be sent to a time.
    bool engineRuns() const;
    bool engineStarted() const;
    void release();
    void readMediaFacts();
    void handleParsed(int status);
    // The still decoder has opened the file (or found it unreadable).
    void handleOpened(MVVideoStillDecoder::Facts facts);
    // A fresh media of the file, with the film's options (and a start at `startMs` on the file's
    // clock, if given), takes the place of the player's media; false when none could be made.
    bool replaceMedia(std::optional<std::int64_t> startMs = std::nullopt);
    bool reparse();
    // `at`: when the engine reported it.
    void handleTime(std::int64_t ms, std::chrono::steady_clock::time_point at);
    void handlePicture();
    // The engine has filled its buffers for the first time since it was started.
    void handleStarted();
    void startEngine();
    // Starts the engine again at the still's time `ms`, behind the still: it has no frames of
    // before it to show, and plays on from there once it has filled its buffers.
    void startAtStill(std::int64_t ms);
    // The engine's time is not the picture's: it is sent, or plays on, behind the still.
    bool waitsForEngine() const;
    // Plays the engine from `from` (-1: from where it is), starting it if need be.
    void playFrom(std::int64_t from);
    void handleState(State state);
    // The engine's time for a file time: given the next millisecond, it shows the frame at or
    // before `ms`.
    std::int64_t engineTime(std::int64_t ms) const;
    // Whether the still decoder gives this film's pictures (it reads the file, which has video).
    bool hasStills() const;
    // A paused seek: the still decoder's picture, or the engine's own seek without one.
    void requestStill(std::int64_t ms);
    // At a paused seek of a film of large frames: whether its engine holds pictures (or is
    // starting behind the still), and is stopped once the still is asked for.
    bool engineToGiveBack() const;
    // Stops the paused engine and frees its picture buffers: its decoder and every picture it
    // decoded into are given back (engineGivenBack_).
    // `held`: the picture on screen stays while it stops and after.
    void stopPausedEngine(bool held = false);
    // Paused while hidden: the engine is stopped and the still decoder rests.
    void giveBackHidden();
    void handleStill(MVVideoStillDecoder::Still still);
    // Plays the engine on from `ms`, the still held until its first picture from there.
    void resumeFrom(std::int64_t ms);
    // The time stays at `ms` until the engine's pictures from there take over (when `held`; by
    // their frame when the engine was started at the still's time, `startedThere`).
    void armResume(std::int64_t ms, bool held, bool startedThere = false);
    // Sends the paused engine to the still's time `ms` once it has been on screen a moment (one
    // that ran to its end, or one of costly frames just opened, is started there again, paused
    // behind the still: prepareAtStill).
    void followStill(std::int64_t ms);
    // Starts the engine, which ran to its end, was given back or (costly frames) was just opened,
    // again at the still's time `ms` behind the still, silent, and pauses it there once it has
    // filled its buffers: Play then plays it on at once, with the frames from the key frame before
    // the still decoded while the still was looked at.
    void prepareAtStill(std::int64_t ms);
    // Paused on the still of `ms`, shown and followed (followStill), with no newer one asked for.
    bool restsOnStill(std::int64_t ms) const;
    // The still decoder, idle, gave back its decoder: an engine given back starts behind the
    // still (prepareAtStill), and so does afresh a paused engine of costly frames that played.
    void handleStillDecoderIdle();
    // More of the film than `frames` frames is left after `ms`.
    bool filmLeftAfter(std::int64_t ms, int frames) const;
    // Shows the engine's pictures if the resume has not ended within kResumeLimit (a paused
    // engine waited for is played on first, and given the limit again).
    void startResumeLimit();
    // Sends the paused engine to `ms`; it tells when it rests there (handleEngineAtRest).
    void sendPausedEngine(std::int64_t ms);
    // The paused engine rests where it was sent: a resume waiting for it plays on.
    void handleEngineAtRest();
    // Plays on the paused engine a resume waited for to rest.
    void playFromRest();
    // The engine has ended: one that ran to its end behind the still, before its pictures from
    // there took over, is started again at the still's time (once); false when the end stands.
    bool restartBehindStill();
    // Played to its end: the still of the film's last frame takes the screen.
    void showLastFrame();
    // Plays from `ms`, past the readable part of a file cut short: the picture showing stays, and
    // the time runs on over it to the film's end (reported as the engine reports its own).
    void playPastReadableEnd(std::int64_t ms);
    // The picture showing stays, and the time runs on from `ms` over it.
    void runOverPicture(std::int64_t ms);
    void reportPastReadableEnd();
    // Plays a transport stream from `ms` on the still decoder's frames: the time runs on as past
    // the readable part, and the frame for the time reached is shown as it comes.
    void playOnStills(std::int64_t ms);
    // Asks for the frame of the time reached while playing on the stills (on the way to the
    // engine's time of a bridge, that time's own frame).
    void askPlayingStill();
    // The time runs on (runOverPicture) over the still decoder's frames, each asked for at the
    // film's pace at the rate.
    void runOnStills();
    // Play from the still of `ms` of a film of large frames whose engine does not rest there: the
    // picture moves at once on the still decoder's frames (as a transport stream plays), while
    // the engine, started kBridgeLead further on, fills its buffers there silent and pauses; once
    // the stills reach its time it plays on from there (handOverToEngine).
    bool bridges(std::int64_t from) const;
    // Every player alive (main thread only).
    static std::vector<const MVVlcPlayer*>& players();
    // Another player of a film of large frames is on screen (not hidden, its media open).
    bool anotherLargeFilmShown() const;
    // A frame's time at the film's frame rate, in ms.
    double frameMs() const { return 1000.0 / std::max(1.0, frameRate_); }
    // Asks the still decoder for the picture of `ms` (request `number`): it holds a decoder again.
    void askStill(std::uint64_t number, std::int64_t ms);
    // The still decoder stops decoding ahead and gives its decoder back (stillsGivenBack_).
    void restStills();
    void bridgeFrom(std::int64_t ms);
    // Starts the engine at `ms` behind the pictures showing, silent; it pauses once it has filled
    // its buffers there (handleStarted). False when it could not be.
    bool startEngineAt(std::int64_t ms);
    // Starts the bridge's engine at `ms` (none that near the film's end: the stills play on to
    // it).
    void startBridgeEngine(std::int64_t ms);
    // The stills reached the bridge's time `now` before its engine rested there.
    void bridgeLate(std::int64_t now);
    // The still of `stillMs` shows: at or past the engine's time, the engine takes over once the
    // stills meet the frame it rests on.
    void meetEngine(std::int64_t stillMs);
    void handOverToEngine(std::int64_t ms, bool engineShowedIt);
    // Ends playing past the readable part, at the time reached (and the watch of watchReadableEnd);
    // the caller's event moves play_ on.
    void stopPastReadableEnd();
    // Playing a file cut short on the engine: once the time has passed the readable part (the
    // engine has nothing more to show, and may not tell its end), play goes on past it.
    void watchReadableEnd();
    // Forgets every seek: waiting, under way, resuming, or held; the picture showing stays on
    // screen with `holdPicture` (else the engine's next picture replaces it).
    void resetSeekState(bool holdPicture = false);
    void takeVideoEndAsLength();
    void adjust(int option, float value);
    void applyMute();

    std::shared_ptr<Shared> shared_;
    std::filesystem::path path_;
    Callbacks callbacks_;
    std::int64_t length_ = 0;
    QSize videoSize_;
    // The video's coded size and turn as the still decoder read them: taken when the engine's
    // parse gives no size (as for a transport stream).
    QSize decodedSize_;
    int decodedRotation_ = 0;
    std::int64_t lastTime_ = 0;
    // When the engine last reported its time while playing, and the rate it plays at.
    std::optional<platform::TimePoint> lastReportAt_;
    float rate_ = 1;
    bool parsedReported_ = false;
    // The engine's parse ended before the still decoder opened the file: its status, reported
    // once the decoder has.
    std::optional<int> parseStatus_;
    bool decoderOpened_ = false;
    // An MP4 file whose video starts late, or a file cut short that kept its index (the engine's
    // own MP4 reader stalls a second or more before the cut): the engine reads it with its FFmpeg
    // reader.
    bool ffmpegReader_ = false;
    int engineThreads_ = kEngineThreads;  // of the media the engine has
    // Where the engine's media starts on the file's clock (startAtStill); -1: at the file's start.
    std::int64_t mediaStartMs_ = -1;
    // A transport stream: the engine's seeks in it land up to a second off its frames, and after
    // each it shows nothing new for most of a second; its pictures are the still decoder's,
    // playing too (playOnStills).
    bool playsOnStills_ = false;
    // Playing on the still decoder's frames: one is under way.
    bool playingStillAsked_ = false;
    // Playing from a still on its frames while the engine starts further on (Bridging).
    struct Bridge {
        std::int64_t at = -1;     // the engine's time: -1 once none is to take over
        bool ready = false;       // it has filled its buffers there and pauses
        std::int64_t asked = -1;  // the time of the last frame asked for
        std::chrono::milliseconds lead = kBridgeLead;
        int restarts = 0;
    };
    Bridge bridge_;
    // The presentation time of the still decoder's picture on screen (-1: none known).
    std::int64_t stillShownMs_ = -1;
    // The still decoder has given its decoder back (idle, or rested) since it was last asked for
    // a picture: its next picture is decoded from a key frame, after a seek.
    bool stillsGivenBack_ = false;
    // No frame of the file is readable (from the stills): the engine's pictures are not shown
    // either.
    bool withoutPicture_ = false;
    int parsesAsked_ = 0;
    int engineStarts_ = 0;
    bool muted_ = false;
    // Where Play stands (MVVlcPlayState: its states and their moves).
    using PlayState = MVVlcPlayState::State;
    using PlayEvent = MVVlcPlayState::Event;
    MVVlcPlayState play_;
    std::unique_ptr<MVVideoStillDecoder> stillDecoder_;
    // The still decoder cannot open the file: the engine seeks by itself.
    bool stillUnreadable_ = false;
    // Its frames are large (MVVideoStillDecoder::Facts::largeFrames): paused on a still, the film
    // gives its engine back (engineGivenBack_), and the engine's Stopped events that follow are
    // not the caller's (stopsGivenBack_ of them are still to come).
    bool largeFrames_ = false;
    // Its frames take more bytes than 8-bit 1080p ones (MVVideoStillDecoder::Facts::
    // costlyFrames: 10 bits per sample): an engine that has played them holds every picture it
    // decoded into (some 150 MB at 1080p), and rests on a still as a fresh one once the still
    // decoder idles (handleStillDecoderIdle).
    bool costlyFrames_ = false;
    // The engine showed more than kPlayedPictures before a Pause since it was last started.
    bool enginePlayed_ = false;
    bool engineGivenBack_ = false;
    int stopsGivenBack_ = 0;
    // Hidden (setHidden): paused, it holds no decoder; a paused seek only moves the time
    // (hiddenSeek_), and its still is asked for once it is shown again.
    bool hidden_ = false;
    bool hiddenSeek_ = false;
    // The number of the last still asked for: older answers are dropped.
    std::uint64_t stillRequest_ = 0;
    // When the video's first frame is, on the file's clock (from the still decoder), and its
    // frames per second (from the media).
    std::int64_t videoStartMs_ = 0;
    // Where the video ends, on the file's clock (from the still decoder; 0: it cannot tell).
    std::int64_t videoEndMs_ = 0;
    double frameRate_ = 25;
    // Where the seeks stand, with the picture gate of Shared; reset whole by resetSeekState(),
    // which leaves play_ to the caller. Times are ms of the file's clock, -1 for
    // none.
    struct SeekState {
        std::int64_t stillTarget = -1;   // the still under way
        std::int64_t heldFrom = -1;      // the still on screen: play resumes from this time
        std::int64_t pendingSeek = -1;   // the time to play from once the engine has started
        std::int64_t resumeAnchor = -1;  // a resumed play's time, until the engine shows it
        std::int64_t engineAt = -1;      // the paused engine was sent to this still's time
        // The engine ran to its end behind the still and was started again at its time.
        bool restartedAtStill = false;
        // The engine, ended or given back, was started again at this still's time behind it while
        // paused (prepareAtStill): it plays on from there as it is, paused there or still starting.
        std::int64_t startedAt = -1;
        // The still held is one the engine follows (followStill): not an empty one, nor one past
        // the readable end.
        bool followed = false;
        // The resume's limit passed this many times with the engine started at the still's time
        // not landed there yet.
        int landingWaits = 0;
    };
    SeekState seek_;
    // The engine has not come to rest anywhere since it was started: a film just opened holds
    // frames it decoded past its first picture, and shows them first wherever it goes next.
    bool engineFresh_ = false;
    // The time the still decoder was asked for while the engine parsed (prepareTime), ms of the
    // file's clock; -1 for none, or once the time has been set since.
    std::int64_t openingStillMs_ = -1;
    // A film of costly frames just opened, with an opening still asked for: its engine has not been
    // started yet, and is started behind the still (or at Play) once one shows.
    bool engineAwaitsStill_ = false;
    // A file cut short: the time of its last readable frame (-1 while not known).
    std::int64_t readableEndMs_ = -1;
    platform::Timer pastEndTimer_;
    platform::Timer resumeLimitTimer_;
    platform::Timer followTimer_;
};
