/*
 * Implements the player's state machine as a table with one row per event, giving the row's target
 * state and the mask of states that allow it. next is a single lookup by event number. move
 * applies the result to the stored state without any synchronisation, since the class is for the
 * player's main thread only.
 */
#include "views/MVVlcPlayState.h"

#include "views/MVStateSet.h"

#include <array>

namespace {

using State = MVVlcPlayState::State;
using Event = MVVlcPlayState::Event;

using MVStateSet::bit;
using MVStateSet::from;

constexpr std::uint16_t kEvery = 0xFFFF;

// Each event: the state it leads to, and the states that allow it (the table in the header).
struct Move {
    State to;
    std::uint16_t allowedFrom;
};

// These are the two states from which a Play decision may be taken: the header's "Asked, Starting"
// rows.
constexpr std::uint16_t kDecides = from({State::Asked, State::Starting});

// Rows are indexed by Event's numeric value, so they must stay in the enum's order; the
// static_assert below checks only their count, not their order.
constexpr std::array<Move, 20> kMoves{{
    {State::Still, kEvery},  // Pause
    {State::Asked, from({State::Still, State::Asked, State::AwaitingStill, State::Starting,
                         State::Playing, State::Ended})},                         // Play
    {State::Asked, std::uint16_t(kEvery & ~from({State::Still, State::Ended}))},  // Seek
    {State::Asked, from({State::AwaitingStill})},                                 // StillCame
    {State::AwaitingStill, from({State::Asked})},                                 // AwaitStill
    {State::Starting, from({State::Asked})},                                      // StartEngine
    {State::Pausing, from({State::Starting})},                                    // PauseEngine
    {State::Asked, from({State::Pausing})},                                       // EnginePaused
    {State::Sent, kDecides},                                                      // SendEngine
    {State::Resuming, from({State::Sent})},                                       // EngineAtRest
    {State::Resuming, kDecides},                                                  // Resume
    {State::Resuming, from({State::Asked})},                                      // StartAtStill
    {State::Playing, from({State::Resuming})},                             // PicturesTookOver
    {State::Asked, from({State::Pausing, State::Sent, State::Resuming})},  // EngineEnded
    {State::Playing, kDecides},                                            // PlayOn
    {State::PastEnd,
     from({State::Asked, State::Starting, State::Resuming, State::Playing})},  // RunPastEnd
    {State::OnStills, from({State::Asked})},                                   // PlayOnStills
    {State::Bridging, from({State::Asked})},                                   // Bridge
    {State::Resuming, from({State::Bridging})},                                // HandOver
    {State::Ended,
     from({State::Starting, State::Pausing, State::Sent, State::Resuming, State::Playing,
           State::PastEnd, State::OnStills, State::Bridging})},  // End
}};
static_assert(kMoves.size() == std::size_t(Event::End) + 1);

}  // namespace

std::optional<MVVlcPlayState::State> MVVlcPlayState::next(State from, Event event) {
    // Every Event value indexes a row directly, and the assertion keeps the table as long as the
    // enum.
    const Move& move = kMoves[std::size_t(event)];
    if (!(move.allowedFrom & bit(from))) return std::nullopt;
    return move.to;
}

bool MVVlcPlayState::move(Event event) {
    // The state is read, checked and written in three steps; a refused event returns false and
    // leaves the state untouched.
    const std::optional<State> to = next(state_, event);
    if (!to) return false;
    state_ = *to;
    return true;
}
