// The application delegate: the open panel's selection announcements, every menu action reaching
// its target, the two switches of the menu bar, the space-bar monitor and the launch update check.
#include "tests/app/ShellFixture.h"
#include "tests/support/TempDir.h"

#include "app/MVLapTableModel.h"
#include "app/MVLapsController.h"
#include "app/MVLapsTableView.h"
#include "app/MVMenuController.h"
#include "app/MVSheetStandIns.h"
#include "app/MVSplitView.h"
#include "app/MVStatusView.h"

#include "transfer/MVExportVideoWindowController.h"

#include "views/MVChartController.h"
#include "views/MVChartPlotView.h"
#include "views/MVChartView.h"
#include "views/MVTrackController.h"
#include "views/MVTrackMapView.h"
#include "views/MVVideoController.h"
#include "views/MVVideoShellHooks.h"
#include "views/MVVideoToolBarView.h"

#include "widgets/MVButton.h"

#include "session/MVNotifications.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSplitter>
#include <QStringList>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <any>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using testing_support::MainQueuePump;

// Five selection changes go in: a, b, b, an empty name, a. Three come out, a, b, a: a repeat of
// the path just announced is dropped and the empty name is dropped. The empty name does not clear
// the last path, so the final a is announced only because it differs from b.
TEST(OpenPanel, SelectionChangesAreAnnouncedOnce) {
    AppDelegate delegate;
    std::vector<std::filesystem::path> announced;
    // Each MVFileSelected notification must carry its path under "url" as a std::filesystem::path,
    // or std::any_cast throws std::bad_any_cast. The token is kept for the whole test alongside
    // the observer.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        MVFileSelected, nullptr, [&](const platform::Notification& note) {
            announced.push_back(std::any_cast<std::filesystem::path>(note.userInfo.at("url")));
        });

    // Plain C strings go through QString::fromUtf8, so the empty entry reaches the delegate as an
    // empty QString, not a null one.
    for (const char* path : {"/cards/a.gld", "/cards/b.gld", "/cards/b.gld", "", "/cards/a.gld"}) {
        delegate.panelSelectionDidChange(QString::fromUtf8(path));
    }
    EXPECT_EQ(announced,
              (std::vector<std::filesystem::path>{"/cards/a.gld", "/cards/b.gld", "/cards/a.gld"}));
}

// Opening the panel dims the delegate's window to 0.8 opacity, and rejecting the panel brings it
// back to 1.0. The accessory factory receives its parent from the delegate and records the widget
// it built in preview.
TEST(OpenPanel, HasItsTitleFilterAndAccessoryArea) {
    AppDelegate delegate;
    QWidget* preview = nullptr;
    delegate.setOpenPanelAccessory([&](QWidget* parent) { return preview = new QWidget(parent); });
    delegate.openNewFilePanelWithSender();
    // The panel is looked up as a child of the delegate's window, so it must be parented there,
    // not shown as a free-standing dialog.
    auto* panel = delegate.window()->findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle().toStdString(), "Choose a gld file");
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    EXPECT_DOUBLE_EQ(delegate.window()->windowOpacity(), 0.8);
    auto* accessory = panel->findChild<QWidget*>(QStringLiteral("openPanelAccessory"));
    ASSERT_NE(accessory, nullptr);
    // Beside the file list, in the panel's splitter.
    EXPECT_NE(qobject_cast<QSplitter*>(accessory->parentWidget()), nullptr);
    // The delegate wraps the factory's widget in its own container named openPanelAccessory,
    // instead of inserting the widget itself.
    EXPECT_EQ(preview->parentWidget(), accessory);
    panel->reject();
    EXPECT_DOUBLE_EQ(delegate.window()->windowOpacity(), 1.0);
}

// The preview follows the panel's selection however a file is chosen: with the arrow keys in
// the list, by letting the name completer pick it, or after a folder typed into the name field.
TEST(OpenPanel, EveryWayOfChoosingAFileShowsItsPreview) {
    // Two names share the prefix "Lark", so typing it gives the completer more than one offer,
    // while "Oak" gives exactly one. Only paths are checked, so the file contents do not matter
    // here.
    testing_support::TempDir dir;
    for (const char* name : {"Larkfield morning.gld", "Larkfield noon.gld", "Oakley.gld"}) {
        dir.write(name, "x");
    }
    const QString folder = QString::fromStdString(dir.path().string());
    enum class Way { ArrowKeys, TypedName, TypedFolderThenName };
    // Each way gets a fresh delegate, observer and panel, so announcements from one way cannot
    // satisfy another.
    for (const Way way : {Way::ArrowKeys, Way::TypedName, Way::TypedFolderThenName}) {
        AppDelegate delegate;
        std::vector<std::filesystem::path> announced;
        const auto token = platform::NotificationCenter::defaultCenter().addObserver(
            MVFileSelected, nullptr, [&](const platform::Notification& note) {
                announced.push_back(std::any_cast<std::filesystem::path>(note.userInfo.at("url")));
            });
        delegate.window()->show();
        delegate.openNewFilePanelWithSender();
        auto* panel = delegate.window()->findChild<QFileDialog*>();
        ASSERT_NE(panel, nullptr);
        // These object names belong to Qt's widget-based file dialog; a native dialog has no such
        // children, and the asserts stop the case.
        auto* list = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(name, nullptr);
        // For the third way the panel stays on its starting folder, so the folder reaches it only
        // through the name field.
        if (way != Way::TypedFolderThenName) panel->setDirectory(folder);
        // The list's model fills in rows asynchronously, so each way waits until the folder's
        // three files are listed before acting on them.
        const auto listed = [&] { return list->model()->rowCount(list->rootIndex()) == 3; };
        switch (way) {
            case Way::ArrowKeys:
                ASSERT_TRUE(QTest::qWaitFor(listed, 20000));
                list->setFocus();
                // Which file ends up selected after two Down presses is not pinned down; the
                // checks below accept any .gld file in the folder, as long as it is the panel's
                // own current selection.
                QTest::keyClick(list, Qt::Key_Down);
                QTest::keyClick(list, Qt::Key_Down);
                break;
            case Way::TypedName:
                ASSERT_TRUE(QTest::qWaitFor(listed, 20000));
                name->setFocus();
                QTest::keyClicks(name, QStringLiteral("Oak"));
                ASSERT_NE(name->completer(), nullptr);
                ASSERT_TRUE(QTest::qWaitFor([&] { return name->completer()->popup()->isVisible(); },
                                            20000));
                // The completion the popup highlights is written into the name field.
                QTest::keyClick(name->completer()->popup(), Qt::Key_Down);
                break;
            case Way::TypedFolderThenName:
                name->setFocus();
                // In a file dialog, Return on a folder path moves the panel into that folder
                // instead of accepting a file.
                name->setText(folder);
                QTest::keyClick(name, Qt::Key_Return);
                ASSERT_TRUE(QTest::qWaitFor(listed, 20000));
                // The first letters of a name there, then Down to the completer's first offer.
                QTest::keyClicks(name, QStringLiteral("Lark"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return name->completer()->popup()->isVisible(); },
                                            20000));
                QTest::keyClick(name->completer()->popup(), Qt::Key_Down);
                break;
        }
        // Delivers the selection changes still pending before the announcements are read.
        QCoreApplication::processEvents();
        // The failure is recorded, but the panel is still rejected and the loop goes on, so the
        // remaining ways are still exercised.
        if (announced.empty()) {
            ADD_FAILURE() << "no preview for way " << static_cast<int>(way);
            panel->reject();
            continue;
        }
        const std::filesystem::path last = announced.back();
        EXPECT_EQ(last.parent_path(), dir.path()) << static_cast<int>(way);
        EXPECT_EQ(last.extension(), ".gld") << static_cast<int>(way);
        const QStringList chosen = panel->selectedFiles();
        ASSERT_FALSE(chosen.isEmpty());
        // The last announcement must be the exact path the panel reports as selected, compared as
        // strings.
        EXPECT_EQ(QString::fromStdString(last.string()), chosen.first()) << static_cast<int>(way);
        panel->reject();
    }
}

class AppDelegateTest : public testing_support::ShellFixture {};

// Every menu item of the delegate's actions reaches its target: what the panes show changes.
// The settings file cannot be written (a folder took its place): the user is told once a run,
// however often the store tries again.
TEST_F(AppDelegateTest, SettingsThatCannotBeWrittenAreToldOnce) {
    namespace fs = std::filesystem;
    // The real settings file is moved aside and replaced by a folder. The folder holds a
    // subfolder, so it is not empty and cannot simply be replaced by a file either.
    platform::UserDefaults& settings = platform::UserDefaults::standard();
    const fs::path file = settings.file();
    const fs::path kept = file.string() + ".kept";
    std::error_code ec;
    fs::rename(file, kept, ec);
    fs::create_directories(file / "in the way", ec);
    // The destructor puts the original file back even when an ASSERT ends the test early. Every
    // filesystem call uses the error_code overloads, so a missing original file makes both renames
    // quietly do nothing instead of throwing.
    struct Restore {
        fs::path file, kept;
        ~Restore() {
            std::error_code ec;
            fs::remove_all(file, ec);
            fs::rename(kept, file, ec);
        }
    } restore{file, kept};
    // Three failed writes in a row; the checks below require that exactly one alert results, not
    // three.
    for (int i = 0; i < 3; ++i) {
        settings.setInteger("settings failure test", i);
        EXPECT_FALSE(settings.synchronize());
    }
    // The alert is raised through the main queue, so it only exists after the drain.
    MainQueuePump::drain();
    QMessageBox* alert = delegate->settingsNotSavedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Settings could not be saved.");
    EXPECT_NE(alert->informativeText().indexOf(QString::fromStdString(file.string())), -1);
    // The informative text must carry both the path and the system's error text for writing to a
    // folder.
    EXPECT_NE(alert->informativeText().indexOf("Is a directory"), -1);
    // Counts every message box under the window with the alert's text, so a second alert would
    // make this 2.
    int shown = 0;
    for (QMessageBox* box : delegate->window()->findChildren<QMessageBox*>()) {
        shown += box->text() == "Settings could not be saved." ? 1 : 0;
    }
    EXPECT_EQ(shown, 1);
    alert->close();
    settings.removeObjectForKey("settings failure test");
}

// Each menu item is fired in table order, and its check runs right after it. Several checks depend
// on that order: playFaster must come before playSlower, and the close actions come last.
TEST_F(AppDelegateTest, EveryMenuActionReachesItsTarget) {
    openVideoSessionInShell("one.gld");
    MVChartController& chart = vc().chartController();
    MVTrackController& track = vc().trackController();
    auto& wizard = static_cast<const MVFileTransferWizardStandIn&>(
        delegate->fileTransferWizardWindowController());
    auto& csv = static_cast<const MVCSVFileStandIn&>(delegate->csvFileWindowController());
    auto& update = static_cast<const MVUpdateStandIn&>(delegate->versionVC());
    auto splitAt = [&] { return vc().splitViewForVerticalDivider()->positionOfDividerAtIndex(0); };
    const int startSplit = splitAt();
    const QList<MVChartPlotView*> plots = chart.chartView()->findChildren<MVChartPlotView*>();
    ASSERT_FALSE(plots.isEmpty());
    // Each probe answers whether its value changed since it (or a copy) was last asked.
    auto changed = [](std::function<double()> value) {
        // The last value lives behind a shared_ptr, so every std::function copy in the table
        // shares it. For example, if cursorX starts at 10 and moveRight takes it to 12, the probe
        // returns true and stores 12. moveRightSlightly is then compared against 12, not 10. The
        // first value is taken when the probe is made, before the window is shown.
        return [value, last = std::make_shared<double>(value())] {
            const double now = value();
            const bool moved = now != *last;
            *last = now;
            return moved;
        };
    };
    auto cursorMoved = changed([&] { return plots.front()->cursorX(); });
    auto zoomed = changed([&] { return plots.front()->xRange().length; });
    auto thumbnailToggled =
        changed([] { return MVOptionsAndSettings::sharedManager().isThumbnailClosed() ? 1 : 0; });
    auto lockToggled = changed([&] { return track.trackMapView()->locked() ? 1 : 0; });
    // The play probe watches the play-or-pause count; it answers true only if that count changed.
    auto played = changed([&] { return playOrPauseCount(); });
    // playFaster must leave the speed popup on "2X", and the following playSlower must return it
    // to "1X".
    auto speed = [&] { return vc().videoController().toolBarView()->popUpButton()->currentText(); };
    // A zoomed map (laid out on screen), for the reset to return to the whole circuit.
    vc().resize(1280, 800);
    // The map needs an on-screen layout before zoomIn has any effect; the assert below proves the
    // zoom took, so the reset check is meaningful.
    vc().show();
    MainQueuePump::drain();
    MVTrackMapView* map = track.trackMapView();
    ASSERT_NE(map, nullptr);
    map->zoomIn();
    ASSERT_NE(map->viewport().scale(), map->viewport().defaultScale());
    // closeAllFiles is only checked for raising its alert. After the alert is dismissed, the file
    // is still open, and closeCurrentFile must then leave no file names.
    const struct {
        const char* action;
        std::function<bool()> reached;
    } cases[] = {
        {"openNewFilePanelWithSender",
         [&] { return delegate->window()->findChild<QFileDialog*>() != nullptr; }},
        {"openFileTransferWizardWithSender", [&] { return wizard.notice().requests() == 1; }},
        {"csvFileExportWithSender", [&] { return csv.notice().requests() == 1; }},
        {"moveRightWithSender", cursorMoved},
        {"moveRightSlightlyWithSender", cursorMoved},
        {"moveLeftSlightlyWithSender", cursorMoved},
        {"moveLeftWithSender", cursorMoved},
        {"moveDownWithSender", zoomed},
        {"moveUpWithSender", zoomed},
        {"playOrPauseWithSender", played},
        {"playFasterWithSender", [&] { return speed() == QStringLiteral("2X"); }},
        {"playSlowerWithSender", [&] { return speed() == QStringLiteral("1X"); }},
        {"lockOrUnlockMapWithSender", lockToggled},
        {"showOrHideThumbnailWithSender", thumbnailToggled},
        {"resetLayoutWithSender",
         [&] { return map->viewport().scale() == map->viewport().defaultScale(); }},
        {"showOrHideTrackWithSender",
         [&] { return vc().trackView()->parentWidget() != vc().splitViewForLeftPanel(); }},
        {"viewMoveLeftWithSender", [&] { return splitAt() != startSplit; }},
        {"showVersionUpdaterWithSender",
         [&] {
             // The update request is delivered through the main queue, so the count is read only
             // after a drain.
             MainQueuePump::drain();
             return update.notice().requests() == 1;
         }},
        {"closeAllFilesWithSender",
         [&] { return vc().menuController().closeAllAlert() != nullptr; }},
        {"closeCurrentFileWithSender",
         [&] {
             // Removing a file from the shared manager happens on the loading queue, so that queue
             // is drained before the list of names is read.
             MVGLDFileManager::loadingQueue().drainFor(std::chrono::seconds(20));
             return vc().fileController().gldFileNames().empty();
         }},
    };
    for (const auto& c : cases) {
        QAction* item = delegate->menuItem(QString::fromLatin1(c.action));
        // menuItem returns null for a name with no menu item; the assert then stops the test with
        // that action's name.
        ASSERT_NE(item, nullptr) << c.action;
        item->trigger();
        EXPECT_TRUE(c.reached()) << c.action;
        // Any dialog left visible, such as the file panel from the first case, is rejected so it
        // cannot affect the next action.
        for (QDialog* dialog : delegate->window()->findChildren<QDialog*>()) {
            if (dialog->isVisible()) dialog->reject();
        }
    }
    // The divider steps and help are bound too (their effect is checked elsewhere).
    for (const char* action :
         {"viewMoveRightWithSender", "viewMoveUpWithSender", "viewMoveDownWithSender",
          "helpWithSender", "enableLogWithSender", "autoCheckUpdatesWithSender"}) {
        // These items only have to exist; their effects are tested elsewhere.
        EXPECT_NE(delegate->menuItem(QString::fromLatin1(action)), nullptr) << action;
    }
}

// Notes, on the loading queue, which files were loaded when the main view controller began to
// build its panes (the first child it is given): a task queued at that moment runs after every
// load queued before it.
class PaneBuildProbe : public QObject {
  public:
    // ran is written on the loading queue's thread and read on the main thread, hence the atomic.
    std::atomic<bool> ran{false};
    std::vector<std::filesystem::path> loadedBefore;

  protected:
    // The filter is installed on the whole application, so it sees ChildAdded for every object. It
    // reacts only to the first one on the object named MVZQViewController, and queued_ limits it
    // to a single task. It returns false, so every event still reaches its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded && !queued_ &&
            watched->objectName() == QLatin1String("MVZQViewController")) {
            queued_ = true;
            MVGLDFileManager::loadingQueue().async([this] {
                loadedBefore = MVGLDFileManager::sharedManager().arrayOfGLDURLs();
                ran = true;
            });
        }
        return false;
    }

  private:
    bool queued_ = false;
};

// A file the program is started with begins loading before the main window's panes are built,
// so the load runs while they are; the panes still show it once it has loaded.
TEST_F(AppDelegateTest, AFileOpenedAtLaunchLoadsWhileThePanesAreBuilt) {
    // The session is written before the fixture's delegate is destroyed. Only the delegate built
    // below, with the file as its launch argument, is constructed while the filter is installed.
    const std::filesystem::path path = writeThreeLapSession("launch.gld");
    delegate.reset();
    PaneBuildProbe probe;
    qApp->installEventFilter(&probe);
    delegate = std::make_unique<AppDelegate>(std::make_unique<NoStartupServices>(),
                                             QStringList{QString::fromStdString(path.string())});
    // The filter is removed right after construction, so only panes built during the constructor
    // can trigger the probe.
    qApp->removeEventFilter(&probe);

    EXPECT_EQ(delegate->window()->centralWidget(), &vc());
    ASSERT_TRUE(MainQueuePump::until([&] { return vc().finishedLoads() > 0; }));
    MainQueuePump::drain();
    ASSERT_TRUE(MVGLDFileManager::loadingQueue().drainFor(std::chrono::seconds(20)));
    ASSERT_TRUE(probe.ran);
    // The probe's task was queued when pane building began, and it saw exactly the launch file
    // loaded. So that file's load was already queued at that point, before the panes were built.
    EXPECT_EQ(probe.loadedBefore, std::vector<std::filesystem::path>{path});
    ASSERT_EQ(vc().lapTables().size(), 1u);
    // The three-lap session lists three rows in its single lap table. The logo and status message
    // are cleared once the load has ended.
    EXPECT_EQ(vc().lapTables().front()->model()->rowCount(), 3);
    EXPECT_FALSE(vc().isLogoOn());
    EXPECT_TRUE(vc().statusView()->message().isEmpty());
}

// Qt reads file names as UTF-8: a name holding other bytes reaches the delegate with replacement
// characters. The file is still the one announced to the preview and the one opened.
TEST_F(AppDelegateTest, AFileWhoseNameIsNotUtf8IsAnnouncedAndOpened) {
    // The lone byte is not valid UTF-8, so the name cannot be read back unchanged as UTF-8 text.
    const std::filesystem::path raw = dir / std::string("caf\xE9.gld");  // a Latin-1 name
    testing_support::SessionOptions options;
    options.laps = 2;
    ASSERT_TRUE(
        testing_support::writeSessionFile(raw, testing_support::generateSession(options).text));
    const QString shown = QFile::decodeName(raw.c_str());
    // Guards the test's premise: if the environment decoded the name without loss, the rest would
    // prove nothing.
    ASSERT_TRUE(shown.contains(QChar::ReplacementCharacter));

    std::vector<std::filesystem::path> announced;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        MVFileSelected, nullptr, [&](const platform::Notification& note) {
            announced.push_back(std::any_cast<std::filesystem::path>(note.userInfo.at("url")));
        });
    delegate->panelSelectionDidChange(shown);
    // The delegate gets only the lossy text, yet the announced path must be the file's raw path,
    // not one built from the replacement characters.
    EXPECT_EQ(announced, std::vector<std::filesystem::path>{raw});

    // The count of finished loads taken beforehand lets the wait below detect this particular load
    // ending.
    const int before = vc().finishedLoads();
    delegate->openFile(shown);
    ASSERT_TRUE(MainQueuePump::until([&] { return vc().finishedLoads() > before; }));
    MainQueuePump::drain();
    EXPECT_EQ(MVGLDFileManager::sharedManager().arrayOfGLDURLs(),
              std::vector<std::filesystem::path>{raw});
}

TEST_F(AppDelegateTest, HelpOpensTheHelpPageWithTheDesktopsHandler) {
    std::vector<QUrl> opened;
    // The opener is replaced so no real handler runs; returning true tells the delegate the open
    // succeeded.
    delegate->setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    delegate->menuItem(QStringLiteral("helpWithSender"))->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().toString().toStdString(), AppDelegate::kHelpURL);
}

// The update switch stores 0 for on and 1 for off under turnONOROFF. The log switch stores a bool
// under logUserDefaultString, and its tick follows that bool.
TEST_F(AppDelegateTest, TheTwoSwitchesWriteTheirKeys) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.removeObjectForKey("turnONOROFF");
    // The log is turned off first, so the log item starts unticked whatever an earlier test left
    // behind.
    ZORFileLog::turnOffLog();
    delegate->applicationDidFinishLaunching();
    QAction* updates = delegate->autoUpdatesMenuItem();
    QAction* log = delegate->logMenuItem();
    // Absent keys: automatic updates ticked, the log unticked.
    EXPECT_TRUE(updates->isChecked());
    EXPECT_FALSE(log->isChecked());

    updates->trigger();
    MainQueuePump::drain();
    EXPECT_EQ(defaults.integerForKey("turnONOROFF"), 1);
    EXPECT_FALSE(updates->isChecked());
    updates->trigger();
    MainQueuePump::drain();
    EXPECT_EQ(defaults.integerForKey("turnONOROFF"), 0);

    log->trigger();
    EXPECT_TRUE(defaults.boolForKey("logUserDefaultString"));
    EXPECT_TRUE(log->isChecked());
    log->trigger();
    EXPECT_FALSE(defaults.boolForKey("logUserDefaultString"));
}

TEST_F(AppDelegateTest, SpaceBarPlaysUnlessTheImportWizardIsUp) {
    openVideoSessionInShell("one.gld");
    delegate->applicationDidFinishLaunching();
    const int before = playOrPauseCount();
    // A text field in the window takes focus, so the test shows that the space bar still plays
    // while a text control has focus.
    auto* field = new QLineEdit(delegate->window());
    field->show();
    field->setFocus();
    QApplication::setActiveWindow(delegate->window());
    auto presses = [&] { return playOrPauseCount() - before; };
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // The key goes to whichever widget holds focus, falling back to the field when none does (for
    // example, when the window never became active).
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : field,
                            &space);
    EXPECT_EQ(presses(), 1);
    // The key still reached the control.
    EXPECT_EQ(field->text().toStdString(), QApplication::focusWidget() == field ? " " : "");

    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(field, &other);
    EXPECT_EQ(presses(), 1);

    // With the import wizard presented, the same space press must leave the play count unchanged.
    delegate->openFileTransferWizardWithSender();
    ASSERT_TRUE(delegate->fileTransferWizardWindowController().isPresented());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : field,
                            &again);
    EXPECT_EQ(presses(), 1);
}

// Update services that answer from a worker thread, counting the checks.
class CountingServices final : public AppStartupServices {
  public:
    // checks_ refers to the caller's counter, so that counter must outlive the services object. It
    // is atomic because isUpdateAvailable is answered off the main thread.
    CountingServices(std::atomic<int>& checks, bool available)
        : checks_(checks), available_(available) {}
    void startTelemetry() override {}
    void sendUsageAtStartup() override {}
    bool isUpdateAvailable() override {
        ++checks_;
        return available_;
    }

  private:
    std::atomic<int>& checks_;
    bool available_;
};

// The switch is on when turnONOROFF is 0, as in the switch test above; each pass builds its own
// delegate with services that always report an update.
TEST_F(AppDelegateTest, LaunchChecksForUpdatesInTheBackgroundOnlyWhenSwitchedOn) {
    delegate.reset();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        defaults.setInteger("turnONOROFF", on ? 0 : 1);
        std::atomic<int> checks{0};
        AppDelegate shell(std::make_unique<CountingServices>(checks, true));
        shell.applicationDidFinishLaunching();
        // applicationDidFinishLaunching returns with the window already visible, so the check does
        // not block launching.
        EXPECT_TRUE(shell.window()->isVisible());  // the window did not wait
        auto& sheet = static_cast<const MVUpdateStandIn&>(shell.versionVC());
        if (on) {
            ASSERT_TRUE(MainQueuePump::until([&] { return sheet.notice().requests() == 1; }));
            EXPECT_EQ(checks.load(), 1);
        } else {
            // With the switch off, an empty task is posted to the global queue and the main queue
            // is drained before the test confirms that no check ran and no sheet was requested.
            platform::globalQueue().async([] {});
            MainQueuePump::drain();
            EXPECT_EQ(checks.load(), 0);
            EXPECT_EQ(sheet.notice().requests(), 0);
        }
    }
    // Removes the key so later tests see the switch's default.
    defaults.removeObjectForKey("turnONOROFF");
}

TEST_F(AppDelegateTest, TheVideoPaneReachesTheDelegateThroughItsHooks) {
    // The fixture's delegate is the shared one, and its hooks are filled in both directions:
    // setting the flag through the hooks changes the delegate, and setting it on the delegate
    // changes what the hooks report.
    EXPECT_EQ(AppDelegate::shared(), delegate.get());
    MVVideoShellHooks& hooks = MVVideoShellHooks::shared();
    ASSERT_TRUE(hooks.isSessionLaunched && hooks.setIsSessionLaunched && hooks.showExportSheet);
    EXPECT_TRUE(hooks.isSessionLaunched());
    hooks.setIsSessionLaunched(false);
    EXPECT_FALSE(delegate->isSessionLaunched());
    delegate->setIsSessionLaunched(true);
    EXPECT_TRUE(hooks.isSessionLaunched());

    // The pane's export button opens the lap video export sheet for its lap.
    openVideoSessionInShell("one.gld");
    QAbstractButton* exportButton = vc().videoController().toolBarView()->exportButton();
    ASSERT_TRUE(exportButton->isEnabled());
    exportButton->click();
    MVExportVideoWindowController* sheet = delegate->exportVideoSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), delegate->window());
    // The sheet exports the last of the laps selected in the video pane.
    EXPECT_EQ(sheet->lap(), vc().videoController().arrayOfSelectedLaps().back());
    sheet->buttonClosePressed();

    // Without a delegate the pane is back on its own defaults: no export sheet.
    delegate.reset();
    EXPECT_FALSE(MVVideoShellHooks::shared().showExportSheet);
}

}  // namespace
