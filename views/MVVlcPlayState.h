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
//   AwaitingStill  Play was asked while a paused seek's still is under way: plays from it
//   Starting       the engine is (re)starting; it plays once it has filled its buffers
//   Pausing        the engine, started again from the file's start to play from a still,
//                  pauses first (sent there playing, it would show its first frames)
//   Sent           the paused engine was sent to the still's time, behind the still; it plays
//                  once it rests there
//   Resuming       the engine plays on from the still's time; the still stays until the
//                  engine's pictures from there take over
//   Playing        the engine's pictures show as they come
//   PastEnd        past the readable part of a file cut short: the time runs on over its last
//                  picture
//   OnStills       a transport stream plays on the still decoder's frames
//   Ended          playing reached the film's end
//
// Events, the states that allow them (any other is refused; the state stays), and where they lead:
//   event             what happened                             allowed from       to
//   Pause             the caller paused or stopped              every state        Still
//   AwaitStill        Play while a still is under way           every state        AwaitingStill
//   StartEngine       Play with the engine not running          every state        Starting
//   PauseEngine       the started engine is asked to pause      Starting           Pausing
//   EnginePaused      it has (or the resume's limit passed)     Pausing            Sent
//   SendEngine        Play sends the paused engine behind the   every state        Sent
//                     still
//   EngineAtRest      it rests there (or the limit passed)      Sent               Resuming
//   Resume            Play resumes the engine behind the still  every state        Resuming
//   PicturesTookOver  its pictures took over (or the limit      Resuming           Playing
//                     passed)
//   PlayOn            Play with nothing to hold                 every state        Playing
//   RunPastEnd        Play past the readable part               every state        PastEnd
//   PlayOnStills      Play of a transport stream                every state        OnStills
//   End               the film's end reached                    Starting, Pausing, Ended
//                                                               Sent, Resuming,
//                                                               Playing, PastEnd,
//                                                               OnStills
// AwaitStill, StartEngine, SendEngine, Resume, PlayOn, RunPastEnd and PlayOnStills are what Play
// does, from wherever it is asked (a seek while playing, or Play again from the end, decides
// anew); the engine's answers (EnginePaused, EngineAtRest, PicturesTookOver) are taken only in the
// state that waits for them, and the end only while playing.
//
// Main thread only (the player's).
class MVVlcPlayState {
  public:
    enum class State : std::uint8_t {
        Still,
        AwaitingStill,
        Starting,
        Pausing,
        Sent,
        Resuming,
        Playing,
        PastEnd,
        OnStills,
        Ended,
    };
    enum class Event : std::uint8_t {
        Pause,
        AwaitStill,
        StartEngine,
        PauseEngine,
        EnginePaused,
        SendEngine,
        EngineAtRest,
        Resume,
        PicturesTookOver,
        PlayOn,
        RunPastEnd,
        PlayOnStills,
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
    // The time runs on over a still picture (past the readable part, or on the stills).
    bool pastEngine() const { return state_ == State::PastEnd || state_ == State::OnStills; }

  private:
    State state_ = State::Still;
};
