#pragma once

#include "views/MVVlcPictureGate.h"
#include "views/MVVlcPlayer.h"

#include "platform/Dispatch.h"

#include <QImage>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A picture's likeness for telling frames apart whatever scaled them: the mean brightness of each
// cell of a kSignatureColumns x kSignatureRows grid over 32-bit RGB pixels (`stride` bytes a
// row). Safe from any thread.
namespace MVVlcFrameSignature {
constexpr int kSignatureColumns = 32;
constexpr int kSignatureRows = 18;
std::vector<std::uint8_t> of(const unsigned char* pixels, int width, int height, int stride);
// The same frame: no cell differs by more than a scaler's rounding (a frame shown a moment later
// changes some cells by far more, where anything in the picture moved).
bool sameFrame(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
}  // namespace MVVlcFrameSignature

struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;

// The process's engine instance, made on the first call with the arguments of
// MVVlcPlayer::setInstanceArguments; null when it cannot be started. Safe from any thread.
libvlc_instance_t* MVVlcEngineInstance();

// For tests: the engine's thread that shows the pictures stops this long after the first picture
// it shows once landed at a still's time, as on a busy computer. Safe from any thread.
void MVVlcDelayAfterFirstLandedPicture(std::chrono::milliseconds delay);

// For tests: called on a still decoder's thread with the time of each picture it has decoded,
// before the player is handed it (none: no call). Safe from any thread.
void MVVlcWatchDecodedStills(std::function<void(std::int64_t ms)> watch);

// What the engine's threads and the player's main thread share. The engine calls the static
// functions below on threads of its own (MVVlcPlayerEngine.cpp): they store the picture, move
// the atomics and queue the rest to the main queue for the owner; they never call the engine.
struct MVVlcPlayer::Shared {
    libvlc_media_t* media = nullptr;
    libvlc_media_player_t* player = nullptr;
    MVVlcPlayer* owner = nullptr;  // main thread only; null once the player is gone
    std::weak_ptr<Shared> weakSelf;

    // Engine threads: pictures being decoded. The engine may prepare the next picture while the
    // last one waits for its time, so each gets a buffer of its own, in turn.
    static constexpr size_t kBuffers = 4;
    std::array<std::vector<unsigned char>, kBuffers> buffers;
    size_t nextBuffer = 0;
    const std::vector<unsigned char>* lastDisplayed = nullptr;  // the buffer shown last
    unsigned width = 0;
    unsigned height = 0;
    // Under the mutex, with the main thread: the picture on screen.
    mutable std::mutex mutex;
    QImage frame;
    std::atomic<bool> framePending{false};
    // What the engine's pictures may do on screen, and what the engine is waited for
    // (MVVlcPictureGate: its states, their moves, and how they go with the player's play state).
    MVVlcPictureGate gate;
    // The pictures the engine has shown since it was (re)started.
    std::atomic<int> picturesSinceStart{0};
    // Play resuming from a still (the gate's Landed): the pictures shown since the engine landed
    // at the still's time, and when the last of them came (steady clock ticks).
    std::atomic<int> landedPictures{0};
    // Half a frame of the film at its rate: pictures that come less than this after another come
    // at once, not at the film's pace.
    std::atomic<std::chrono::steady_clock::duration> pacedGap{std::chrono::milliseconds(20)};
    std::atomic<std::int64_t> lastLandedPicture{0};
    // When the first of them came: the engine's clock runs from the resume's time from then.
    std::atomic<std::int64_t> firstLandedPicture{0};
    static constexpr int kLandedPicturesTaken = 6;
    // Engine thread: whether the picture shown now (`picture`, as the pictures are laid out) ends
    // the resume (MVVlcPlayerEngine.cpp).
    bool tookResume(std::chrono::steady_clock::time_point now,
                    const std::vector<unsigned char>& picture);
    // An engine started again at the still's time by Play (startAtStill: a film of large frames,
    // its engine given back on the still, or one after the film's end) lands with the frames at and
    // before that time decoded, and shows some of them at once (the still's own frame last): on a
    // busy computer as slowly as it plays (a 4K film showed the frame before the still as its first
    // at that pace). Its pictures are told by their frame instead of by their pace: those up to the
    // one that is the still's frame are not shown, and the one after it takes over (the
    // kLandedPicturesTaken-th, should the still's frame not come). Set by the main thread before it
    // lets the engine play on (armResume), with the still's picture (stillSignature).
    std::atomic<bool> landsByFrame{false};
    std::atomic<bool> stillFrameCame{false};
    std::mutex signatureMutex;
    std::vector<std::uint8_t> stillSignature;  // under signatureMutex
    // Playing on the stills while the engine starts further on (a bridge), the likeness of the
    // last picture the engine showed, not shown (held), is kept: at the handover the engine may
    // have shown the frame on screen already.
    std::atomic<bool> signsHeldPictures{false};
    std::vector<std::uint8_t> heldSignature;  // under signatureMutex
    // Main thread: forgets the held likeness, and keeps the next ones from now on (`on`) or not.
    void signHeldPictures(bool on);
    // The likeness of the picture on screen (frame).
    std::vector<std::uint8_t> shownSignature();
    // Engine thread: moves the gate of a paused engine sent to a time with the picture shown now,
    // `changed` from the one before it or the same again; the owner is told once it rests.
    void watchRest(bool changed);
    // Engine thread: moves the gate as the engine's buffers empty or fill (`cache`, percent); the
    // owner is told when the engine has started, or rests where it was sent.
    void followBuffering(float cache);
    // The file has no readable picture: the engine's are not shown.
    std::atomic<bool> noPicture{false};
    // The size the pictures are shown at (MVVideoPictureSize), from the media; 0 while unknown.
    std::atomic<int> shownWidth{0};
    std::atomic<int> shownHeight{0};

    // Queues `task` to the main queue for the owner, if it is still there then.
    template <typename F>
    static void toOwner(Shared* self, F task) {
        std::weak_ptr<Shared> weak = self->weakSelf;
        platform::mainQueue().async([weak, task] {
            std::shared_ptr<Shared> shared = weak.lock();
            if (shared && shared->owner) task(*shared->owner);
        });
    }

    // ---- Engine callbacks (engine threads) ----
    static unsigned setup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                          unsigned* pitches, unsigned* lines);
    static void cleanup(void*) {}
    static void* lock(void* opaque, void** planes);
    static void unlock(void*, void*, void* const*) {}
    static void display(void* opaque, void* picture);
    static void mediaEvent(const libvlc_event_t* event, void* opaque);
    static void playerEvent(const libvlc_event_t* event, void* opaque);
};
