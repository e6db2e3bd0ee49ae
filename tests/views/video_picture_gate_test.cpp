// The libvlc player's picture gate: every event from every state, the runs the engine's threads
// and the main thread take through it, and the two moving it at once.
#include "views/MVVlcPictureGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using State = MVVlcPictureGate::State;
using Event = MVVlcPictureGate::Event;

constexpr State kStates[] = {State::Opening,       State::OpeningHeld,     State::OpeningAt,
                             State::Showing,       State::Holding,         State::Sent,
                             State::SentRefilling, State::SentRefilled,    State::Changed,
                             State::AtRest,        State::AtRestUnchanged, State::Resuming,
                             State::Refilling,     State::Landed};

constexpr State kHeldStarted[] = {State::Holding,         State::Sent,     State::SentRefilling,
                                  State::SentRefilled,    State::Changed,  State::AtRest,
                                  State::AtRestUnchanged, State::Resuming, State::Refilling,
                                  State::Landed};

// Each event and its moves; every state not listed refuses it.
using Moves = std::map<State, State>;

Moves toAll(std::initializer_list<State> from, State to) {
    Moves moves;
    for (const State s : from) moves[s] = to;
    return moves;
}

Moves everyTo(State to) {
    Moves moves;
    for (const State s : kStates) moves[s] = to;
    return moves;
}

Moves heldStartedTo(State to) {
    Moves moves;
    for (const State s : kHeldStarted) moves[s] = to;
    return moves;
}

Moves startedOpening(State started, State opening) {
    Moves moves = heldStartedTo(started);
    moves[State::Showing] = started;
    for (const State s : {State::Opening, State::OpeningHeld, State::OpeningAt}) {
        moves[s] = opening;
    }
    return moves;
}

const std::vector<std::pair<Event, Moves>>& table() {
    static const std::vector<std::pair<Event, Moves>> rows{
        {Event::Emptied,
         {{State::Sent, State::SentRefilling}, {State::Resuming, State::Refilling}}},
        {Event::Filled,
         {{State::Opening, State::Showing},
          {State::OpeningHeld, State::Holding},
          {State::OpeningAt, State::Landed},
          {State::Refilling, State::Landed},
          {State::SentRefilling, State::SentRefilled}}},
        {Event::FilledUnseen,
         {{State::Opening, State::Showing},
          {State::OpeningHeld, State::Holding},
          {State::OpeningAt, State::Landed},
          {State::Refilling, State::Landed},
          {State::SentRefilling, State::AtRestUnchanged}}},
        {Event::NewPicture,
         toAll({State::Sent, State::SentRefilling, State::SentRefilled}, State::Changed)},
        {Event::SamePicture,
         {{State::SentRefilled, State::AtRestUnchanged}, {State::Changed, State::AtRest}}},
        {Event::TookOver, {{State::Landed, State::Showing}}},
        {Event::Start,
         [] {
             Moves m = heldStartedTo(State::OpeningHeld);
             m[State::Showing] = State::Opening;
             m[State::Opening] = State::Opening;
             m[State::OpeningHeld] = State::OpeningHeld;
             m[State::OpeningAt] = State::OpeningHeld;
             return m;
         }()},
        {Event::StartAt, everyTo(State::OpeningAt)},
        {Event::Freeze,
         {{State::Showing, State::Holding},
          {State::Opening, State::OpeningHeld},
          {State::OpeningAt, State::OpeningHeld},
          {State::Resuming, State::Holding},
          {State::Refilling, State::Holding},
          {State::Landed, State::Holding}}},
        {Event::Hold, startedOpening(State::Holding, State::OpeningHeld)},
        {Event::Release, startedOpening(State::Showing, State::Opening)},
        {Event::Send, heldStartedTo(State::Sent)},
        {Event::Resume, heldStartedTo(State::Resuming)},
        {Event::Land,
         [] {
             Moves m = heldStartedTo(State::Landed);
             m[State::OpeningHeld] = State::OpeningAt;
             return m;
         }()},
        {Event::Stop, everyTo(State::Opening)},
    };
    return rows;
}

TEST(VlcPictureGate, EveryEventFromEveryState) {
    for (const auto& [event, moves] : table()) {
        for (const State from : kStates) {
            SCOPED_TRACE(testing::Message()
                         << "event " << int(event) << " from state " << int(from));
            const std::optional<State> to = MVVlcPictureGate::next(from, event);
            const auto expected = moves.find(from);
            if (expected == moves.end()) {
                EXPECT_FALSE(to.has_value());
            } else {
                ASSERT_TRUE(to.has_value());
                EXPECT_EQ(*to, expected->second);
            }
        }
    }
}

// A gate taken through `run` (event, whether it is taken) from a fresh player's.
void walk(std::initializer_list<std::pair<Event, bool>> run, State last) {
    MVVlcPictureGate gate;
    EXPECT_EQ(gate.state(), State::Opening);
    int step = 0;
    for (const auto& [event, taken] : run) {
        const State before = gate.state();
        const std::optional<State> left = gate.move(event);
        EXPECT_EQ(left.has_value(), taken) << "step " << step;
        if (left) {
            EXPECT_EQ(*left, before) << "step " << step;
        } else {
            EXPECT_EQ(gate.state(), before) << "step " << step;
        }
        ++step;
    }
    EXPECT_EQ(gate.state(), last);
}

TEST(VlcPictureGate, RunsOfTheEngineAndThePlayer) {
    // Opened, paused at its first picture, a still, the paused engine sent behind it: a new
    // picture, then the same again, and it rests; Play lands it, and a paced picture takes over.
    walk({{Event::Filled, true},
          {Event::Freeze, true},
          {Event::Hold, true},
          {Event::Send, true},
          {Event::SamePicture, false},
          {Event::NewPicture, true},
          {Event::NewPicture, false},
          {Event::SamePicture, true},
          {Event::Land, true},
          {Event::TookOver, true}},
         State::Showing);
    // Reordered frames, paused before its first picture: sent, it refills there having shown
    // nothing, and rests; Play seeks it there, it refills, lands, and takes over.
    walk({{Event::Freeze, true},
          {Event::FilledUnseen, true},
          {Event::Hold, true},
          {Event::Send, true},
          {Event::Emptied, true},
          {Event::FilledUnseen, true},
          {Event::Resume, true},
          {Event::TookOver, false},
          {Event::Filled, false},
          {Event::Emptied, true},
          {Event::Emptied, false},
          {Event::Filled, true},
          {Event::TookOver, true}},
         State::Showing);
    // Refilled where it was sent having shown pictures since its start: its last picture again
    // puts it at rest unchanged.
    walk({{Event::Filled, true},
          {Event::Hold, true},
          {Event::Send, true},
          {Event::Emptied, true},
          {Event::Filled, true},
          {Event::Emptied, false},
          {Event::SamePicture, true}},
         State::AtRestUnchanged);
    // Started again at the still's time: its first fill lands it there.
    walk({{Event::Filled, true},
          {Event::StartAt, true},
          {Event::TookOver, false},
          {Event::Filled, true},
          {Event::TookOver, true}},
         State::Showing);
    // Paused while it lands: its pictures, its fill and the take-over come too late.
    walk({{Event::Filled, true},
          {Event::Hold, true},
          {Event::Resume, true},
          {Event::Emptied, true},
          {Event::Filled, true},
          {Event::Freeze, true},
          {Event::TookOver, false},
          {Event::SamePicture, false},
          {Event::Filled, false}},
         State::Holding);
    // A Pause keeps the paused engine sent behind the still watched; a still forgets it.
    walk({{Event::Filled, true},
          {Event::Hold, true},
          {Event::Send, true},
          {Event::Freeze, false},
          {Event::NewPicture, true},
          {Event::Hold, true},
          {Event::SamePicture, false}},
         State::Holding);
    // Stopped, started again behind a still: its first fill holds the still.
    walk({{Event::Filled, true},
          {Event::Hold, true},
          {Event::Stop, true},
          {Event::Hold, true},
          {Event::Start, true},
          {Event::Filled, true}},
         State::Holding);
}

// The engine's thread takes its landed pictures over while the main thread pauses, many times
// over: whichever comes first, the pause leaves the still on screen (Holding), and a picture that
// took over did so before the pause, never after it.
TEST(VlcPictureGate, APauseAndATakeOverAtOnceEndHolding) {
    constexpr int kRounds = 500;
    int tookOver = 0;
    for (int round = 0; round < kRounds; ++round) {
        MVVlcPictureGate gate;
        gate.move(Event::Filled);
        gate.move(Event::Hold);
        ASSERT_TRUE(gate.move(Event::Land));
        // Both threads move the gate as soon as both are there.
        std::atomic<int> there{0};
        const auto meet = [&there] {
            ++there;
            while (there.load() < 2) std::this_thread::yield();
        };
        std::atomic<bool> engineTook{false};
        std::thread engine([&] {
            meet();
            engineTook = gate.move(Event::TookOver).has_value();
        });
        meet();
        const std::optional<State> paused = gate.move(Event::Freeze);
        engine.join();
        ASSERT_TRUE(paused.has_value());
        EXPECT_EQ(gate.state(), State::Holding);
        // The pause found what the engine left: Landed when it came first, Showing after.
        EXPECT_EQ(*paused, engineTook.load() ? State::Showing : State::Landed);
        tookOver += engineTook.load() ? 1 : 0;
    }
    std::printf("the engine took over first in %d of %d rounds\n", tookOver, kRounds);
}

}  // namespace
