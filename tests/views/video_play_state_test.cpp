// The libvlc player's play state: every event from every state, and the runs the player takes
// through it, with the engine's late answers and Play's decisions out of turn refused.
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

constexpr State kStates[] = {State::Still,   State::Asked,    State::AwaitingStill, State::Starting,
                             State::Pausing, State::Sent,     State::Resuming,      State::Playing,
                             State::PastEnd, State::OnStills, State::Bridging,      State::Ended};

// Each event, where it leads, and the states that allow it (every other refuses it).
struct Row {
    Event event;
    State to;
    std::vector<State> allowedFrom;
};

const std::vector<State> kEvery(std::begin(kStates), std::end(kStates));

const std::vector<Row>& table() {
    static const std::vector<Row> rows{
        {Event::Pause, State::Still, kEvery},
        // Not while playing on from a still already, nor while the time runs on over a picture.
        {Event::Play,
         State::Asked,
         {State::Still, State::Asked, State::AwaitingStill, State::Starting, State::Playing,
          State::Ended}},
        // A seek while paused, or after the end, shows a still instead.
        {Event::Seek,
         State::Asked,
         {State::Asked, State::AwaitingStill, State::Starting, State::Pausing, State::Sent,
          State::Resuming, State::Playing, State::PastEnd, State::OnStills, State::Bridging}},
        {Event::StillCame, State::Asked, {State::AwaitingStill}},
        // Play's decisions: only as Play is asked, or once the engine has started.
        {Event::AwaitStill, State::AwaitingStill, {State::Asked}},
        {Event::StartEngine, State::Starting, {State::Asked}},
        {Event::PauseEngine, State::Pausing, {State::Starting}},
        {Event::EnginePaused, State::Asked, {State::Pausing}},
        {Event::SendEngine, State::Sent, {State::Asked, State::Starting}},
        {Event::EngineAtRest, State::Resuming, {State::Sent}},
        {Event::Resume, State::Resuming, {State::Asked, State::Starting}},
        {Event::StartAtStill, State::Resuming, {State::Asked}},
        {Event::PicturesTookOver, State::Playing, {State::Resuming}},
        {Event::EngineEnded, State::Asked, {State::Pausing, State::Sent, State::Resuming}},
        {Event::PlayOn, State::Playing, {State::Asked, State::Starting}},
        {Event::RunPastEnd,
         State::PastEnd,
         {State::Asked, State::Starting, State::Resuming, State::Playing}},
        {Event::PlayOnStills, State::OnStills, {State::Asked}},
        {Event::Bridge, State::Bridging, {State::Asked}},
        {Event::HandOver, State::Resuming, {State::Bridging}},
        {Event::End,
         State::Ended,
         {State::Starting, State::Pausing, State::Sent, State::Resuming, State::Playing,
          State::PastEnd, State::OnStills, State::Bridging}},
    };
    return rows;
}

TEST(VlcPlayState, EveryEventFromEveryState) {
    for (const Row& row : table()) {
        for (const State from : kStates) {
            const bool refused = std::find(row.allowedFrom.begin(), row.allowedFrom.end(), from) ==
                                 row.allowedFrom.end();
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
    walk({{Event::Play, true},
          {Event::StartEngine, true},
          {Event::PlayOn, true},
          {Event::Pause, true},
          {Event::Play, true},
          {Event::SendEngine, true},
          {Event::EngineAtRest, true},
          {Event::PicturesTookOver, true},
          {Event::End, true}},
         State::Ended);
    // Play from a still after the end: started again at the still's time, playing.
    walk({{Event::Play, true},
          {Event::PlayOn, true},
          {Event::End, true},
          {Event::Play, true},
          {Event::StartAtStill, true},
          {Event::PicturesTookOver, true}},
         State::Playing);
    // Play of a film still opening, a still held: paused first, then sent behind the still.
    walk({{Event::Play, true},
          {Event::StartEngine, true},
          {Event::PauseEngine, true},
          {Event::EnginePaused, true},
          {Event::SendEngine, true},
          {Event::EngineAtRest, true}},
         State::Resuming);
    // Play again while playing on from the still is refused, and decides nothing: it would go
    // back to the still.
    walk({{Event::Play, true},
          {Event::Resume, true},
          {Event::Play, false},
          {Event::Resume, false},
          {Event::StartEngine, false},
          {Event::PlayOn, false},
          {Event::PicturesTookOver, true},
          {Event::Play, true},
          {Event::PlayOn, true}},
         State::Playing);
    // A decision without a Play (the engine's late start, a still come after a Pause) is refused.
    walk({{Event::PlayOn, false},
          {Event::Resume, false},
          {Event::SendEngine, false},
          {Event::StartAtStill, false},
          {Event::StillCame, false},
          {Event::Seek, false}},
         State::Still);
    // A seek while playing on from the still decides anew; a Pause while it waits.
    walk({{Event::Play, true},
          {Event::StartEngine, true},
          {Event::Seek, true},
          {Event::Resume, true},
          {Event::Seek, true},
          {Event::AwaitStill, true},
          {Event::Play, true},
          {Event::AwaitStill, true},
          {Event::StillCame, true},
          {Event::Resume, true}},
         State::Resuming);
    // Paused while the engine was sent: its rest, its pause and its pictures come too late.
    walk({{Event::Play, true},
          {Event::SendEngine, true},
          {Event::Pause, true},
          {Event::EngineAtRest, false},
          {Event::EnginePaused, false},
          {Event::PicturesTookOver, false}},
         State::Still);
    // The engine's end while Play waits for a still is an old one: the still plays on.
    walk({{Event::Play, true},
          {Event::AwaitStill, true},
          {Event::End, false},
          {Event::StillCame, true},
          {Event::Resume, true}},
         State::Resuming);
    // The engine ran to its end behind the still (a short clip sent near its end): Play decides
    // again and starts it at the still's time; once playing, its end is the film's.
    walk({{Event::Play, true},
          {Event::Resume, true},
          {Event::EngineEnded, true},
          {Event::StartAtStill, true},
          {Event::PicturesTookOver, true},
          {Event::EngineEnded, false},
          {Event::End, true}},
         State::Ended);
    // A file cut short: past its readable part, then its end; Play there is refused while the
    // time runs on. A transport stream on its stills.
    walk({{Event::Play, true},
          {Event::PlayOn, true},
          {Event::RunPastEnd, true},
          {Event::Play, false},
          {Event::End, true}},
         State::Ended);
    walk({{Event::Play, true},
          {Event::PlayOnStills, true},
          {Event::Play, false},
          {Event::PicturesTookOver, false},
          {Event::Pause, true}},
         State::Still);
    // A film of large frames on its stills until its engine, started further on, takes over;
    // Play again meanwhile is refused, and the engine's takeover is waited for after the handover.
    walk({{Event::Play, true},
          {Event::Bridge, true},
          {Event::Play, false},
          {Event::PicturesTookOver, false},
          {Event::HandOver, true},
          {Event::PicturesTookOver, true}},
         State::Playing);
    // A seek while on the stills decides again; so does Play after a Pause there.
    walk({{Event::Play, true},
          {Event::Bridge, true},
          {Event::Seek, true},
          {Event::Bridge, true},
          {Event::Pause, true},
          {Event::HandOver, false},
          {Event::Play, true},
          {Event::Bridge, true},
          {Event::End, true}},
         State::Ended);
}

TEST(VlcPlayState, PlayingIsWhatTheCallerAskedFor) {
    for (const State s : kStates) {
        MVVlcPlayState play;
        // Every state is reached from a fresh player by a Play and its decision, or a run of them.
        switch (s) {
            case State::Still:
                break;
            case State::Pausing:
                play.move(Event::Play);
                play.move(Event::StartEngine);
                play.move(Event::PauseEngine);
                break;
            case State::Ended:
                play.move(Event::Play);
                play.move(Event::PlayOn);
                play.move(Event::End);
                break;
            default:
                play.move(Event::Play);
                for (const Row& row : table()) {
                    if (row.to == s && row.event != Event::Play &&
                        std::find(row.allowedFrom.begin(), row.allowedFrom.end(), State::Asked) !=
                            row.allowedFrom.end()) {
                        play.move(row.event);
                        break;
                    }
                }
        }
        ASSERT_EQ(play.state(), s);
        EXPECT_EQ(play.playing(), s != State::Still && s != State::Ended) << int(s);
        EXPECT_EQ(play.pastEngine(),
                  s == State::PastEnd || s == State::OnStills || s == State::Bridging)
            << int(s);
        EXPECT_EQ(play.engineBehindStill(), s == State::Pausing || s == State::Sent) << int(s);
    }
}

}  // namespace
