// How the main window follows changes made elsewhere: options, the lap and channel selection, and
// the notifications of the panes and the session-file manager. Every reaction refuses clicks,
// shows overlays on the panes concerned, recomputes on the loading queue and rebuilds the panes
// on the main thread.
#include "app/MVLapsController.h"
#include "app/MVLapsView.h"
#include "app/MVZQViewControllerWorker.h"

#include "views/MVChartController.h"
#include "views/MVTrackController.h"
#include "views/MVVideoController.h"

#include "session/MVGlobalData.h"
#include "session/MVHelperKeys.h"
#include "session/MVLapMapData.h"
#include "session/MVNotifications.h"
#include "session/MVOptionsAndSettings.h"

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <any>

namespace {

using Worker = MVZQViewController::Worker;

MVOptionsAndSettings& options() {
    // Shorthand for the shared options manager used by the reactions below.
    return MVOptionsAndSettings::sharedManager();
}

// Runs `reaction` on the main thread with the view controller, if it still exists: at once when
// called there, else queued.
void onMain(const std::weak_ptr<Worker>& weak, std::function<void(MVZQViewController&)> reaction) {
    auto run = [weak, reaction = std::move(reaction)] {
        // The worker is locked when the task runs, not when it is queued, so a controller gone in
        // between is skipped.
        std::shared_ptr<Worker> w = weak.lock();
        if (w && w->owner) reaction(*w->owner);
    };
    // On the main thread the reaction runs before onMain returns; only calls from other threads
    // are queued.
    if (platform::mainQueue().isCurrent()) {
        run();
    } else {
        platform::mainQueue().async(std::move(run));
    }
}

template <typename T>
std::optional<T> userInfoValue(const platform::Notification& note, const std::string& key) {
    const auto found = note.userInfo.find(key);
    if (found == note.userInfo.end()) return std::nullopt;
    // Only an entry holding exactly T counts. A missing key or a value of another type gives
    // nullopt, because any_cast on a pointer yields null on a type mismatch.
    if (const T* value = std::any_cast<T>(&found->second)) return *value;
    return std::nullopt;
}

bool selectedKeysContain(const std::string& key) {
    // Copies the shared key list and searches it linearly.
    const std::vector<std::string> keys = MVGlobalData::sharedManager().selectedKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// Every registration's handle is kept in observers_. Each handler holds only the weak worker
// pointer and reaches the controller through onMain, so none runs after the controller is gone.
void MVZQViewController::observeChanges() {
    const std::weak_ptr<Worker> weak = worker_;
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();

    observers_.push_back(center.addObserver(
        MVNotificationGLDFileDidRemoved, nullptr, [this, weak](const platform::Notification&) {
            // Read on the posting thread, where the lists just changed.
            const bool sessionsLeft = !manager_.gldFileNames().empty();
            // Only the bool crosses to the main thread; the manager's lists are not read there.
            onMain(weak, [sessionsLeft](MVZQViewController& c) { c.fileDidRemove(sessionsLeft); });
        }));
    // One loop registers both notices. A track change reparses (reparse = true), an overlay change
    // only redraws (false), and both read a "track" entry, where a missing one becomes null.
    for (const bool reparse : {true, false}) {
        observers_.push_back(center.addObserver(
            reparse ? MVNotificationTrackChanged : MVNotificationOverlayChanged, nullptr,
            [weak, reparse](const platform::Notification& note) {
                const MVTrackInfoPtr track =
                    userInfoValue<MVTrackInfoPtr>(note, "track").value_or(nullptr);
                onMain(weak,
                       [track, reparse](MVZQViewController& c) { c.trackChanged(track, reparse); });
            }));
    }
    observers_.push_back(center.addObserver(MVNotificationSelectedLapsChangedFromWholeFileSession,
                                            nullptr, [weak](const platform::Notification&) {
                                                onMain(weak, [](MVZQViewController& c) {
                                                    c.selectedLapsChangedFromWholeFileSession();
                                                });
                                            }));
    observers_.push_back(center.addObserver(
        MVNotificationTrackMapFullScreen, nullptr, [weak](const platform::Notification&) {
            onMain(weak, [](MVZQViewController& c) { c.showFullTrackOrResetTrack(); });
        }));
    observers_.push_back(center.addObserver(
        MVNotificationRecentFileSelected, nullptr, [weak](const platform::Notification& note) {
            // The recent file is accepted as a filesystem path or as a std::string; anything else
            // leaves the notice unanswered.
            std::optional<std::filesystem::path> path =
                userInfoValue<std::filesystem::path>(note, "recent");
            if (!path) {
                if (auto text = userInfoValue<std::string>(note, "recent")) path = *text;
            }
            if (!path) return;
            onMain(weak, [path = *path](MVZQViewController& c) { c.loadGLDFile(path); });
        }));
    observers_.push_back(center.addObserver(
        MVNotificationVideoFullScreen, nullptr, [weak](const platform::Notification&) {
            onMain(weak, [](MVZQViewController& c) { c.showFullVideoOrResetVideo(); });
        }));

    MVOptionsAndSettings& opts = options();
    // Builds one callback per option that ignores the old and new values; optionChanged rereads
    // the option's current value itself.
    auto optionObserver = [weak](Option option) {
        return [weak, option](const std::int32_t&, const std::int32_t&) {
            onMain(weak, [option](MVZQViewController& c) { c.optionChanged(option); });
        };
    };
    observers_.push_back(opts.observeMode(optionObserver(Option::Mode)));
    observers_.push_back(opts.observeDisplayMode(optionObserver(Option::DisplayMode)));
    observers_.push_back(opts.observeLapOptionsMode(optionObserver(Option::LapOptionsMode)));
    observers_.push_back(opts.observeSpeedUnit(optionObserver(Option::SpeedUnit)));
    observers_.push_back(opts.observeDistanceUnit(optionObserver(Option::DistanceUnit)));
    observers_.push_back(opts.observeHeightUnit(optionObserver(Option::HeightUnit)));

    // The selection is followed from the first computation on; the main window's own writes
    // (made by its recomputations) are not reactions.
    auto selectionObserver = [weak](void (MVZQViewController::*reaction)()) {
        // The own-write flag is thread-local, so it must be checked here on the writing thread,
        // before the hop to the main thread. Writes before the first computation are also dropped,
        // because followsSelection is still false then.
        return [weak, reaction](const auto&, const auto&) {
            const std::shared_ptr<Worker> w = weak.lock();
            if (!w || !w->followsSelection || Worker::isOwnSelectionWrite()) return;
            onMain(weak, [reaction](MVZQViewController& c) { (c.*reaction)(); });
        };
    };
    MVGlobalData& global = MVGlobalData::sharedManager();
    observers_.push_back(
        global.observeSelectedLaps(selectionObserver(&MVZQViewController::selectedLapsChanged)));
    observers_.push_back(
        global.observeSelectedKeys(selectionObserver(&MVZQViewController::selectedKeysChanged)));
}

void MVZQViewController::selectedKeysChanged() {
    // Only the chart pane is covered. The worker rebuilds plot data for the current axis, then the
    // main thread redraws and resyncs.
    dispatchRecompute(
        Scope::SomePanes, {chartView_}, [](Worker& w) { w.updateChartViewBySelectedKeys(); },
        [this] {
            chartController_->updateSubviewsBySelectedKeys();
            syncTimeOrPosition();
        });
}

void MVZQViewController::selectedLapsChanged() {
    dispatchRecompute(
        Scope::SomePanes, {lapsView_},
        [](Worker& w) {
            // The sync point is reset only in whole-session display; with laps, the current sync
            // is kept across a new lap selection.
            if (options().is(MVDisplayMode::WholeSession)) w.resetSyncTimeOrPosition();
            w.initChartView();
            w.updateLapView();
            w.updateTrackViewBySelectedLaps();
            w.initVideoView();
        },
        [this] {
            chartController_->updateSubviewsBySelectedLaps();
            lapsController_->updateTableViewBySelectedLaps();
            trackController_->updateTrackViewBySelectedLaps();
            videoController_->initSubviews();
            syncTimeOrPosition();
            // Scaling comes last, after the sync position has been applied to the rebuilt plots.
            chartController_->scaleGraphToFitScreen();
        });
}

void MVZQViewController::optionChanged(Option option) {
    // An x-axis mode change rebuilds chart, track and video against the new axis, with a fresh
    // sync.
    if (option == Option::Mode) {
        dispatchRecompute(
            Scope::SomePanes, {chartView_, trackView_},
            [](Worker& w) {
                w.resetSyncTimeOrPosition();
                w.initChartView();
                w.initTrackView();
                w.initVideoView();
            },
            [this] {
                chartController_->initSubviews();
                trackController_->initSubviews();
                videoController_->initSubviews();
                syncTimeOrPosition();
                chartController_->scaleGraphToFitScreen();
            });
    } else if (option == Option::DisplayMode || option == Option::LapOptionsMode) {
        // The video pauses before the value is checked, so even an ignored value pauses it.
        videoController_->pause();
        const bool lapOptions = option == Option::LapOptionsMode;
        const std::int32_t value =
            lapOptions ? options().lapOptionsMode() : options().displayMode();
        // Both options know two values, 0 and 1: any other number changes nothing.
        if (value != 0 && value != 1) return;
        // A lap-options change always keeps the laps display; only a display-mode change can
        // switch to the whole session.
        const bool wholeSession =
            !lapOptions && MVDisplayMode{value} == MVDisplayMode::WholeSession;
        dispatchRecompute(
            Scope::EveryPane, {chartView_, lapsView_, trackView_},
            [lapOptions, wholeSession](Worker& w) {
                // Whole-session display reads against time, laps against the axis the user chose.
                options().safelyChangeMVModeWithoutKVO(wholeSession ? MVXAxisMode::Time
                                                                    : options().storedXAxisMode());
                if (wholeSession) {
                    w.calculateGlobalWholeFileData();
                } else {
                    w.calculateGlobalData();
                }
                w.resetSyncTimeOrPosition();
                w.initChartView();
                // The lap table is rebuilt only for a display-mode change, and the lap-option
                // lists only when laps are shown.
                if (!lapOptions) w.initLapView();
                if (!wholeSession) w.initLapOptionView();
                w.initTrackView();
                w.initVideoView();
            },
            [this, lapOptions] { rebuildAllPanes(!lapOptions); });
    } else {
        const bool speed = option == Option::SpeedUnit;
        // Example: DistanceUnit picks the distance key and covers only the chart; SpeedUnit also
        // covers and refreshes the lap table.
        const std::string& key = speed                            ? MVHelper::Key_Speed()
                                 : option == Option::DistanceUnit ? MVHelper::Key_Distance()
                                                                  : MVHelper::Key_Height();
        // A unit whose channel is not charted reaches the manager with the next chart step.
        if (!selectedKeysContain(key)) return;
        std::vector<QWidget*> huds{chartView_};
        if (speed) huds.push_back(lapsView_);
        dispatchRecompute(
            Scope::SomePanes, std::move(huds), [](Worker& w) { w.updateChartViewByChangeUnit(); },
            [this, speed] {
                chartController_->updateSubviewsByChangeUnit();
                if (speed) lapsController_->updateTableView();
                syncTimeOrPosition();
            });
    }
}

void MVZQViewController::fileDidRemove(bool sessionsLeft) {
    // With no sessions left, the shared data is cleared, every pane is emptied, the logo returns
    // and the lap table reports 0 rows.
    if (!sessionsLeft) {
        dispatchRecompute(
            Scope::EveryPane, {}, [](Worker&) { MVGlobalData::sharedManager().resetData(); },
            [this] {
                lapsController_->removeSubviews();
                trackController_->removeSubviews();
                videoController_->removeSubviews();
                setVideoShown(false);
                chartController_->removeSubviews();
                showLogo();
                emit lapTableFilled(0);
            });
        return;
    }
    // The logo goes before the recomputation, so the overlays fall on visible panes.
    removeLogo();
    dispatchRecompute(
        Scope::SomePanes, {lapsView_},
        [](Worker& w) {
            w.calculateGlobalData();
            w.initChartView();
            w.initLapView();
            w.initLapOptionView();
            w.updateTrackViewBySelectedLaps();
            w.initVideoView();
        },
        [this] {
            chartController_->initSubviews();
            lapsController_->initSubviews();
            trackController_->updateTrackViewBySelectedLaps();
            videoController_->initSubviews();
            syncTimeOrPosition();
            emitLapTableFilled();
        });
}

void MVZQViewController::trackChanged(const MVTrackInfoPtr& track, bool reparse) {
    // The border is computed where the manager's lists hold still, then drawn at once; a new
    // circuit then clears and re-loads every session behind it (the removal notice and the
    // loads' progress codes rebuild the window).
    std::weak_ptr<Worker> weak = worker_;
    // The worker is locked on the loading queue, so a controller gone by then computes nothing.
    MVGLDFileManager::loadingQueue().async([weak, track, reparse] {
        std::shared_ptr<Worker> w = weak.lock();
        if (!w) return;
        std::vector<MV2DSegmentPtr> border =
            MVLapMapData::mapDataCalculation(track.get(), w->manager.baseLocationOrOrigin());
        onMain(weak, [border = std::move(border), reparse](MVZQViewController& c) {
            c.trackController_->setTrackBorderArray(border);
            c.trackController_->updateTrackViewByTrackBoarderArray();
            // Only an overlay change resyncs here; a new circuit's reload brings its own resync.
            if (!reparse) c.syncTimeOrPosition();
        });
        // The drawing is queued before this call, so the border shows first. A null track draws
        // the border but reloads nothing.
        if (reparse && track) w->manager.setTrackInfo(track);
    });
}

void MVZQViewController::selectedLapsChangedFromWholeFileSession() {
    // Leaving the whole-file session returns to the laps. Every pane is recomputed and rebuilt,
    // with false passed to rebuildAllPanes.
    dispatchRecompute(
        Scope::EveryPane, {},
        [](Worker& w) {
            // Back to the laps, against the axis the user chose.
            options().safelyChangeMVModeWithoutKVO(options().storedXAxisMode());
            w.calculateGlobalData();
            w.resetSyncTimeOrPosition();
            w.initChartView();
            w.initLapView();
            w.initTrackView();
            w.initVideoView();
        },
        [this] { rebuildAllPanes(false); });
}
