// The libvlc player's play state: every event from every state, and the runs the player takes
// through it, with the engine's late answers refused.
#include "views/MVVlcPlayState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace {

using State = MVVlcPlayState::State;
using Event = MVVlcPlayState::Event;

constexpr State kStates[] = {State::Still,    State::AwaitingStill, State::Starting, State::Pausing,
                             State::Sent,     State::Resuming,      State::Playing,  State::PastEnd,
                             State::OnStills, State::Ended};

// Each event, where it leads, and the states that refuse it.
struct Row {
    Event event;
    State to;
    std::vector<State> refusedFrom;
};

const std::vector<Row>& table() {
    static const std::vector<Row> rows{
        {Event::Pause, State::Still, {}},
        {Event::AwaitStill, State::AwaitingStill, {}},
        {Event::StartEngine, State::Starting, {}},
        {Event::PauseEngine,
         State::Pausing,
         {State::Still, State::AwaitingStill, State::Pausing, State::Sent, State::Resuming,
          State::Playing, State::PastEnd, State::OnStills, State::Ended}},
        {Event::EnginePaused,
         State::Sent,
         {State::Still, State::AwaitingStill, State::Starting, State::Sent, State::Resuming,
          State::Playing, State::PastEnd, State::OnStills, State::Ended}},
        {Event::SendEngine, State::Sent, {}},
        {Event::EngineAtRest,
         State::Resuming,
         {State::Still, State::AwaitingStill, State::Starting, State::Pausing, State::Resuming,
          State::Playing, State::PastEnd, State::OnStills, State::Ended}},
        {Event::Resume, State::Resuming, {}},
        {Event::PicturesTookOver,
         State::Playing,
         {State::Still, State::AwaitingStill, State::Starting, State::Pausing, State::Sent,
          State::Playing, State::PastEnd, State::OnStills, State::Ended}},
        {Event::PlayOn, State::Playing, {}},
        {Event::RunPastEnd, State::PastEnd, {}},
        {Event::PlayOnStills, State::OnStills, {}},
        {Event::End, State::Ended, {State::Still, State::AwaitingStill, State::Ended}},
    };
    return rows;
}

TEST(VlcPlayState, EveryEventFromEveryState) {
    for (const Row& row : table()) {
        for (const State from : kStates) {
            const bool refused = std::find(row.refusedFrom.begin(), row.refusedFrom.end(), from) !=
                                 row.refusedFrom.end();
            const std::optional<State> to = MVVlcPlayState::next(from, row.event);
            SCOPED_TRACE(testing::Message()
                         << "event " << int(row.event) << " from state " << int(from));
            if (refused) {
                EXPECT_FALSE(to.has_value());
            } else {
                ASSERT_TRUE(to.has_value());
                EXPECT_EQ(*to, row.to);
            }
        }
    }
}

// A state taken through `run` (event, whether it is taken) from a fresh player.
void walk(std::initializer_list<std::pair<Event, bool>> run, State last) {
    MVVlcPlayState play;
    EXPECT_EQ(play.state(), State::Still);
    int step = 0;
    for (const auto& [event, taken] : run) {
        const State before = play.state();
        EXPECT_EQ(play.move(event), taken) << "step " << step;
        if (!taken) {
            EXPECT_EQ(play.state(), before) << "step " << step;
        }
        ++step;
    }
    EXPECT_EQ(play.state(), last);
}

TEST(VlcPlayState, RunsOfThePlayer) {
    // Opened, paused at its first picture, a still, Play: sent behind the still, at rest, the
    // engine's pictures take over, the end.
    walk({{Event::StartEngine, true},
          {Event::PlayOn, true},
          {Event::Pause, true},
          {Event::SendEngine, true},
          {Event::EngineAtRest, true},
          {Event::PicturesTookOver, true},
          {Event::End, true}},
         State::Ended);
    // Play from a still after the end: started again, paused, sent, at rest, playing.
    walk({{Event::StartEngine, true},
          {Event::End, true},
          {Event::StartEngine, true},
          {Event::PauseEngine, true},
          {Event::EnginePaused, true},
          {Event::EngineAtRest, true},
          {Event::PicturesTookOver, true}},
         State::Playing);
    // Paused while the engine was sent: its rest, its pause and its pictures come too late.
    walk({{Event::SendEngine, true},
          {Event::Pause, true},
          {Event::EngineAtRest, false},
          {Event::EnginePaused, false},
          {Event::PicturesTookOver, false}},
         State::Still);
    // The engine's end while Play waits for a still is an old one: the still plays on.
    walk({{Event::AwaitStill, true}, {Event::End, false}, {Event::Resume, true}}, State::Resuming);
    // A file cut short: past its readable part, then its end; a transport stream on its stills.
    walk({{Event::PlayOn, true}, {Event::RunPastEnd, true}, {Event::End, true}}, State::Ended);
    walk({{Event::PlayOnStills, true}, {Event::PicturesTookOver, false}, {Event::Pause, true}},
         State::Still);
}

TEST(VlcPlayState, PlayingIsWhatTheCallerAskedFor) {
    for (const State s : kStates) {
        MVVlcPlayState play;
        // Every state is reached from a fresh player by its own event or a run of them.
        switch (s) {
            case State::Still:
                break;
            case State::Pausing:
                play.move(Event::StartEngine);
                play.move(Event::PauseEngine);
                break;
            case State::Ended:
                play.move(Event::PlayOn);
                play.move(Event::End);
                break;
            default:
                for (const Row& row : table()) {
                    if (row.to == s && row.refusedFrom.empty()) {
                        play.move(row.event);
                        break;
                    }
                }
        }
        ASSERT_EQ(play.state(), s);
        EXPECT_EQ(play.playing(), s != State::Still && s != State::Ended) << int(s);
        EXPECT_EQ(play.pastEngine(), s == State::PastEnd || s == State::OnStills) << int(s);
    }
}

}  // namespace
