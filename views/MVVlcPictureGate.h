#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// What the libvlc engine's pictures may do on screen, and what the engine is waited for: one
// value, shared by the engine's threads and the player's main thread and moved by both through
// one function (move: a compare-exchange that refuses a move the value does not allow, so a move
// of one thread made on a value the other has moved meanwhile is decided again on the new one).
//
// States (Held: the engine's pictures are not shown; a still, or the picture showing at a pause,
// stays on screen):
//   Opening          the engine is (re)starting, its buffers not filled yet; its pictures show
//   OpeningHeld      the same, held
//   OpeningAt        started again at a still's time behind the still, held: the first fill of
//                    its buffers lands it there (Landed)
//   Showing          the engine's pictures show as they come
//   Holding          held
//   Sent             held; the paused engine was sent to the still's time. It shows, still paused,
//                    what it held from before and the frames it decodes for that time, then its
//                    last picture again now and then; it is watched until nothing older is left
//   SentRefilling    held; sent, it is refilling its buffers there
//   SentRefilled     held; sent, it refilled there, having shown pictures since it started
//                    (reordered frames: the frame for that time may not come out while paused)
//   Changed          held; sent, it showed a picture unlike the one before
//   AtRest           held; it rests where it was sent (a new picture, then a picture again)
//   AtRestUnchanged  held; it rests where it was sent having shown nothing new there (refilled,
//                    then only its last picture again, or nothing since it started): it plays on
//                    from there as after a seek
//   Resuming         held; the engine plays on from the still's time, after a seek there; it
//                    refills its buffers after the seek
//   Refilling        held; it is refilling them
//   Landed           held; it has landed at the still's time: it shows at once the frames it
//                    decoded before that time, then plays at the film's pace; the first picture at
//                    that pace is after the still and is shown (TookOver)
//
// Events, the states that allow them (any other is refused: the value stays), and where they
// lead. The engine's threads move it by the first five, the main thread by the rest.
//   event          what happened                        allowed from          to
//   Emptied        the engine's buffers are below full  Sent                  SentRefilling
//                                                       Resuming              Refilling
//   Filled         they are full (the engine has shown  Opening               Showing
//                  pictures since it started)           OpeningHeld           Holding
//                                                       OpeningAt, Refilling  Landed
//                                                       SentRefilling         SentRefilled
//   FilledUnseen   the same, nothing shown since the    SentRefilling         AtRestUnchanged
//                  start                                (the rest as Filled)
//   NewPicture     a picture unlike the one before      Sent, SentRefilling,  Changed
//                                                       SentRefilled
//   SamePicture    the last picture again               SentRefilled          AtRestUnchanged
//                                                       Changed               AtRest
//   TookOver       a picture at the film's pace         Landed                Showing
//   Start          the engine is started                Showing, Opening      Opening
//                                                       every held state      OpeningHeld
//   StartAt        it is started at a still's time      every state           OpeningAt
//   Freeze         Pause: the picture showing stays     Showing               Holding
//                                                       Opening, OpeningAt    OpeningHeld
//                                                       Resuming, Refilling,  Holding
//                                                       Landed
//   Hold           a still takes the screen: what was   every started state   Holding
//                  waited for is forgotten              every opening state   OpeningHeld
//   Release        the engine's pictures show again,    every started state   Showing
//                  nothing waited for                   every opening state   Opening
//   Send           the paused engine is sent to the     every held started    Sent
//                  still's time                         state
//   Resume         it plays on from the still's time    every held started    Resuming
//                  after a seek there                   state
//   Land           it plays on from where it rests      every held started    Landed
//                  (or, started there behind the still  state
//                  and still opening, from where it     OpeningHeld           OpeningAt
//                  starts)
//   Stop           the engine was stopped               every state           Opening
// (Started states: all but the three opening ones; an engine (re)started has filled its buffers
// once since, and can be sent, or played on, from then on. Refused events are how the two threads
// pass each other: a picture of the engine's that comes after a Pause finds Holding, and takes
// nothing over.)
//
// With the main thread's play state (MVVlcPlayState):
//   Still          Holding, Sent ... AtRestUnchanged (the paused engine follows the still),
//                  OpeningHeld; Showing or Opening when no still is to be had
//   AwaitingStill  Holding or OpeningHeld (the still under way)
//   Starting       Opening, OpeningHeld
//   Pausing        Holding
//   Sent           Sent ... AtRestUnchanged
//   Resuming       OpeningAt, Resuming, Refilling, Landed; Showing once the engine's pictures took
//                  over, until the main thread is told
//   Playing        Showing, Opening
//   PastEnd        Holding, OpeningHeld
//   OnStills       Holding, OpeningHeld
//   Bridging       Holding, OpeningHeld (the engine starts further on, behind the stills)
//   Ended          what playing left: Showing, or held past the readable part
//
// Safe from any thread.
class MVVlcPictureGate {
  public:
    enum class State : std::uint8_t {
        Opening,
        OpeningHeld,
        OpeningAt,
        Showing,
        Holding,
        Sent,
        SentRefilling,
        SentRefilled,
        Changed,
        AtRest,
        AtRestUnchanged,
        Resuming,
        Refilling,
        Landed,
    };
    enum class Event : std::uint8_t {
        Emptied,
        Filled,
        FilledUnseen,
        NewPicture,
        SamePicture,
        TookOver,
        Start,
        StartAt,
        Freeze,
        Hold,
        Release,
        Send,
        Resume,
        Land,
        Stop,
    };

    // The state `event` moves `from` to; none when `from` does not allow it.
    static std::optional<State> next(State from, Event event);

    // Moves the value by `event`: the state it left, or none (and the value unchanged) when the
    // value does not allow it.
    std::optional<State> move(Event event);
    State state() const { return state_.load(); }

    static bool opening(State s) {
        return s == State::Opening || s == State::OpeningHeld || s == State::OpeningAt;
    }
    static bool shows(State s) { return s == State::Showing || s == State::Opening; }
    // The paused engine sent to a time is watched for its rest there.
    static bool watched(State s) {
        return s == State::Sent || s == State::SentRefilling || s == State::SentRefilled ||
               s == State::Changed;
    }
    static bool atRest(State s) { return s == State::AtRest || s == State::AtRestUnchanged; }
    // The engine plays on behind the still, and its pictures wait for their turn to take over.
    static bool resuming(State s) {
        return s == State::OpeningAt || s == State::Resuming || s == State::Refilling ||
               s == State::Landed;
    }

  private:
    std::atomic<State> state_{State::Opening};
};
