// The engine's side of the libvlc player: the process's engine instance and the callbacks the
// engine makes on its own threads (see MVVlcPlayerShared.h).
#include "views/MVVideoLog.h"
#include "views/MVVideoPictureSize.h"
#include "views/MVVlcPlayerShared.h"

#include "platform/Memory.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr std::size_t kOwnMappingBytes = std::size_t(1) << 20;

std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& instanceArguments() {
    static std::vector<std::string> arguments{"--no-video-title-show", "--no-stats",
                                              "--no-snapshot-preview", "--no-xlib"};
    return arguments;
}

std::atomic<std::chrono::milliseconds>& landedPictureDelay() {
    static std::atomic<std::chrono::milliseconds> delay{std::chrono::milliseconds(0)};
    return delay;
}

bool& instanceStarted() {
    static bool started = false;
    return started;
}

const char* levelWord(int level) {
    switch (level) {
        case LIBVLC_ERROR:
            return "error";
        case LIBVLC_WARNING:
            return "warning";
        case LIBVLC_NOTICE:
            return "notice";
        default:
            return "debug";
    }
}

// The engine's messages, on its threads: into the video category, never the terminal.
void engineMessage(void*, int level, const libvlc_log_t* context, const char* format,
                   va_list arguments) {
    if (!videoLog().isDebugEnabled()) return;
    const char* module = nullptr;
    libvlc_log_get_context(context, &module, nullptr, nullptr);
    const char* object = nullptr;
    libvlc_log_get_object(context, &object, nullptr, nullptr);
    char prefix[160];
    std::snprintf(prefix, sizeof prefix, "engine %s %s %s: ", levelWord(level),
                  module ? module : "", object ? object : "");
    MVVideoLog::writeLine(prefix, format, arguments);
}

}  // namespace

libvlc_instance_t* MVVlcEngineInstance() {
    std::lock_guard lock(instanceMutex());
    static libvlc_instance_t* instance = [] {
        instanceStarted() = true;
        // The films' decoders take and give back pictures of several MB all the time; kept in the
        // allocator's heaps once freed, two 1080p films held tens of MB more after a Play than
        // they use.
        platform::mapLargeBlocksApart(kOwnMappingBytes);
        MVVideoLog::takeLibraryMessages();
        std::vector<const char*> argv;
        for (const std::string& a : instanceArguments()) argv.push_back(a.c_str());
        // On a busy computer a film's pictures may all come late: dropped, as the engine drops
        // late pictures by default, the picture never moves on from the still. Shown late, it
        // plays on behind the film's clock.
        argv.push_back("--no-drop-late-frames");
        // A picture decoded without the pictures it refers to (a loaded computer, the moments after
        // a seek) comes out as a grey field: it is left out, so only whole pictures are shown.
        argv.push_back("--no-avcodec-corrupted");
        libvlc_instance_t* made = libvlc_new(static_cast<int>(argv.size()), argv.data());
        if (!made) {
            std::fprintf(stderr, "video engine could not be started\n");
        } else {
            libvlc_log_set(made, &engineMessage, nullptr);
        }
        return made;
    }();
    return instance;
}

void MVVlcDelayAfterFirstLandedPicture(std::chrono::milliseconds delay) {
    landedPictureDelay() = delay;
}

void MVVlcPlayer::setInstanceArguments(std::vector<std::string> arguments) {
    std::lock_guard lock(instanceMutex());
    if (!instanceStarted()) instanceArguments() = std::move(arguments);
}

bool MVVlcPlayer::isEngineAvailable() {
    return MVVlcEngineInstance() != nullptr;
}

// The engine offers its decoder's buffer size (a few padding lines more than the frame, turned
// for a rotated stream); asked for the shown size instead, it scales the whole frame to it.
unsigned MVVlcPlayer::Shared::setup(void** opaque, char* chroma, unsigned* width, unsigned* height,
                                    unsigned* pitches, unsigned* lines) {
    auto* self = static_cast<Shared*>(*opaque);
    std::memcpy(chroma, "RV32", 4);
    QSize shown(self->shownWidth.load(), self->shownHeight.load());
    if (shown.isEmpty()) {
        shown = MVVideoPictureSize::shown(QSize(int(*width), int(*height)), 0, kMaxFrameWidth);
    }
    *width = unsigned(shown.width());
    *height = unsigned(shown.height());
    self->width = *width;
    self->height = *height;
    pitches[0] = *width * 4;
    lines[0] = *height;
    for (auto& buffer : self->buffers) buffer.assign(static_cast<size_t>(pitches[0]) * lines[0], 0);
    return 1;
}

void* MVVlcPlayer::Shared::lock(void* opaque, void** planes) {
    auto* self = static_cast<Shared*>(opaque);
    const size_t index = self->nextBuffer;
    self->nextBuffer = (self->nextBuffer + 1) % kBuffers;
    planes[0] = self->buffers[index].data();
    return &self->buffers[index];
}

void MVVlcPlayer::Shared::display(void* opaque, void* picture) {
    auto* self = static_cast<Shared*>(opaque);
    const auto* buffer = static_cast<const std::vector<unsigned char>*>(picture);
    if (self->width == 0 || self->height == 0 || !buffer || buffer->empty()) return;
    ++self->picturesSinceStart;
    // The engine shows its last picture again now and then (while paused, and once more when
    // slow to take a seek): the same bytes as the picture before are no new picture.
    const std::vector<unsigned char>* previous = std::exchange(self->lastDisplayed, buffer);
    const MVVlcPictureGate::State gate = self->gate.state();
    const bool watched = MVVlcPictureGate::watched(gate);
    const bool sameBytes = (watched || MVVlcPictureGate::resuming(gate)) && previous &&
                           previous != buffer && *previous == *buffer;
    if (watched) self->watchRest(!(previous == buffer || sameBytes));
    if (self->noPicture.load()) return;
    const MVVlcPictureGate::State now = self->gate.state();
    if (MVVlcPictureGate::resuming(now)) {
        if (sameBytes || !self->tookResume(std::chrono::steady_clock::now(), *buffer)) return;
    } else if (!MVVlcPictureGate::shows(now)) {
        if (self->signsHeldPictures.load()) {
            std::vector<std::uint8_t> signature = MVVlcFrameSignature::of(
                buffer->data(), int(self->width), int(self->height), int(self->width) * 4);
            std::lock_guard guard(self->signatureMutex);
            self->heldSignature = std::move(signature);
        }
        return;
    }
    QImage copy(int(self->width), int(self->height), QImage::Format_RGB32);
    std::memcpy(copy.bits(), buffer->data(), std::min(buffer->size(), size_t(copy.sizeInBytes())));
    {
        std::lock_guard guard(self->mutex);
        self->frame = std::move(copy);
    }
    if (!self->framePending.exchange(true)) {
        toOwner(self, [](MVVlcPlayer& owner) {
            owner.shared_->framePending = false;
            owner.handlePicture();
        });
    }
}

// Once it has refilled its buffers after the resume's seek (or filled them, started at the
// still's time), the engine first shows at once the frames it decoded before the time it was sent
// to (one or two, and a picture of before the seek may come out then too), then plays on at the
// film's pace: the first picture that comes at that pace, half a frame or more after the one
// before it, is after the still. Started at the still's time, it shows the frames up to the
// still's own on a busy computer as slowly as it plays (a 4K film's engine showed the frame before
// the still as its first at that pace): its pictures are told by their frame (landsByFrame).
bool MVVlcPlayer::Shared::tookResume(std::chrono::steady_clock::time_point now,
                                     const std::vector<unsigned char>& picture) {
    if (gate.state() != MVVlcPictureGate::State::Landed) return false;
    const std::int64_t at = now.time_since_epoch().count();
    const std::int64_t before = lastLandedPicture.exchange(at);
    const int seen = ++landedPictures;
    if (seen == 1) {
        firstLandedPicture = at;
        if (const auto delay = landedPictureDelay().load(); delay.count() > 0) {
            std::this_thread::sleep_for(delay);
        }
    }
    bool after = false;
    if (landsByFrame.load()) {
        // By its frame: the one after the still's own.
        if (stillFrameCame.load()) {
            after = true;
        } else {
            const std::vector<std::uint8_t> shown =
                MVVlcFrameSignature::of(picture.data(), int(width), int(height), int(width) * 4);
            std::lock_guard guard(signatureMutex);
            if (MVVlcFrameSignature::sameFrame(shown, stillSignature)) {
                stillFrameCame = true;
                return false;
            }
        }
    } else {
        after = seen > 1 && std::chrono::steady_clock::duration(at - before) >= pacedGap.load();
    }
    if (!after && seen < kLandedPicturesTaken) return false;
    return gate.move(MVVlcPictureGate::Event::TookOver).has_value();
}

namespace MVVlcFrameSignature {

std::vector<std::uint8_t> of(const unsigned char* pixels, int width, int height, int stride) {
    std::vector<std::uint8_t> cells(kSignatureColumns * kSignatureRows, 0);
    if (!pixels || width < kSignatureColumns || height < kSignatureRows) return {};
    for (int row = 0; row < kSignatureRows; ++row) {
        const int top = row * height / kSignatureRows;
        const int bottom = (row + 1) * height / kSignatureRows;
        for (int column = 0; column < kSignatureColumns; ++column) {
            const int left = column * width / kSignatureColumns;
            const int right = (column + 1) * width / kSignatureColumns;
            std::uint64_t sum = 0;
            // Every other pixel of every other row: a cell is tens of pixels across.
            std::uint64_t count = 0;
            for (int y = top; y < bottom; y += 2) {
                const unsigned char* line = pixels + std::ptrdiff_t(y) * stride;
                for (int x = left; x < right; x += 2) {
                    const unsigned char* p = line + x * 4;  // B, G, R, unused
                    sum += (29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8;
                    ++count;
                }
            }
            cells[std::size_t(row * kSignatureColumns + column)] =
                std::uint8_t(count ? sum / count : 0);
        }
    }
    return cells;
}

bool sameFrame(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    constexpr int kRounding = 12;
    if (a.empty() || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > kRounding) return false;
    }
    return true;
}

}  // namespace MVVlcFrameSignature

void MVVlcPlayer::Shared::signHeldPictures(bool on) {
    signsHeldPictures = false;
    {
        std::lock_guard guard(signatureMutex);
        heldSignature.clear();
    }
    signsHeldPictures = on;
}

std::vector<std::uint8_t> MVVlcPlayer::Shared::shownSignature() {
    std::lock_guard guard(mutex);
    return MVVlcFrameSignature::of(frame.constBits(), frame.width(), frame.height(),
                                   int(frame.bytesPerLine()));
}

// A paused engine sent to a time shows, still paused, what it held from before (the frames a film
// just opened decoded past its first picture) and the frames it decodes for that time, then its
// last picture again now and then. Once it has shown a picture unlike the one before it and then a
// picture again, nothing older is left to come: it is at rest there. Refilled there, its last
// picture shown again unchanged before any new one puts it at rest there as well (reordered
// frames: the frame for that time does not come out while it is paused). The picture it showed
// before it was sent, shown again while it seeks, changes nothing.
void MVVlcPlayer::Shared::watchRest(bool changed) {
    using Event = MVVlcPictureGate::Event;
    if (gate.move(changed ? Event::NewPicture : Event::SamePicture) && !changed) {
        toOwner(this, [](MVVlcPlayer& owner) { owner.handleEngineAtRest(); });
    }
}

// Starting, the engine fills its buffers (0 to 100 %); it can seek from then on. After a seek it
// empties and fills them again. An engine paused before it showed its first picture shows none
// while paused (streams with reordered frames): sent to a time, it is at rest there once it has
// refilled its buffers there, having shown nothing since it was started.
void MVVlcPlayer::Shared::followBuffering(float cache) {
    using Event = MVVlcPictureGate::Event;
    using State = MVVlcPictureGate::State;
    if (cache < 100.0f) {
        gate.move(Event::Emptied);
        return;
    }
    const Event filled = picturesSinceStart.load() > 0 ? Event::Filled : Event::FilledUnseen;
    const std::optional<State> left = gate.move(filled);
    if (!left) return;
    if (MVVlcPictureGate::opening(*left)) {
        toOwner(this, [](MVVlcPlayer& o) { o.handleStarted(); });
    } else if (MVVlcPictureGate::next(*left, filled) == State::AtRestUnchanged) {
        toOwner(this, [](MVVlcPlayer& o) { o.handleEngineAtRest(); });
    }
}

void MVVlcPlayer::Shared::mediaEvent(const libvlc_event_t* event, void* opaque) {
    if (event->type != libvlc_MediaParsedChanged) return;
    const int status = event->u.media_parsed_changed.new_status;
    toOwner(static_cast<Shared*>(opaque),
            [status](MVVlcPlayer& owner) { owner.handleParsed(status); });
}

void MVVlcPlayer::Shared::playerEvent(const libvlc_event_t* event, void* opaque) {
    auto* self = static_cast<Shared*>(opaque);
    switch (event->type) {
        case libvlc_MediaPlayerTimeChanged: {
            const std::int64_t ms = event->u.media_player_time_changed.new_time;
            const auto at = std::chrono::steady_clock::now();
            toOwner(self, [ms, at](MVVlcPlayer& owner) { owner.handleTime(ms, at); });
            return;
        }
        case libvlc_MediaPlayerBuffering:
            return self->followBuffering(event->u.media_player_buffering.new_cache);
        case libvlc_MediaPlayerPlaying:
            return toOwner(self, [](MVVlcPlayer& o) { o.handleState(Playing); });
        case libvlc_MediaPlayerPaused:
            return toOwner(self, [](MVVlcPlayer& o) { o.handleState(Paused); });
        case libvlc_MediaPlayerStopped:
            return toOwner(self, [](MVVlcPlayer& o) { o.handleState(Stopped); });
        case libvlc_MediaPlayerEndReached:
            return toOwner(self, [](MVVlcPlayer& o) { o.handleState(Ended); });
        case libvlc_MediaPlayerEncounteredError:
            return toOwner(self, [](MVVlcPlayer& o) { o.handleState(Error); });
        default:
            return;
    }
}
