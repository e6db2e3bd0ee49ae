/*
 * Implements the picture gate's transition table. kMoves lists each event's rows, next picks the
 * first row whose mask holds the current state, and move applies the result atomically. kStarted,
 * kHeldStarted and kResuming name the groups that the header's table calls started, held started
 * and resuming. move keeps retrying its compare-exchange until it succeeds or the event is refused
 * on the value it last read.
 */
#include "views/MVVlcPictureGate.h"

#include "views/MVStateSet.h"

#include <array>

namespace {

using State = MVVlcPictureGate::State;
using Event = MVVlcPictureGate::Event;

using MVStateSet::bit;
using MVStateSet::from;

constexpr std::uint16_t kEvery = 0x3FFF;
constexpr std::uint16_t kOpening = from({State::Opening, State::OpeningHeld, State::OpeningAt});
// Started states are all but the three opening ones; removing Showing from them leaves the held
// started states.
constexpr std::uint16_t kStarted = kEvery & ~kOpening;
constexpr std::uint16_t kHeldStarted = kStarted & ~bit(State::Showing);
constexpr std::uint16_t kResuming = from({State::Resuming, State::Refilling, State::Landed});

// One move: `event` takes a state of `allowedFrom` to `to` (the table in the header). An event
// with several rows takes the first that allows the state.
struct Move {
    Event event;
    std::uint16_t allowedFrom;
    State to;
};

// Row order matters where one event's masks overlap. Start from Showing or Opening must meet its
// first row before the kEvery row, so next(Holding, Start) skips the first row and gives
// OpeningHeld, while next(Showing, Start) gives Opening.
constexpr std::array kMoves{
    Move{Event::Emptied, from({State::Sent}), State::SentRefilling},
    Move{Event::Emptied, from({State::Resuming}), State::Refilling},
    Move{Event::Filled, from({State::Opening}), State::Showing},
    Move{Event::Filled, from({State::OpeningHeld}), State::Holding},
    Move{Event::Filled, from({State::OpeningAt, State::Refilling}), State::Landed},
    Move{Event::Filled, from({State::SentRefilling}), State::SentRefilled},
    Move{Event::FilledUnseen, from({State::SentRefilling}), State::AtRestUnchanged},
    Move{Event::FilledUnseen, from({State::Opening}), State::Showing},
    Move{Event::FilledUnseen, from({State::OpeningHeld}), State::Holding},
    Move{Event::FilledUnseen, from({State::OpeningAt, State::Refilling}), State::Landed},
    Move{Event::NewPicture, from({State::Sent, State::SentRefilling, State::SentRefilled}),
         State::Changed},
    Move{Event::SamePicture, from({State::SentRefilled}), State::AtRestUnchanged},
    Move{Event::SamePicture, from({State::Changed}), State::AtRest},
    Move{Event::TookOver, from({State::Landed}), State::Showing},
    Move{Event::Start, from({State::Showing, State::Opening}), State::Opening},
    Move{Event::Start, kEvery, State::OpeningHeld},
    Move{Event::StartAt, kEvery, State::OpeningAt},
    Move{Event::Freeze, from({State::Showing}) | kResuming, State::Holding},
    Move{Event::Freeze, from({State::Opening, State::OpeningAt}), State::OpeningHeld},
    Move{Event::Hold, kStarted, State::Holding},
    Move{Event::Hold, kOpening, State::OpeningHeld},
    Move{Event::Release, kStarted, State::Showing},
    Move{Event::Release, kOpening, State::Opening},
    Move{Event::Send, kHeldStarted, State::Sent},
    Move{Event::Resume, kHeldStarted, State::Resuming},
    Move{Event::Land, kHeldStarted, State::Landed},
    Move{Event::Land, from({State::OpeningHeld}), State::OpeningAt},
    Move{Event::Stop, kEvery, State::Opening},
};

}  // namespace

std::optional<MVVlcPictureGate::State> MVVlcPictureGate::next(State from, Event event) {
    for (const Move& move : kMoves) {
        if (move.event == event && (move.allowedFrom & bit(from))) return move.to;
    }
    return std::nullopt;
}

std::optional<MVVlcPictureGate::State> MVVlcPictureGate::move(Event event) {
    State now = state_.load();
    // compare_exchange_weak may also fail spuriously, and the loop handles that the same way. On
    // success `now` still holds the state that was left, and that state is what is returned.
    for (;;) {
        const std::optional<State> to = next(now, event);
        if (!to) return std::nullopt;
        // On failure `now` is the value the other thread left: the move is decided again on it.
        if (state_.compare_exchange_weak(now, *to)) return now;
    }
}
