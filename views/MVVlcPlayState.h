#pragma once

#include <cstdint>
#include <optional>

// Where the libvlc player stands between the caller's Play and Pause and the engine's answers: one
// state, moved by one function (move), which refuses an event the state does not allow (an
// engine's answer that comes after the caller has moved on, a Play decision out of turn). What the
// player knows of the media (a file cut short, a transport stream, no still decoder) picks the
// events; the state alone says what plays and what the engine is waited for.
//
// States:
//   Still          paused, or never played: a still (or the paused engine's picture) shows
//   Asked          Play was asked, or the time moved while playing: the player decides at once
//                  how it plays (never left standing)
//   AwaitingStill  Play was asked while a paused seek's still is under way: plays from it
//   Starting       the engine is starting; it plays once it has filled its buffers
//   Pausing        the engine, started while a still was held, pauses first (it would show its
//                  first frames), to be sent behind the still paused
//   Sent           the paused engine was sent to the still's time, behind the still; it plays
//                  once it rests there
//   Resuming       the engine plays on from the still's time (sent there, or started again
//                  there); the still stays until the engine's pictures from there take over
//   Playing        the engine's pictures show as they come
//   PastEnd        past the readable part of a file cut short: the time runs on over its last
//                  picture
//   OnStills       a transport stream plays on the still decoder's frames
//   Bridging       a film of large frames plays from a still on the still decoder's frames while
//                  its engine starts, silent and paused, further on behind them
//   Ended          playing reached the film's end
//
// Events, the states that allow them (any other is refused; the state stays), and where they lead:
//   event             what happened                             allowed from       to
//   Pause             the caller paused or stopped              every state        Still
//   Play              the caller asked for Play                 Still, Asked,      Asked
//                                                               AwaitingStill,
//                                                               Starting, Playing,
//                                                               Ended
//   Seek              the time moved while playing              every state but    Asked
//                                                               Still, Ended
//   StillCame         the still Play waited for is shown        AwaitingStill      Asked
//   AwaitStill        Play waits for the still under way        Asked              AwaitingStill
//   StartEngine       Play with the engine not running yet      Asked              Starting
//   PauseEngine       the started engine is asked to pause      Starting           Pausing
//   EnginePaused      it has (or the resume's limit passed):    Pausing            Asked
//                     Play decides again, the engine paused
//   SendEngine        Play sends the paused engine behind the   Asked, Starting    Sent
//                     still
//   EngineAtRest      it rests there (or the limit passed)      Sent               Resuming
//   Resume            Play resumes the engine behind the still  Asked, Starting    Resuming
//   StartAtStill      Play starts the engine again at the       Asked              Resuming
//                     still's time, behind the still
//   PicturesTookOver  its pictures took over (or the limit      Resuming           Playing
//                     passed)
//   EngineEnded       the engine ran to its end before its      Pausing, Sent,     Asked
//                     pictures from the still took over: Play   Resuming
//                     decides again, the engine ended
//   PlayOn            Play with nothing to hold                 Asked, Starting    Playing
//   RunPastEnd        Play past the readable part, or playing   Asked, Starting,   PastEnd
//                     ran into it                               Resuming, Playing
//   PlayOnStills      Play of a transport stream                Asked              OnStills
//   Bridge            Play from a still of a film of large      Asked              Bridging
//                     frames its engine does not rest at
//   HandOver          the stills reached where the engine       Bridging           Resuming
//                     rests: it plays on from there behind the
//                     picture showing
//   End               the film's end reached                    Starting, Pausing, Ended
//                                                               Sent, Resuming,
//                                                               Playing, PastEnd,
//                                                               OnStills, Bridging
// Play is refused while the player plays on from a still already (Pausing, Sent, Resuming: going
// back to the still would show it again) or the time runs on over pictures of the still decoder
// (PastEnd, OnStills, Bridging).
// Every decision of Play is made from Asked (or from Starting, once the engine has started), so a
// decision out of turn is refused before the engine is commanded; the engine's answers
// (EnginePaused, EngineAtRest, PicturesTookOver, EngineEnded) are taken only in the state that
// waits for them, and the end only while playing.
//
// Main thread only (the player's).
class MVVlcPlayState {
  public:
    enum class State : std::uint8_t {
        Still,
        Asked,
        AwaitingStill,
        Starting,
        Pausing,
        Sent,
        Resuming,
        Playing,
        PastEnd,
        OnStills,
        Bridging,
        Ended,
    };
    enum class Event : std::uint8_t {
        Pause,
        Play,
        Seek,
        StillCame,
        AwaitStill,
        StartEngine,
        PauseEngine,
        EnginePaused,
        SendEngine,
        EngineAtRest,
        Resume,
        StartAtStill,
        PicturesTookOver,
        EngineEnded,
        PlayOn,
        RunPastEnd,
        PlayOnStills,
        Bridge,
        HandOver,
        End,
    };

    // The state `event` moves `from` to; none when `from` does not allow it.
    static std::optional<State> next(State from, Event event);

    // Moves the state by `event`; false (and the state unchanged) when the state does not allow
    // it.
    bool move(Event event);
    State state() const { return state_; }
    bool is(State s) const { return state_ == s; }
    // Play was asked and neither paused nor ended since (also while the engine is waited for).
    bool playing() const { return state_ != State::Still && state_ != State::Ended; }
    // The time runs on over the still decoder's pictures (past the readable part, or on the
    // stills): the engine's pictures and reports are not the film's.
    bool pastEngine() const {
        return state_ == State::PastEnd || state_ == State::OnStills || state_ == State::Bridging;
    }
    // The engine is paused, or sent behind the still, on its way to play from it: its time is not
    // the picture's.
    bool engineBehindStill() const { return state_ == State::Pausing || state_ == State::Sent; }

  private:
    State state_ = State::Still;
};
