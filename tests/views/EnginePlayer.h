#pragma once

// A player of the real video engine on one file, with the pictures it delivers counted, driven
// the way the film view drives it: for the real-engine tests. Main thread only.
#include "tests/support/MainQueuePump.h"

#include "views/MVVlcPlayer.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace testing_support {

// Waits that only a hang outlasts, on a busy computer.
inline constexpr std::chrono::milliseconds kEngineHangLimit{60000};

// Milliseconds from `since` to now, for the figures the real-engine cases print.
inline double msSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

struct EnginePlayer {
    explicit EnginePlayer(const std::filesystem::path& file) {
        MVVideoPlayer::Callbacks callbacks;
        callbacks.parsed = [this](bool ok) { parsed = ok; };
        callbacks.stateChanged = [this](MVVideoPlayer::State state) {
            toldEnd = toldEnd || state == MVVideoPlayer::Ended;
        };
        callbacks.frameReady = [this] {
            ++pictures;
            if (onPicture) onPicture(player.frame());
        };
        player.setCallbacks(callbacks);
        player.open(file, std::chrono::seconds(10));
    }
    // Parsed, and as a film opens a file: the engine started, then paused at its first picture.
    bool opened() {
        if (!MainQueuePump::until([&] { return parsed.has_value(); }, kEngineHangLimit) ||
            !*parsed) {
            return false;
        }
        player.play();
        const bool started = MainQueuePump::until([&] { return pictures > 0; }, kEngineHangLimit);
        player.pause();
        return started;
    }
    // Parsed, and as a film opens a file at the cursor: the engine started and paused at once,
    // before it showed anything (the cursor's still shows instead).
    bool openedAtTheCursor() {
        if (!MainQueuePump::until([&] { return parsed.has_value(); }, kEngineHangLimit) ||
            !*parsed) {
            return false;
        }
        player.play();
        player.pause();
        return true;
    }
    // The paused picture of `ms`, once shown.
    QImage stillAt(std::int64_t ms) {
        player.setTime(ms);
        EXPECT_TRUE(MainQueuePump::until([&] { return !player.isSeeking(); }, kEngineHangLimit))
            << ms;
        return player.frame();
    }
    // Plays until `done` holds for the picture shown.
    bool playUntil(const std::function<bool(const QImage&)>& done) {
        player.play();
        return MainQueuePump::until([&] { return done(player.frame()); }, kEngineHangLimit);
    }
    // Pauses as a film does (on the time shown) and returns the picture it comes to rest on.
    QImage pauseOnShownTime() {
        const std::int64_t shown = player.time();
        player.pause();
        return stillAt(shown);
    }

    MVVlcPlayer player;
    std::optional<bool> parsed;
    // The player told its end (stateChanged).
    bool toldEnd = false;
    int pictures = 0;
    std::function<void(const QImage&)> onPicture;
};

}  // namespace testing_support
