// The process-wide maker of video players (main thread only, like the players).
#include "views/MVFilmLibrary.h"
#include "views/MVVideoPlayer.h"

#include "platform/Dispatch.h"

namespace {

MVVideoPlayer::Maker& currentMaker() {
    static MVVideoPlayer::Maker maker;
    return maker;
}

// The player of a program whose film code cannot be had: every file fails to parse, as a file
// the engine cannot read does, so the film says it has no video and the rest goes on.
class NoEnginePlayer final : public MVVideoPlayer {
  public:
    ~NoEnginePlayer() override { *alive_ = false; }
    void setCallbacks(Callbacks callbacks) override { callbacks_ = std::move(callbacks); }
    void open(const std::filesystem::path&, std::chrono::milliseconds) override {
        platform::mainQueue().async([this, alive = alive_] {
            if (*alive && callbacks_.parsed) callbacks_.parsed(false);
        });
    }
    std::int64_t length() const override { return 0; }
    QSize videoSize() const override { return {}; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
    State state() const override { return Error; }
    std::int64_t time() const override { return 0; }
    void setTime(std::int64_t) override {}
    bool isSeeking() const override { return false; }
    void setRate(float) override {}
    void setMuted(bool) override {}
    QImage frame() const override { return {}; }

  private:
    Callbacks callbacks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<MVVideoPlayer> MVVideoPlayer::make() {
    if (const Maker& maker = currentMaker()) return maker();
    if (const MVFilmFunctions* film = MVFilmLibrary::functions()) return film->makePlayer();
    return std::make_unique<NoEnginePlayer>();
}

MVVideoPlayer::Maker MVVideoPlayer::setMaker(Maker maker) {
    return std::exchange(currentMaker(), std::move(maker));
}
