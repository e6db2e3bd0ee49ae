/*
 * Shows one lap's video, from one file or from two files played one after the other, and keeps it
 * in step with lap time. The constructor waits kOpenDelay, then openFiles makes one player per
 * file; each player's parse, time, state and picture callbacks come back tagged with its file
 * index. MVVideoTimeMapping turns a lap time into a file and millisecond target, using the
 * installed lookup or the session's video sync samples. Seeks note the film's time without
 * notifying, while a driving film's playback reports through setCurrentTime. When the video ends
 * before the lap, a timer runs the lap time on over the last picture.
 */
#include "views/MVVideoFilmView.h"

#include "views/MVFilmLibrary.h"
#include "views/MVVideoSurface.h"

#include "widgets/MVHelperColors.h"
#include "widgets/MVTextField.h"

#include "session/MVGLDFileManager.h"
#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVSampleValues.h"
#include "session/MVSynchronization.h"

#include "platform/DiagnosticLines.h"
#include "platform/NotificationCenter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

namespace {

// Width of the coloured frame; the surfaces and the label are inset by it so the frame stays
// visible.
constexpr int kBorder = 2;

// One function-local lookup shared by every film. While it is empty, targetFor falls back to the
// session's samples.
MVVideoFilmView::VideoTimeLookup& lookupSlot() {
    static MVVideoFilmView::VideoTimeLookup lookup;
    return lookup;
}

// The video time at the cursor's own moment, between the sample at or before it and the next.
double sharedSessionVideoTime(const MVLap& lap, double sessionTime) {
    const MVSampleValues values(MVGLDFileManager::sharedManager());
    const std::int64_t index = values.indexOfSamplesFromTimestamp(lap, sessionTime);
    const std::string& video = MVHelper::Key_VideoSyncTime();
    const std::string& time = MVHelper::Key_Time();
    return MVVideoTimeMapping::videoTimeBetween(
        sessionTime, values.floatValueWithSamplesIndex(index, time, &lap),
        values.floatValueWithSamplesIndex(index, video, &lap),
        values.floatValueWithSamplesIndex(index + 1, time, &lap),
        values.floatValueWithSamplesIndex(index + 1, video, &lap));
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// Installs a lookup for every film and returns the previous one, so a caller can put it back. An
// empty lookup restores the sample-based one.
MVVideoFilmView::VideoTimeLookup MVVideoFilmView::setVideoTimeLookup(VideoTimeLookup lookup) {
    return std::exchange(lookupSlot(), std::move(lookup));
}

// drivesCursor_ starts equal to isReference; the controller may hand driving to another film
// later.
MVVideoFilmView::MVVideoFilmView(MVLapPtr lap, const QColor& borderColor, bool isReference,
                                 QWidget* parent)
    : QWidget(parent),
      lap_(std::move(lap)),
      borderColor_(borderColor),
      isReference_(isReference),
      drivesCursor_(isReference) {
    // paintEvent fills the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The film code is had while the film waits to open (a lap whose film is not there needs
    // none).
    if (const auto& urls = lap_ ? lap_->videoURLs() : std::nullopt;
        urls && !urls->empty() && isFile(urls->front())) {
        MVFilmLibrary::prepare();
    }
    // Opening is deferred by kOpenDelay. The callback captures this and the destructor cancels the
    // timer.
    openTimer_.start(kOpenDelay, false, platform::mainQueue(), [this] { openFiles(); });
}

MVVideoFilmView::~MVVideoFilmView() {
    openTimer_.cancel();
    runOutTimer_.cancel();
    // Both players are stopped before their owning pointers release them.
    for (auto& player : players_) {
        if (player) player->stop();
    }
}

MVVideoPlayer* MVVideoFilmView::player(int file) const {
    // Any index other than 0 or 1 gives null, so callers need no range check of their own.
    return file == 0 || file == 1 ? players_[file].get() : nullptr;
}

MVVideoSurface* MVVideoFilmView::surface(int file) const {
    return file == 0 || file == 1 ? surfaces_[file] : nullptr;
}

// ---- Opening ----

void MVVideoFilmView::openFiles() {
    // A reopen starts clean: the run-out is stopped, both players and surfaces are dropped and the
    // film is back on file 0, unparsed.
    stopRunOut();
    dropPlayer(0);
    dropPlayer(1);
    activeFile_ = 0;
    didParsed_ = false;
    justLanched_ = false;
    const auto& urls = lap_ ? lap_->videoURLs() : std::nullopt;
    // No URLs, or a first file that is not there, leaves the film without players and shows the
    // message. A missing second file shows the message but leaves the first file open.
    if (!urls || urls->empty() || !openFile(0, urls->front())) {
        showNoVideoMessage();
        return;
    }
    if (urls->size() > 1 && !openFile(1, (*urls)[1])) showNoVideoMessage();
    prepareFirstPicture();
}

// The position remembered is where the film goes once its file is parsed: its picture may be had
// meanwhile (its time as though the file were long enough for it). Not for a lap of two files,
// whose time lies in the first or the second by the first one's length.
void MVVideoFilmView::prepareFirstPicture() {
    if (!lap_ || !players_[0] || !parsePending_[0] || didParsed_ ||
        MVVideoTimeMapping::lapFacts(*lap_).twoFiles) {
        return;
    }
    // Only a target in file 0 is prepared.
    const auto target = targetFor(positionToRemember_, std::numeric_limits<std::int64_t>::max(), 0);
    if (target && target->file == 0) players_[0]->prepareTime(target->ms);
}

bool MVVideoFilmView::openFile(int file, const std::filesystem::path& path) {
    if (!isFile(path)) return false;
    // Any earlier player for this index is replaced. The callbacks carry the file index, so each
    // report reaches the state of its own file.
    players_[file] = MVVideoPlayer::make();
    MVVideoPlayer::Callbacks callbacks;
    callbacks.parsed = [this, file](bool ok) { mediaDidFinishParsing(file, ok); };
    callbacks.timeChanged = [this, file](std::int64_t ms) { timeChanged(file, ms); };
    callbacks.stateChanged = [this, file](MVVideoPlayer::State s) { stateChanged(file, s); };
    callbacks.frameReady = [this, file] { pictureShown(file); };
    players_[file]->setCallbacks(std::move(callbacks));
    // While parsePending_ is set, lengthOf gives 0 for the file, and only the first parse report
    // is acted on.
    parsePending_[file] = true;
    firstPictureTold_[file] = false;
    players_[file]->open(path, kParseLimit);
    return true;
}

void MVVideoFilmView::mediaDidFinishParsing(int file, bool ok) {
    if (!parsePending_[file]) return;
    parsePending_[file] = false;
    if (!ok) {
        // A failed first file takes the second with it; a failed second file leaves the first in
        // place.
        if (file == 0) dropPlayer(1);
        dropPlayer(file);
        showNoVideoMessage();
        return;
    }
    // File 0 becomes the shown file on parse; file 1 only when it is already active.
    if (file == 0 || activeFile_ == 1) initVideoView(file);
    initPlayer(file);
    didParsed_ = true;
    // justLanched_ lets endLaunch pause the muted opening playback on its first report. The seek
    // then takes the film to the remembered position.
    justLanched_ = true;
    updatePosition(positionToRemember_);
}

void MVVideoFilmView::initVideoView(int file) {
    if (!surfaces_[file]) {
        // Surfaces are made once per file and point at that file's player.
        surfaces_[file] = new MVVideoSurface(this);
        surfaces_[file]->setPlayer(players_[file].get());
    } else if (file != activeFile_) {
        // The file's last picture is of another moment: black until its own comes.
        surfaces_[file]->blankUntilNextPicture();
    }
    // Only one surface is visible at a time, and only the active player is unhidden.
    if (surfaces_[1 - file]) surfaces_[1 - file]->hide();
    // The other file's player gives back what it holds for pictures while it is hidden.
    if (players_[1 - file]) players_[1 - file]->setHidden(true);
    players_[file]->setHidden(false);
    surfaces_[file]->show();
    activeFile_ = file;
    layoutChildren();
    updateNoVideoMessage();
}

// The player is started muted so it begins decoding. For the active file, endLaunch pauses it; for
// the other file, its first time or state report pauses it.
void MVVideoFilmView::initPlayer(int file) {
    MVVideoPlayer& player = *players_[file];
    player.setMuted(true);
    player.play();
    if (file != activeFile_) {
        // Hidden until the film switches to it: paused by its first report, it gives back what it
        // holds for pictures.
        player.setHidden(true);
        if (surfaces_[file]) surfaces_[file]->hide();
    }
}

void MVVideoFilmView::dropPlayer(int file) {
    // The surface, which holds the raw player pointer, is deleted before the player is stopped and
    // released.
    if (surfaces_[file]) {
        delete surfaces_[file];
        surfaces_[file] = nullptr;
    }
    if (players_[file]) {
        players_[file]->stop();
        players_[file].reset();
    }
    parsePending_[file] = false;
    // Dropping the second file while it is shown makes file 0 active again.
    if (file == 1 && activeFile_ == 1) activeFile_ = 0;
}

void MVVideoFilmView::showNoVideoMessage() {
    noVideo_ = true;
    updateNoVideoMessage();
}

void MVVideoFilmView::updateNoVideoMessage() {
    const MVVideoPlayer* active = activeMediaPlayer();
    // The message shows when opening failed or when the active player reports no readable picture.
    // The label is made on first need and only touched when its visibility changes.
    const bool shown = noVideo_ || (active && active->hasNoReadablePicture());
    if (shown == isShowingNoVideoMessage()) return;
    if (!noVideoLabel_) {
        noVideoLabel_ = new MVTextField(this);
        noVideoLabel_->setText(QString::fromUtf8(kNoVideoText));
        noVideoLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    noVideoLabel_->setVisible(shown);
    layoutChildren();
}

bool MVVideoFilmView::isShowingNoVideoMessage() const {
    return noVideoLabel_ && !noVideoLabel_->isHidden();
}

// ---- Playing ----

std::int64_t MVVideoFilmView::lengthOf(int file) const {
    // Zero while the file has no player or is still parsing, so the time mapping never sees a
    // length that is not known yet.
    return players_[file] && !parsePending_[file] ? players_[file]->length() : 0;
}

void MVVideoFilmView::forEachPlayer(const std::function<void(MVVideoPlayer&)>& f) {
    for (auto& player : players_) {
        if (player) f(*player);
    }
}

bool MVVideoFilmView::isPlaying() const {
    const MVVideoPlayer* active = activeMediaPlayer();
    // A run-out counts as playing, so the controller's play/pause toggle also stops it.
    return (active && active->isPlaying()) || isRunningOut();
}

void MVVideoFilmView::play() {
    MVVideoPlayer* active = activeMediaPlayer();
    if (!active || !didParsed_ || active->isPlaying() || isRunningOut()) return;
    // When the video ends before the lap and the lap time is already at or past the last frame,
    // play runs the lap time on instead of starting the player.
    if (const auto facts = MVVideoTimeMapping::lapFacts(*lap_);
        facts.videoEndsEarly &&
        currentTime() >= MVVideoTimeMapping::lastFrameSeconds(facts, lengthOf(0), lengthOf(1))) {
        return startRunOut(currentTime());
    }
    justLanched_ = false;  // the user's play is never taken for the opening's
    // Sound comes only with a play by the user; the opening plays muted.
    active->setMuted(false);
    active->play();
}

void MVVideoFilmView::pause() {
    stopRunOut();
    MVVideoPlayer* active = activeMediaPlayer();
    if (active && active->isPlaying()) active->pause();
}

std::optional<double> MVVideoFilmView::pauseOnShownPicture() {
    // During a run-out there is no player time, so the film rests at the run-out's lap time.
    if (isRunningOut()) {
        stopRunOut();
        positionToRemember_ = currentTime();
        return positionToRemember_;
    }
    MVVideoPlayer* active = activeMediaPlayer();
    if (!active || !didParsed_ || !active->isPlaying()) return std::nullopt;
    // The shown time and the player time are read before pausing. The time is set back after
    // pausing so the picture stays on the frame that was visible. The rate goes back to the base
    // rate so a keep-up adjustment does not carry into the next play.
    const std::optional<double> shown = shownLapTime();
    const std::int64_t ms = active->time();
    forEachPlayer([](MVVideoPlayer& p) {
        if (p.isPlaying()) p.pause();
    });
    if (appliedRate_ != baseRate_) applyRate(baseRate_);
    active->setTime(ms);
    if (shown) {
        positionToRemember_ = *shown;
        currentTime_.setWithoutNotifying(*shown);
    }
    return shown;
}

void MVVideoFilmView::setPosition(double seconds) {
    positionToRemember_ = seconds;
    // Before parsing, only the position is remembered (and the first picture prepared);
    // mediaDidFinishParsing seeks to it later.
    if (didParsed_) {
        updatePosition(seconds);
    } else {
        prepareFirstPicture();
    }
}

// Every player is paused and the rate reset before the seek, so the film rests on the target
// picture at the chosen rate.
void MVVideoFilmView::updatePosition(double seconds) {
    stopRunOut();
    forEachPlayer([](MVVideoPlayer& p) {
        if (p.isPlaying()) p.pause();
    });
    if (appliedRate_ != baseRate_) applyRate(baseRate_);
    seek(seconds);
}

std::optional<MVVideoTimeMapping::Target> MVVideoFilmView::targetFor(double seconds,
                                                                     std::int64_t length0,
                                                                     std::int64_t length1) const {
    if (!lap_) return std::nullopt;
    const VideoTimeLookup& custom = lookupSlot();
    const MVLap& lap = *lap_;
    // The installed lookup, when set, replaces the session samples for every film.
    auto lookup = [&](double sessionTime) {
        return custom ? custom(lap, sessionTime) : sharedSessionVideoTime(lap, sessionTime);
    };
    return MVVideoTimeMapping::targetForLapTime(MVVideoTimeMapping::lapFacts(lap), seconds, lookup,
                                                length0, length1);
}

void MVVideoFilmView::seek(double seconds) {
    const auto target = targetFor(seconds, lengthOf(0), lengthOf(1));
    // No target, or a target file without a player, leaves the film where it is.
    if (!target || !players_[target->file]) return;
    // A target in the other file first makes that file's surface the shown one.
    if (target->file != activeFile_) initVideoView(target->file);
    players_[target->file]->setTime(target->ms);
    // The film follows the cursor here: what it shows is noted without telling the observers,
    // who would otherwise write the cursor back.
    currentTime_.setWithoutNotifying(seconds);
}

void MVVideoFilmView::readyToPlayAt(int file, std::int64_t ms) {
    MVVideoPlayer* p = player(file);
    if (!p) return;
    // Pausing before setting the time leaves the player parked on that picture.
    if (p->isPlaying()) p->pause();
    p->setTime(ms);
}

void MVVideoFilmView::timeChanged(int file, std::int64_t ms) {
    MVVideoPlayer* p = players_[file].get();
    if (!p) return;
    // A report from the hidden file only pauses it, so it never plays behind the active one.
    if (file != activeFile_) {
        if (p->isPlaying()) p->pause();
        return;
    }
    endLaunch();
    if (!lap_) return;
    const auto facts = MVVideoTimeMapping::lapFacts(*lap_);
    const auto report = MVVideoTimeMapping::reportForTime(facts, file, ms, lengthOf(0));
    // When the mapping asks to hold, the player is parked at holdMs. If it was playing and the
    // video ends early, the lap time then runs on from the film's end.
    if (report.holdMs) {
        const bool playing = p->isPlaying();
        readyToPlayAt(file, *report.holdMs);
        if (playing && facts.videoEndsEarly) startRunOut(facts.filmEndSeconds());
    }
    // Only the driving film writes lap time; the others are positioned by the controller.
    if (!drivesCursor_) return;
    if (report.lapSeconds) setCurrentTime(*report.lapSeconds);
}

// A freshly opened film rests on a still frame: its first time report, or the picture of the
// opening's seek, pauses it and ends the opening.
void MVVideoFilmView::endLaunch() {
    if (!didParsed_ || !justLanched_) return;
    pause();
    justLanched_ = false;
}

void MVVideoFilmView::pictureShown(int file) {
    MVVideoPlayer* p = players_[file].get();
    // The first non-null picture of each opened file is logged once; openFile resets the flag.
    if (p && !firstPictureTold_[file]) {
        if (const QImage picture = p->frame(); !picture.isNull()) {
            firstPictureTold_[file] = true;
            platform::writeDiagnosticLine(
                platform::DiagnosticArea::Video,
                "MVVideoFilmView: first picture of file " + std::to_string(file + 1) + ", " +
                    std::to_string(picture.width()) + "x" + std::to_string(picture.height()));
        }
    }
    if (surfaces_[file]) {
        // A picture that arrives while the player still seeks only repaints the surface; a settled
        // one is passed on as arrived.
        if (p && !p->isSeeking()) {
            surfaces_[file]->pictureArrived();
        } else {
            surfaces_[file]->update();
        }
    }
    if (file != activeFile_ || !p) return;
    updateNoVideoMessage();
    // The opening ends on the first picture after its seek has settled.
    if (!p->isSeeking()) endLaunch();
    // Between the engine's time reports the cursor follows each new picture, at the player's
    // running time.
    if (drivesCursor_ && p->isPlaying()) {
        if (const std::optional<double> shown = shownLapTime()) setCurrentTime(*shown);
    }
}

void MVVideoFilmView::stateChanged(int file, MVVideoPlayer::State state) {
    MVVideoPlayer* p = players_[file].get();
    if (!p) return;
    if (file != activeFile_) {
        if (p->isPlaying()) p->pause();
        return;
    }
    // The run-out starts at the end of the last file: file 1, or file 0 when there is no second
    // file. It starts from the film's end or the current time, whichever is later.
    if (state == MVVideoPlayer::Ended && (file == 1 || !hasSecondMedia()) && lap_) {
        // The file ended before its lap did: the lap runs on over its last picture.
        const auto facts = MVVideoTimeMapping::lapFacts(*lap_);
        if (facts.videoEndsEarly && !isRunningOut()) {
            startRunOut(std::max(facts.filmEndSeconds(), currentTime()));
        }
    }
    // Once file 1 is parsed, the end of file 0 hands playback over to it. File 0 is parked at 0,
    // file 1's surface is shown and file 1 plays from its start.
    if (file == 0 && hasSecondMedia() && !parsePending_[1] && state == MVVideoPlayer::Ended) {
        readyToPlayAt(0, 0);
        initVideoView(1);
        readyToPlayAt(1, 0);
        players_[1]->play();
    }
}

void MVVideoFilmView::startRunOut(double from) {
    // Nothing to run when the start is already at or past the lap's end.
    if (!lap_ || from >= lap_->duration()) return;
    runOutFrom_ = from;
    runOutStart_ = platform::Clock::steadyNow();
    runOutTimer_.start(kRunOutStep, true, platform::mainQueue(), [this] {
        // Time is measured from the wall clock since the start, not by counting ticks, so late
        // ticks do not drift. Example: from 30 s at rate 2, 1.5 s later gives 33 s. A result past
        // the duration is capped there and the timer cancelled.
        const std::chrono::duration<double> since = platform::Clock::steadyNow() - runOutStart_;
        double t = runOutFrom_ + since.count() * baseRate_;
        if (t >= lap_->duration()) {
            t = lap_->duration();
            runOutTimer_.cancel();
        }
        // Only a driving film moves the cursor; any other film just notes its time.
        if (drivesCursor_) {
            setCurrentTime(t);
        } else {
            currentTime_.setWithoutNotifying(t);
        }
    });
}

void MVVideoFilmView::stopRunOut() {
    runOutTimer_.cancel();
}

// ---- Picture ----

void MVVideoFilmView::changeRate(float rate) {
    baseRate_ = rate;
    applyRate(rate);
    // Restarting from the current time keeps the lap time already run at the old rate.
    if (isRunningOut()) startRunOut(currentTime());  // on at the new rate from here
}

void MVVideoFilmView::applyRate(float rate) {
    // appliedRate_ may differ from baseRate_ for a while during keepUpWith; baseRate_ is the
    // user's choice.
    appliedRate_ = rate;
    forEachPlayer([rate](MVVideoPlayer& p) { p.setRate(rate); });
}

// The active player's time is mapped back to lap time. There is none before parsing.
std::optional<double> MVVideoFilmView::shownLapTime() const {
    const MVVideoPlayer* active = activeMediaPlayer();
    if (!lap_ || !active || !didParsed_) return std::nullopt;
    return MVVideoTimeMapping::reportForTime(MVVideoTimeMapping::lapFacts(*lap_), activeFile_,
                                             active->time(), lengthOf(0))
        .lapSeconds;
}

// Small gaps are closed by playing a little faster or slower for a while (a seek would make the
// picture jump); a gap too large for that is closed by a seek that plays on.
void MVVideoFilmView::keepUpWith(double seconds) {
    // gap is the target time minus the shown time. Beyond kKeepUpSeekGap the film seeks at the
    // base rate. Beyond kKeepUpGap the rate becomes base × (1 + gap / kKeepUpHorizon), clamped to
    // ±kKeepUpChange, so a film behind plays faster. Below a third of kKeepUpGap the rate returns
    // to the base. In between, the current rate is kept, which avoids toggling around one
    // threshold.
    if (!isPlaying() || isRunningOut()) return;
    const std::optional<double> shown = shownLapTime();
    if (!shown) return;
    const double gap = seconds - *shown;
    if (std::abs(gap) > kKeepUpSeekGap) {
        applyRate(baseRate_);
        const int before = activeFile_;
        seek(seconds);
        // When the seek crossed into the other file, the old player is paused and the newly active
        // one plays, so playback goes on.
        if (activeFile_ != before) {  // on into the other file
            if (players_[before]) players_[before]->pause();
            activeMediaPlayer()->play();
        }
        return;
    }
    float rate = appliedRate_;
    if (std::abs(gap) > kKeepUpGap) {
        const double change = std::clamp(gap / kKeepUpHorizon, -kKeepUpChange, kKeepUpChange);
        rate = static_cast<float>(baseRate_ * (1.0 + change));
    } else if (std::abs(gap) < kKeepUpGap / 3) {
        rate = baseRate_;
    }
    // Changes smaller than 0.5 % of the base rate are not sent to the players.
    if (std::abs(rate - appliedRate_) > 0.005f * baseRate_) applyRate(rate);
}
void MVVideoFilmView::changeContrast(float v) {
    forEachPlayer([v](MVVideoPlayer& p) { p.setContrast(v); });
}
void MVVideoFilmView::changeBrightness(float v) {
    forEachPlayer([v](MVVideoPlayer& p) { p.setBrightness(v); });
}
void MVVideoFilmView::changeHue(float v) {
    forEachPlayer([v](MVVideoPlayer& p) { p.setHue(v); });
}
void MVVideoFilmView::changeSaturation(float v) {
    forEachPlayer([v](MVVideoPlayer& p) { p.setSaturation(v); });
}
void MVVideoFilmView::changeGama(float v) {
    forEachPlayer([v](MVVideoPlayer& p) { p.setGamma(v); });
}
// Neutral picture values on both players, and rate 1.
void MVVideoFilmView::defaultVideoSettings() {
    changeContrast(1);
    changeBrightness(1);
    changeHue(0);
    changeSaturation(1);
    changeGama(1);
    changeRate(1);
}

// ---- View ----

void MVVideoFilmView::layoutChildren() {
    const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    for (MVVideoSurface* s : surfaces_) {
        if (s) s->setGeometry(inner);
    }
    if (noVideoLabel_) {
        // The label is raised so it stays above whichever surface is shown.
        noVideoLabel_->setGeometry(inner);
        noVideoLabel_->raise();
    }
}

void MVVideoFilmView::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void MVVideoFilmView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MVHelper::Gui::BackgoundColor());
    // The frame: four 2-point lines along the edges, in the lap's colour.
    painter.fillRect(QRect(0, 0, width(), kBorder), borderColor_);
    painter.fillRect(QRect(0, height() - kBorder, width(), kBorder), borderColor_);
    painter.fillRect(QRect(0, 0, kBorder, height()), borderColor_);
    painter.fillRect(QRect(width() - kBorder, 0, kBorder, height()), borderColor_);
}

void MVVideoFilmView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The controller answers this notification with playOrPause.
        platform::NotificationCenter::defaultCenter().post(MVNotificationVideoClicked);
    }
}

void MVVideoFilmView::wheelEvent(QWheelEvent* event) {
    // The moving part of a gesture, or a plain wheel step; never momentum or begin/end.
    const Qt::ScrollPhase phase = event->phase();
    if (phase != Qt::ScrollUpdate && phase != Qt::NoScrollPhase) return;
    const MVVideoPlayer* active = activeMediaPlayer();
    // Scrubbing is only allowed while the active player is paused.
    if (active && active->isPlaying()) return;
    // Horizontal pixel delta is preferred; the angle delta serves when there is none.
    const double delta =
        event->pixelDelta().x() != 0 ? event->pixelDelta().x() : event->angleDelta().x();
    scrub(delta);
    event->accept();
}

void MVVideoFilmView::scrub(double delta) {
    // A negative delta steps forward. On the time axis the cursor moves 0.1 s within 0 and the
    // lap's duration, e.g. 5.0 with delta -3 gives 5.1. On the position axis it moves half an
    // index within 0 and count − 1. The film itself is not sought here: the controller follows the
    // cursor change.
    if (delta == 0 || !lap_) return;
    MVSynchronization& sync = MVSynchronization::sharedManager();
    if (MVOptionsAndSettings::sharedManager().is(MVXAxisMode::Time)) {
        const double t = sync.syncTime() + (delta < 0 ? 0.1 : -0.1);
        sync.setSyncTime(std::clamp(t, 0.0, std::max(0.0, lap_->duration())));
        return;
    }
    const double n = lap_->positionIndexes() ? double(lap_->positionIndexes()->count()) : 0.0;
    const double k = sync.syncIndexOfPosition() + (delta < 0 ? 0.5 : -0.5);
    sync.setSyncIndexOfPosition(std::clamp(k, 0.0, std::max(0.0, n - 1)));
}
