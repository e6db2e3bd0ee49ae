/*
 * Builds and runs the program's main window. The constructor makes the window, the view controller
 * and the menus; applicationDidFinishLaunching later shows the window, installs the space-bar
 * filter and may start an update check. Files named at start wait in filesToOpen_ until the view
 * controller calls connectViewController, files opened later go through openFile, and every path
 * passes through filePath first. Menu actions forward to the view controller, a pane controller or
 * a sheet. Settings failures become window-modal alerts, and replies from worker threads come back
 * through the main queue and are dropped once the delegate is gone.
 */
#include "app/AppDelegate.h"

#include "app/MVLapsController.h"
#include "app/MVMenuController.h"
#include "app/MVOpenPanel.h"
#include "app/MVSheetStandIns.h"
#include "app/MVWindowPlacement.h"
#include "app/MVZQViewController.h"

#include "views/MVChartController.h"
#include "views/MVTrackController.h"
#include "views/MVVideoController.h"

#include "widgets/MVTableView.h"

#include "session/MVNotifications.h"
#include "session/ZORFileLog.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QUrl>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Set by the newest constructor and cleared only by the destructor of that same delegate, so
// destroying an older delegate leaves a newer one shared.
AppDelegate* gShared = nullptr;

// The automatic-update switch: 0 checks at launch, 1 does not; absent means 0.
const char* const kTurnOnOrOff = "turnONOROFF";

// The file a path from Qt names. Qt reads file names as UTF-8, so a name holding other bytes
// comes back with replacement characters and names no file; it is found again among the names
// in its folder.
std::filesystem::path filePath(const QString& path) {
    // Without a replacement character, or when the encoded bytes name an existing file, the
    // encoded path is returned unchanged. The error_code overloads keep a missing or unreadable
    // folder from throwing.
    std::filesystem::path encoded(QFile::encodeName(path).toStdString());
    std::error_code error;
    if (!path.contains(QChar::ReplacementCharacter) || std::filesystem::exists(encoded, error)) {
        return encoded;
    }
    // A name whose bytes are not UTF-8 decodes to the same replacement characters both here and
    // for its folder entry, so comparing decoded names finds it. If two entries decode alike, the
    // first one the iteration yields wins.
    const QString name = QFileInfo(path).fileName();
    for (auto it = std::filesystem::directory_iterator(encoded.parent_path(), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (QFile::decodeName(it->path().filename().c_str()) == name) return it->path();
    }
    // No match, or a folder that cannot be listed, gives back the encoded path, which names no
    // file, so the load reports the failure.
    return encoded;
}

}  // namespace

const char* const AppDelegate::kHelpURL = "https://gridlark.org/support/gridlark-desktop/";

AppDelegate::AppDelegate(std::unique_ptr<AppStartupServices> services, QObject* parent)
    : AppDelegate(std::move(services), QStringList(), parent) {}

AppDelegate::AppDelegate(std::unique_ptr<AppStartupServices> services,
                         const QStringList& filesToOpen, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      filesToOpen_(filesToOpen),
      wizard_(std::make_unique<MVFileTransferWizardStandIn>()),
      csvSheet_(std::make_unique<MVCSVFileStandIn>()),
      updateSheet_(std::make_unique<MVUpdateStandIn>()) {
    // Set first, so any call made during construction that goes through shared() reaches this
    // delegate.
    gShared = this;
    // Before the panes are made: the video pane reads its hooks when it builds its tool bar.
    installPaneHooks();
    window_ = new QMainWindow;
    // The window must outlive a user's close, because applicationWillTerminate reads it and the
    // destructor deletes it.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QStringLiteral("Gridlark"));
    // The view controller connects itself (connectViewController) before it sets up its panes.
    new MVZQViewController(MVGLDFileManager::sharedManager(), nullptr, this);
    // The files asked for before launch are loading (connectViewController): the rest of their
    // opening.
    if (!filesToOpen.isEmpty()) showViewControllerForFiles();
    // Must follow the view controller: buildMenus reads its video state and connects to its
    // signal.
    buildMenus();
    // Measured after the menus exist, so the window passed in already carries its menu bar.
    window_->setMinimumSize(MVWindowPlacement::minimumSize(*window_));
    window_->resize(MVWindowPlacement::kPreferredSize);
    // The window's place is kept for the next start however the program quits.
    if (qApp) {
        connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    }
    // The settings store writes on a worker: its failure comes to the main thread to be told.
    settingsFailure_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::UserDefaults::kWriteFailedNotification, &platform::UserDefaults::standard(),
        [this, alive = std::weak_ptr<bool>(alive_)](const platform::Notification& n) {
            // Either key may be absent; the values are copied below because the notification need
            // not outlive this call. A missing key becomes an empty path or string.
            const auto* file = n.value<std::filesystem::path>("file");
            const auto* error = n.value<std::string>("error");
            platform::mainQueue().async([this, alive, file = file ? *file : std::filesystem::path(),
                                         error = error ? *error : std::string()] {
                // alive_ dies with the delegate, so a failure queued after destruction finds an
                // expired pointer and shows nothing.
                if (alive.lock()) settingsCouldNotBeWritten(file, error);
            });
        });
}

void AppDelegate::settingsCouldNotBeWritten(const std::filesystem::path& file,
                                            const std::string& reason) {
    // std::exchange returns the old flag, so only the first failure shows an alert. The flag is
    // shared with settingsCouldNotBeRead, so a read failure reported at launch also silences later
    // write failures.
    if (std::exchange(settingsFailureShown_, true)) return;
    showSettingsAlert(
        QStringLiteral("Settings could not be saved."),
        QStringLiteral("Gridlark cannot write its settings file \u201C%1\u201D (%2). The settings "
                       "changed in this run (recent folders, the window's place, your choices) "
                       "will be lost when Gridlark quits. Make room on the disk or make the "
                       "folder writable.")
            .arg(QString::fromStdString(file.string()), QString::fromStdString(reason)));
}

void AppDelegate::settingsCouldNotBeRead(const platform::UserDefaults::LoadProblem& problem) {
    using Kind = platform::UserDefaults::LoadProblem::Kind;
    const QString file = QString::fromStdString(problem.file.string());
    const QString reason = QString::fromStdString(problem.reason);
    // A file moved aside is always reported and does not set the once-a-run flag, since settings
    // are still saved in this run.
    if (problem.kind == Kind::MovedAside) {
        showSettingsAlert(
            QStringLiteral("Settings could not be read."),
            QStringLiteral("The settings file \u201C%1\u201D could not be read (%2). It was moved "
                           "to \u201C%3\u201D and Gridlark starts with its default settings.")
                .arg(file, reason, QString::fromStdString(problem.aside.string())));
        return;
    }
    // Every other kind means no settings are saved this run, so later write failures would only
    // repeat this message.
    if (std::exchange(settingsFailureShown_, true)) return;
    const QString what = problem.kind == Kind::NotPrivate
                             ? QStringLiteral(
                                   "Gridlark does not keep its settings in \u201C%1\u201D: "
                                   "%2. ")
                                   .arg(file, reason)
                             : QStringLiteral(
                                   "Gridlark cannot read its settings file \u201C%1\u201D "
                                   "(%2). It is left as it is. ")
                                   .arg(file, reason);
    showSettingsAlert(QStringLiteral("Settings could not be read."),
                      what + QStringLiteral("Gridlark runs with its default settings and saves no "
                                            "settings in this run (recent files, the window's "
                                            "place, your choices). Make the file readable by you, "
                                            "or move it away, and start Gridlark again."));
}

void AppDelegate::showSettingsAlert(const QString& title, const QString& text) {
    auto* alert = new QMessageBox(window_);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(title);
    alert->setText(title);
    alert->setInformativeText(text);
    alert->addButton(QMessageBox::Ok);
    // Window-modal with open() does not block the caller. WA_DeleteOnClose frees the box when it
    // is dismissed, and then the QPointer settingsAlert_ reads null.
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    settingsAlert_ = alert;
    alert->open();
}

AppDelegate::~AppDelegate() {
    if (monitorInstalled_ && qApp) qApp->removeEventFilter(this);
    // The view controller goes with the window once it is the window's content view.
    if (viewController_->parent() == nullptr) delete viewController_;
    delete window_;
    if (gShared == this) {
        gShared = nullptr;
        // Only the delegate that is still shared puts back the hooks it replaced.
        MVVideoShellHooks::shared() = previousVideoHooks_;
    }
}

AppDelegate* AppDelegate::shared() {
    return gShared;
}

void AppDelegate::connectViewController(MVZQViewController* viewController) {
    viewController_ = viewController;
    // Before the controller builds its panes: the loads run meanwhile.
    for (const QString& path : std::exchange(filesToOpen_, {})) {
        viewController_->loadGLDFile(filePath(path));
    }
}

void AppDelegate::setFileTransferWizard(std::unique_ptr<MVFileTransferWizardSheet> sheet) {
    if (sheet) wizard_ = std::move(sheet);
}
void AppDelegate::setCSVFileSheet(std::unique_ptr<MVCSVFileSheet> sheet) {
    if (sheet) csvSheet_ = std::move(sheet);
}
void AppDelegate::setUpdateSheet(std::unique_ptr<MVUpdateSheet> sheet) {
    if (sheet) updateSheet_ = std::move(sheet);
}

// ---- Launch ------------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    services_->startTelemetry();
    // When a file is already opening, showViewControllerForFiles has made the view the content.
    if (!isOpenFromAssociatedFile_) window_->setCentralWidget(viewController_);
    logMenuItem_->setChecked(ZORFileLog::isTurnOnLog());
    services_->sendUsageAtStartup();
    // A missing key reads as 0, so the automatic check is on until the user turns it off.
    const bool autoCheck = platform::UserDefaults::standard().integerForKey(kTurnOnOrOff) == 0;
    autoUpdatesMenuItem_->setChecked(autoCheck);
    if (autoCheck) checkForUpdatesInBackground();
    // The space-bar monitor: never removed while the delegate lives.
    if (!monitorInstalled_ && qApp) {
        qApp->installEventFilter(this);
        monitorInstalled_ = true;
    }
    // restore returns true when the last run ended maximised.
    if (MVWindowPlacement::restore(*window_, platform::UserDefaults::standard())) {
        window_->showMaximized();
    } else {
        window_->show();
    }
    // Checked after the window is shown, so the window-modal alert has a visible window to sit on.
    if (const auto problem = platform::UserDefaults::standard().loadProblem()) {
        settingsCouldNotBeRead(*problem);
    }
}

void AppDelegate::applicationWillTerminate() {
    MVWindowPlacement::save(*window_, platform::UserDefaults::standard());
}

void AppDelegate::checkForUpdatesInBackground() {
    // The window never waits for the update server: the check runs on a worker thread and an
    // answer later than the time-out is dropped.
    const platform::TimePoint started = platform::Clock::steadyNow();
    QPointer<AppDelegate> self(this);
    // services_ is copied into the worker, so the services stay alive even if the delegate is
    // destroyed before the answer.
    platform::globalQueue().async([services = services_, self, started] {
        const bool available = services->isUpdateAvailable();
        platform::mainQueue().async([self, started, available] {
            // The QPointer goes null when the delegate has been destroyed; only the main thread
            // reads it.
            if (!self) return;
            // The time is measured from the start of the check. Were the time-out 5 s, an answer
            // arriving 6 s after started would be logged and dropped, even if an update exists.
            const bool late =
                platform::Clock::steadyNow() - started > AppStartupServices::kUpdateCheckTimeout;
            if (late) {
                ZORFileLog::writeToTextFile("update check answered after its time-out");
                return;
            }
            if (available) self->updateSheet_->presentAsSheet(self->window_);
        });
    });
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) return false;
    // One key press reaches several receivers (its window, the focused widget, its parents):
    // it counts once, at the focused widget, or at a window when nothing has the focus.
    if (!watched->isWidgetType()) return false;
    QWidget* focus = QApplication::focusWidget();
    // With focus in a button, the filter sees the press at the button and again at each parent it
    // bubbles to; only watched == focus counts. With no focus, only a window counts.
    const bool receiver = focus ? watched == focus : static_cast<QWidget*>(watched)->isWindow();
    // In a lap table Space ticks the current lap, as in any list of check boxes.
    const bool inTable = qobject_cast<MVTableView*>(focus) != nullptr;
    // Space does not drive the video while the card-import wizard is up.
    if (receiver && !inTable && !wizard_->isPresented()) {
        viewController_->videoController().playOrPause();
    }
    // The key still reaches the focused control.
    return false;
}

bool AppDelegate::openFile(const QString& path) {
    // The view is made the content first, so the load shows in it.
    showViewControllerForFiles();
    viewController_->loadGLDFile(filePath(path));
    return true;
}

void AppDelegate::showViewControllerForFiles() {
    isOpenFromAssociatedFile_ = true;
    // setCentralWidget takes ownership of the widget and deletes the one it replaces. The check
    // leaves the view alone when it is already the content.
    if (window_->centralWidget() != viewController_) window_->setCentralWidget(viewController_);
}

// ---- Actions -----------------------------------------------------------------------------------

void AppDelegate::openFileTransferWizardWithSender(QObject*) {
    wizard_->showSheet(window_);
}
void AppDelegate::csvFileExportWithSender(QObject*) {
    csvSheet_->showSheet(window_);
}
void AppDelegate::closeCurrentFileWithSender(QObject*) {
    viewController_->lapsController().closeCurrentSession();
}
void AppDelegate::closeAllFilesWithSender(QObject*) {
    viewController_->menuController().closeAllSessions();
}
void AppDelegate::moveLeftWithSender(QObject*) {
    viewController_->chartController().moveLeft();
}
void AppDelegate::moveLeftSlightlyWithSender(QObject*) {
    viewController_->chartController().moveLeftSlightly();
}
void AppDelegate::moveRightWithSender(QObject*) {
    viewController_->chartController().moveRight();
}
void AppDelegate::moveRightSlightlyWithSender(QObject*) {
    viewController_->chartController().moveRightSlightly();
}
void AppDelegate::moveUpWithSender(QObject*) {
    viewController_->chartController().moveUp();
}
void AppDelegate::moveDownWithSender(QObject*) {
    viewController_->chartController().moveDown();
}
void AppDelegate::playOrPauseWithSender(QObject*) {
    viewController_->videoController().playOrPause();
}
void AppDelegate::playFasterWithSender(QObject*) {
    viewController_->videoController().playFaster();
}
void AppDelegate::playSlowerWithSender(QObject*) {
    viewController_->videoController().playSlower();
}
void AppDelegate::showOrHideTrackWithSender(QObject*) {
    viewController_->showOrHideTrack();
}
void AppDelegate::lockOrUnlockMapWithSender(QObject*) {
    viewController_->trackController().lockOrUnlockMapFromButtonClick(false);
}
void AppDelegate::showOrHideThumbnailWithSender(QObject*) {
    viewController_->chartController().showOrHideThumbnailFromButtonClick(false);
}
void AppDelegate::resetLayoutWithSender(QObject*) {
    // The layout is reset first, then the track map inside it.
    viewController_->resetLayout();
    viewController_->trackController().resetTrackMap();
}
void AppDelegate::viewMoveLeftWithSender(QObject*) {
    viewController_->viewMoveLeft();
}
void AppDelegate::viewMoveRightWithSender(QObject*) {
    viewController_->viewMoveRight();
}
void AppDelegate::viewMoveUpWithSender(QObject*) {
    viewController_->viewMoveUp();
}
void AppDelegate::viewMoveDownWithSender(QObject*) {
    viewController_->viewMoveDown();
}

void AppDelegate::helpWithSender(QObject*) {
    // StrictMode rejects a malformed address, and an invalid one opens nothing.
    const QUrl url(QString::fromLatin1(kHelpURL), QUrl::StrictMode);
    if (!url.isValid()) return;
    if (urlOpener_) {
        // A replacement opener, such as one a test installs, receives the address instead of the
        // desktop; its result is ignored.
        urlOpener_(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void AppDelegate::enableLogWithSender(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    // Only a QAction carries a check state; any other sender does nothing.
    if (!item) return;
    // A checkable item has already flipped itself when it was triggered: its state before the
    // click is the opposite of its state now.
    const bool wasOn = !item->isChecked();
    // For example, a ticked item that is clicked becomes unticked, so isChecked is false, wasOn is
    // true, and the log is turned off.
    if (wasOn) {
        ZORFileLog::turnOffLog();
    } else {
        ZORFileLog::turnOnLog();
    }
}

void AppDelegate::autoCheckUpdatesWithSender(QObject* sender) {
    // A sender that is not a QAction leaves the stored choice as it is.
    QPointer<QAction> item = qobject_cast<QAction*>(sender);
    if (!item) return;
    // The state after the click: on checks at the next launch (0), off does not (1).
    const bool on = item->isChecked();
    // Only the stored value changes, and only the next launch reads it. Unticking stores 1, so at
    // the next launch integerForKey reads 1 and no check runs.
    platform::mainQueue().async(
        [on] { platform::UserDefaults::standard().setInteger(kTurnOnOrOff, on ? 0 : 1); });
}

void AppDelegate::showVersionUpdaterWithSender(QObject*) {
    QPointer<AppDelegate> self(this);
    platform::mainQueue().async([self] {
        // The sheet shows on a later turn of the main queue, and only if the delegate still
        // exists.
        if (self) self->updateSheet_->presentAsSheet(self->window_);
    });
}

// ---- Open panel --------------------------------------------------------------------------------

void AppDelegate::panelSelectionDidChange(const QString& path) {
    // Panels can report the same selection repeatedly; an empty path or the path last announced
    // posts nothing.
    if (path.isEmpty() || path == oldURL_) return;
    oldURL_ = path;
    ZORFileLog::writeToTextFile("panelSelectionDidChange url: " + path.toStdString());
    // The path is first resolved by filePath, so names that are not UTF-8 reach listeners as real
    // files.
    platform::NotificationCenter::defaultCenter().post(MVFileSelected, nullptr,
                                                       {{"url", filePath(path)}});
}

void AppDelegate::openNewFilePanelWithSender(QObject*) {
    // The window is dimmed while the panel is up; the finished handler restores full opacity.
    window_->setWindowOpacity(0.8);
    QFileDialog* panel = MVOpenPanel::create(window_, accessoryFactory_);
    // May be null when there is no accessory; the QPointer below tolerates that and a widget
    // deleted meanwhile.
    auto* accessory = panel->findChild<QWidget*>(QStringLiteral("openPanelAccessory"));

    MVOpenPanel::followSelection(*panel,
                                 [this](const QString& path) { panelSelectionDidChange(path); });
    QPointer<QWidget> area(accessory);
    connect(panel, &QFileDialog::finished, this, [this, panel, area](int result) {
        if (result == QDialog::Accepted && !panel->selectedFiles().isEmpty()) {
            // Only the first selected file is loaded.
            viewController_->loadGLDFile(filePath(panel->selectedFiles().first()));
        }
        delete area.data();
        // The first selection in the next panel is announced again.
        oldURL_.clear();
        window_->setWindowOpacity(1.0);
    });
    // open() shows the panel window-modal and returns at once; all follow-up happens in the
    // finished handler.
    panel->open();
}
