/*
 * Keeps the films of the video pane on the shared cursor and lets one playing film move that
 * cursor. The constructor subscribes to the synchronization manager's time and position index and
 * to video clicks. initSubviews has the pane build its films, wires the tool bar and subscribes to
 * each film's time, then positions every film. Each cursor change goes through followCursor, which
 * positions the films at once or defers one positioning until the re-seek timer runs out.
 * writeCursor lifts the controller's own subscription around each write it makes, so a film's
 * report never comes back to it as a re-seek.
 */
#include "views/MVVideoController.h"

#include "views/MVLapVideo.h"
#include "views/MVVideoFilmStackView.h"
#include "views/MVVideoFilmView.h"
#include "views/MVVideoShellHooks.h"
#include "views/MVVideoToolBarView.h"
#include "views/MVVideoView.h"

#include "widgets/MVButton.h"

#include "session/MVNotifications.h"
#include "session/MVOptionsAndSettings.h"
#include "session/MVSynchronization.h"
#include "session/ZORFileLog.h"

#include "platform/NotificationCenter.h"

#include <QComboBox>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

// Each callback captures this; the tokens hold the three subscriptions, and writeCursor later
// renews the two cursor ones.
MVVideoController::MVVideoController() {
    observeSyncTime();
    observeSyncIndexOfPosition();
    clickedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        MVNotificationVideoClicked, nullptr,
        [this](const platform::Notification&) { playOrPause(); });
}

// The film observations and the three timers, whose callbacks capture this, are ended before the
// members go.
MVVideoController::~MVVideoController() {
    filmTokens_.clear();
    reseekTimeTimer_.cancel();
    reseekPositionTimer_.cancel();
    fullScreenTimer_.cancel();
}

// A null widget clears the pane and an MVVideoView becomes the pane itself. Any other widget hosts
// the pane: its existing direct-child MVVideoView is reused, or a new one is added to its layout
// (a new QVBoxLayout when it has none), with zero margins so the pane fills it.
void MVVideoController::setVideoView(QWidget* view) {
    if (auto* pane = qobject_cast<MVVideoView*>(view); pane || !view) {
        videoView_ = pane;
        return;
    }
    // Only direct children are searched, so calling again with the same container reuses the pane
    // made before rather than stacking a second one.
    auto* pane = view->findChild<MVVideoView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!pane) {
        pane = new MVVideoView(view);
        auto* layout = view->layout() ? view->layout() : new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane);
    }
    videoView_ = pane;
}

std::vector<MVVideoFilmView*> MVVideoController::films() const {
    // No pane, or a pane whose film stack is not built yet, gives an empty list, and every loop
    // over films does nothing.
    if (!videoView_ || !videoView_->filmStackView()) return {};
    return videoView_->filmStackView()->arrayOfFilmViews();
}

// ---- Building ----

void MVVideoController::initSubviews() {
    // The previous build's film observations are dropped before the pane rebuilds, so none is left
    // on a film of the old build.
    removeSubviews();
    if (!videoView_) return;
    videoView_->setArrayOfSelectedLaps(arrayOfSelectedLaps());
    videoView_->initSubviews();
    setToolBarView(videoView_->toolBarView());
    // Only the driving film reports its time; which one that is is known once the videos open.
    for (MVVideoFilmView* film : films()) {
        // Every film is observed, but referenceTimeChanged ignores each film whose drivesCursor is
        // not set.
        filmTokens_.push_back(film->observeCurrentTime(
            [this, film](double, double now) { referenceTimeChanged(film, now); }));
    }
    // Each film opens on the cursor's frame, not on its lap's start.
    positionFilms(nullptr);
}

void MVVideoController::removeSubviews() {
    filmTokens_.clear();
    if (videoView_) videoView_->removeSubviews();
}

// Choice order: the reference film if it has video, else the first film with video, left to right,
// else the reference film without video. Null only when there is no reference film and no film has
// video. Example: films [A reference without video, B with video, C with video] gives B.
MVVideoFilmView* MVVideoController::drivingFilm() const {
    const std::vector<MVVideoFilmView*> all = films();
    const auto reference =
        std::find_if(all.begin(), all.end(), [](MVVideoFilmView* f) { return f->isReference(); });
    if (reference != all.end() && (*reference)->hasVideo()) return *reference;
    for (MVVideoFilmView* film : all) {
        if (film->hasVideo()) return film;
    }
    return reference != all.end() ? *reference : nullptr;
}

void MVVideoController::handOverDriving() {
    MVVideoFilmView* driving = drivingFilm();
    // At most one film gets drivesCursor; all the others have it cleared. With no driving film,
    // none has it.
    for (MVVideoFilmView* film : films()) film->setDrivesCursor(film == driving);
}

void MVVideoController::setToolBarView(MVVideoToolBarView* toolBar) {
    toolBarView_ = toolBar;
    if (!toolBar) return;
    QObject::connect(toolBar->expandButton(), &QAbstractButton::clicked, &receiver_,
                     [this] { expandButtonPressed(); });
    QObject::connect(toolBar->exportButton(), &QAbstractButton::clicked, &receiver_,
                     [this] { exportButtonPressed(); });
    QObject::connect(toolBar->popUpButton(), &QComboBox::activated, &receiver_,
                     [this](int) { popUpButtonPressed(); });
    // The export button's state is taken from exportAvailable at the moment the tool bar is set.
    toolBar->exportButton()->setEnabled(exportAvailable());

    MVVideoShellHooks& hooks = MVVideoShellHooks::shared();
    // Enlarging a pane folded for want of video would only hide the others: the first build
    // that shows a video does it.
    const bool folded = videoView_ && videoView_->isFolded();
    if (MVOptionsAndSettings::sharedManager().isVideoFullScreen() && !folded &&
        hooks.isSessionLaunched && hooks.isSessionLaunched()) {
        // The shell's launched flag is cleared before the post is scheduled. A later build
        // therefore asks for full screen only if the shell sets the flag again. The post comes
        // kFullScreenDelay (1 s) later.
        if (hooks.setIsSessionLaunched) hooks.setIsSessionLaunched(false);
        fullScreenTimer_.start(kFullScreenDelay, false, platform::mainQueue(), [] {
            platform::NotificationCenter::defaultCenter().post(MVNotificationVideoFullScreen);
        });
    }
}

// The last lap (with two, the faster one); when it has no video, the last one that has.
MVLapPtr MVVideoController::exportLap() const {
    const std::vector<MVLapPtr> laps = arrayOfSelectedLaps();
    // Searches backwards from the last lap. Example: [A with video, B without] gives A; null when
    // no lap has a video file.
    const auto withVideo = std::find_if(laps.rbegin(), laps.rend(), lapHasVideoFile);
    return withVideo != laps.rend() ? *withVideo : nullptr;
}

// The export needs the shell's sheet and a lap with a video file.
bool MVVideoController::exportAvailable() const {
    return MVVideoShellHooks::shared().showExportSheet && exportLap();
}

// ---- Tool bar ----

void MVVideoController::expandButtonPressed() {
    platform::NotificationCenter::defaultCenter().post(MVNotificationVideoFullScreen);
    ZORFileLog::writeToTextFile("VideoController expand button");
}

void MVVideoController::exportButtonPressed() {
    const MVLapPtr lap = exportLap();
    // Checked again here, because the button's enabled state was fixed when the tool bar was set.
    if (!lap || !MVVideoShellHooks::shared().showExportSheet) return;
    MVVideoShellHooks::shared().showExportSheet(lap);
    ZORFileLog::writeToTextFile("VideoController export button");
}

void MVVideoController::applyRate(int index) {
    // Callers keep index within kRates; it is not checked here.
    for (MVVideoFilmView* film : films()) film->changeRate(kRates[static_cast<size_t>(index)]);
}

void MVVideoController::popUpButtonPressed() {
    if (!toolBarView_) return;
    const int index = toolBarView_->popUpButton()->currentIndex();
    // An empty combo box reports -1; that and any index past the six rates are ignored.
    if (index < 0 || index >= static_cast<int>(kRates.size())) return;
    applyRate(index);
    ZORFileLog::writeToTextFile("VideoController speed changed");
}

void MVVideoController::playFaster() {
    if (!toolBarView_) return;
    const int index = toolBarView_->popUpButton()->currentIndex();
    // At the last index (8×) nothing happens. Otherwise the combo box and the films move together,
    // e.g. index 2 (1×) to 3 (2×), so the tool bar shows the rate the films use.
    if (index >= static_cast<int>(kRates.size()) - 1) return;
    toolBarView_->popUpButton()->setCurrentIndex(index + 1);
    applyRate(index + 1);
}

void MVVideoController::playSlower() {
    if (!toolBarView_) return;
    const int index = toolBarView_->popUpButton()->currentIndex();
    // At index 0 (0.25×) there is nothing slower.
    if (index < 1) return;
    toolBarView_->popUpButton()->setCurrentIndex(index - 1);
    applyRate(index - 1);
}

// ---- Playing ----

void MVVideoController::playOrPause() {
    const std::vector<MVVideoFilmView*> all = films();
    const bool anyPlaying =
        std::any_of(all.begin(), all.end(), [](MVVideoFilmView* f) { return f->isPlaying(); });
    // When no film plays, the whole call becomes a play.
    if (!anyPlaying) return play();
    // The driving film rests on the picture it shows and the cursor moves there; positioning
    // pauses the others on the cursor's frame.
    MVVideoFilmView* driving = drivingFilm();
    if (const std::optional<double> shown =
            driving ? driving->pauseOnShownPicture() : std::nullopt) {
        writeCursor(*driving, *shown);
        positionFilms(driving);
        return;
    }
    // Reached when there is no driving film or it was not playing: every film, the driving one
    // included, goes to the cursor.
    positionFilms(nullptr);
}

// On the time axis each film goes to the cursor time, with Quarto laps kQuartoOffset earlier and
// never before 0 (cursor 0.2 s gives 0). On the position axis each lap turns the shared index into
// its own time. Films without a lap are skipped.
void MVVideoController::positionFilms(const MVVideoFilmView* except) {
    const bool timeAxis = MVOptionsAndSettings::sharedManager().is(MVXAxisMode::Time);
    const double t = MVSynchronization::sharedManager().syncTime();
    const double k = MVSynchronization::sharedManager().syncIndexOfPosition();
    for (MVVideoFilmView* film : films()) {
        if (film == except || !film->lap()) continue;
        if (timeAxis) {
            film->setPosition(film->lap()->isQuarto() ? std::max(0.0, t - kQuartoOffset) : t);
        } else {
            film->setPosition(film->lap()->calculatePositionTimestamp(k));
        }
    }
}

void MVVideoController::play() {
    // Driving is handed over before any film starts, so the first time reports already come from
    // the right film.
    handOverDriving();
    for (MVVideoFilmView* film : films()) film->play();
}

void MVVideoController::pause() {
    for (MVVideoFilmView* film : films()) film->pause();
}

// Unlike positionFilms, this moves films without a lap too, at the plain cursor time.
void MVVideoController::updateVideoPositionForTimeBased() {
    const double t = MVSynchronization::sharedManager().syncTime();
    for (MVVideoFilmView* film : films()) {
        const bool quarto = film->lap() && film->lap()->isQuarto();
        film->setPosition(quarto ? std::max(0.0, t - kQuartoOffset) : t);
    }
}

void MVVideoController::updateVideoPositionForPositionBased() {
    const double k = MVSynchronization::sharedManager().syncIndexOfPosition();
    for (MVVideoFilmView* film : films()) {
        if (film->lap()) film->setPosition(film->lap()->calculatePositionTimestamp(k));
    }
}

// ---- Following the cursor ----

void MVVideoController::observeSyncTime() {
    // The reported old and new values are not used; the positioning method reads the manager's
    // current value itself.
    syncTimeToken_ = MVSynchronization::sharedManager().observeSyncTime([this](double, double) {
        followCursor(reseekTimeTimer_, timeMovedAgain_,
                     &MVVideoController::updateVideoPositionForTimeBased);
    });
}

void MVVideoController::observeSyncIndexOfPosition() {
    syncIndexToken_ =
        MVSynchronization::sharedManager().observeSyncIndexOfPosition([this](double, double) {
            followCursor(reseekPositionTimer_, positionMovedAgain_,
                         &MVVideoController::updateVideoPositionForPositionBased);
        });
}

// Trace with kReseekDelay of 100 ms. First move: the timer is idle, so the films are positioned at
// once and the timer starts. A second move 50 ms later while a film still seeks sets the flag and
// starts the timer again. When 100 ms pass without another move, the callback finds the flag,
// clears it and positions once at the latest cursor. When no film seeks, each move positions at
// once.
void MVVideoController::followCursor(platform::Timer& timer, bool& movedAgain,
                                     void (MVVideoController::*position)()) {
    if (timer.isActive() && filmsSeeking()) {
        movedAgain = true;
    } else {
        (this->*position)();
        movedAgain = false;
    }
    timer.start(kReseekDelay, false, platform::mainQueue(), [this, &movedAgain, position] {
        // The flag is cleared before positioning, so a move that arrives meanwhile is noted
        // afresh.
        if (std::exchange(movedAgain, false)) (this->*position)();
    });
}

bool MVVideoController::filmsSeeking() const {
    for (MVVideoFilmView* film : films()) {
        // Only each film's active file is checked; a hidden second player does not hold
        // positioning back.
        const MVVideoPlayer* player = film->player(film->activeFile());
        if (player && player->isSeeking()) return true;
    }
    return false;
}

// The playing driving film moves the cursor; this controller does not hear its own write, so
// the playing films are not re-seeked, while every other pane follows.
void MVVideoController::referenceTimeChanged(MVVideoFilmView* film, double seconds) {
    if (!film->drivesCursor()) return;
    const std::optional<double> index = writeCursor(*film, seconds);
    // On the time axis the other films are left to play at their own rate. On the position axis,
    // or when no index was written, this is where the rest of the work ends.
    if (!index || !MVOptionsAndSettings::sharedManager().is(MVXAxisMode::Position)) return;
    // The other films play their own laps at their own pace: each is kept at the time its lap
    // passed the cursor's place.
    for (MVVideoFilmView* other : films()) {
        if (other == film || !other->lap()) continue;
        other->keepUpWith(static_cast<float>(other->lap()->calculatePositionTimestamp(*index)));
    }
}

// Each write lifts the matching subscription, writes, and subscribes again. The manager's other
// observers still hear the change, but followCursor does not run for it.
std::optional<double> MVVideoController::writeCursor(const MVVideoFilmView& film, double seconds) {
    MVSynchronization& sync = MVSynchronization::sharedManager();
    if (MVOptionsAndSettings::sharedManager().is(MVXAxisMode::Position)) {
        if (!film.lap()) return std::nullopt;
        const std::int64_t index = film.lap()->calculatePositionIndex(seconds);
        if (index < 0) return std::nullopt;  // no positions to place the time on
        syncIndexToken_.reset();
        sync.setSyncIndexOfPosition(static_cast<double>(index));
        observeSyncIndexOfPosition();
        return static_cast<double>(index);
    }
    syncTimeToken_.reset();
    sync.setSyncTime(seconds);
    observeSyncTime();
    return seconds;
}
