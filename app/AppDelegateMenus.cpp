// The menu bar: every action of the application delegate has its item; the key equivalents are
// listed in the README.
#include "app/AppDelegate.h"
#include "app/MVZQViewController.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>

#include <string_view>
#include <utility>
#include <vector>

namespace {

using Action = void (AppDelegate::*)(QObject*);

// One row of the menu table. A row whose action is null becomes a separator, whatever its other
// fields hold.
struct Item {
    const char* name;   // the action's name, also the item's object name
    const char* title;  // empty: a separator
    // An empty string gives the item no shortcut.
    const char* keys;
    Action action;
    // Checkable items have already flipped their check mark when their action runs.
    bool checkable = false;
};

}  // namespace

// Builds each menu from the table in order. Every item is named after its action so menuItem can
// find it, and every item passes itself as the sender. The constructor runs this before launch,
// which reads the cached switch items.
void AppDelegate::buildMenus() {
    const std::pair<const char*, std::vector<Item>> menus[] = {
        {"&File",
         {
             {"openNewFilePanelWithSender", "&Open...", "Ctrl+O",
              &AppDelegate::openNewFilePanelWithSender},
             {"openFileTransferWizardWithSender", "&File Transfer Wizard...", "Ctrl+I",
              &AppDelegate::openFileTransferWizardWithSender},
             {"csvFileExportWithSender", "&Export to CSV File...", "Ctrl+E",
              &AppDelegate::csvFileExportWithSender},
             {"", "", "", nullptr},
             {"closeCurrentFileWithSender", "&Close Session", "Ctrl+W",
              &AppDelegate::closeCurrentFileWithSender},
             {"closeAllFilesWithSender", "Close &All Sessions...", "Ctrl+Shift+W",
              &AppDelegate::closeAllFilesWithSender},
         }},
        {"&View",
         {
             {"showOrHideTrackWithSender", "Show/Hide &Track Map", "Ctrl+T",
              &AppDelegate::showOrHideTrackWithSender},
             {"lockOrUnlockMapWithSender", "&Lock/Unlock Map", "Ctrl+L",
              &AppDelegate::lockOrUnlockMapWithSender},
             {"showOrHideThumbnailWithSender", "Show/Hide Thum&bnails", "Ctrl+B",
              &AppDelegate::showOrHideThumbnailWithSender},
             {"resetLayoutWithSender", "&Reset Layout", "Ctrl+0",
              &AppDelegate::resetLayoutWithSender},
             {"", "", "", nullptr},
             {"viewMoveLeftWithSender", "Move Divider Left", "Alt+Shift+Left",
              &AppDelegate::viewMoveLeftWithSender},
             {"viewMoveRightWithSender", "Move Divider Right", "Alt+Shift+Right",
              &AppDelegate::viewMoveRightWithSender},
             {"viewMoveUpWithSender", "Move Divider Up", "Alt+Shift+Up",
              &AppDelegate::viewMoveUpWithSender},
             {"viewMoveDownWithSender", "Move Divider Down", "Alt+Shift+Down",
              &AppDelegate::viewMoveDownWithSender},
         }},
        {"&Chart",
         {
             {"moveLeftWithSender", "Previous Position", "Ctrl+Left",
              &AppDelegate::moveLeftWithSender},
             {"moveRightWithSender", "Next Position", "Ctrl+Right",
              &AppDelegate::moveRightWithSender},
             {"moveLeftSlightlyWithSender", "Previous Position, Small Step", "Ctrl+Shift+Left",
              &AppDelegate::moveLeftSlightlyWithSender},
             {"moveRightSlightlyWithSender", "Next Position, Small Step", "Ctrl+Shift+Right",
              &AppDelegate::moveRightSlightlyWithSender},
             {"moveUpWithSender", "Zoom Out", "Ctrl+Up", &AppDelegate::moveUpWithSender},
             {"moveDownWithSender", "Zoom In", "Ctrl+Down", &AppDelegate::moveDownWithSender},
         }},
        {"Vi&deo",
         {
             {"playOrPauseWithSender", "&Play/Pause", "Ctrl+P",
              &AppDelegate::playOrPauseWithSender},
             {"playFasterWithSender", "Play &Faster", "Ctrl+]", &AppDelegate::playFasterWithSender},
             {"playSlowerWithSender", "Play &Slower", "Ctrl+[", &AppDelegate::playSlowerWithSender},
         }},
        {"&Help",
         {
             {"helpWithSender", "Gridlark &Help", "F1", &AppDelegate::helpWithSender},
             {"", "", "", nullptr},
             {"showVersionUpdaterWithSender", "Check for &Updates...", "",
              &AppDelegate::showVersionUpdaterWithSender},
             {"autoCheckUpdatesWithSender", "Check for Updates &Automatically", "",
              &AppDelegate::autoCheckUpdatesWithSender, true},
             {"enableLogWithSender", "Write Diagnostic &Log", "", &AppDelegate::enableLogWithSender,
              true},
         }},
    };

    // menuBar() creates the window's bar on first use.
    QMenuBar* bar = window_->menuBar();
    for (const auto& [title, items] : menus) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(title));
        for (const Item& item : items) {
            if (!item.action) {
                menu->addSeparator();
                continue;
            }
            QAction* entry = menu->addAction(QString::fromUtf8(item.title));
            // The name is the key that menuItem and tests look up.
            entry->setObjectName(QString::fromLatin1(item.name));
            if (*item.keys) entry->setShortcut(QKeySequence(QString::fromLatin1(item.keys)));
            entry->setCheckable(item.checkable);
            // The member pointer is copied into the lambda, because item belongs to a table that
            // ends with this function.
            const Action action = item.action;
            // Passing entry as the sender lets enableLogWithSender and autoCheckUpdatesWithSender
            // read its check state.
            connect(entry, &QAction::triggered, this,
                    [this, entry, action] { (this->*action)(entry); });
        }
        // Only the File menu gets Quit, after its last item. Quitting emits aboutToQuit, which
        // saves the window's place.
        if (title == std::string_view("&File")) {
            menu->addSeparator();
            QAction* quit = menu->addAction(QStringLiteral("&Quit"));
            quit->setObjectName(QStringLiteral("quit"));
            // QKeySequence::Quit takes the platform's standard key and may be empty where there is
            // none.
            quit->setShortcut(QKeySequence::Quit);
            connect(quit, &QAction::triggered, qApp, &QApplication::quit);
        }
    }
    // The items that drive the films do nothing while no lap shown has a video, and look it.
    const auto enableFilmItems = [this](bool available) {
        for (const char* name :
             {"playOrPauseWithSender", "playFasterWithSender", "playSlowerWithSender"}) {
            // These names are in the table, so the lookup does not return null.
            menuItem(QString::fromLatin1(name))->setEnabled(available);
        }
    };
    // Sets the starting state, and the connection that follows keeps the items in step with later
    // changes.
    enableFilmItems(viewController_->isVideoShown());
    connect(viewController_, &MVZQViewController::videoAvailabilityChanged, this, enableFilmItems);
    // The cached items are read at launch to show the stored switch states.
    logMenuItem_ = menuItem(QStringLiteral("enableLogWithSender"));
    autoUpdatesMenuItem_ = menuItem(QStringLiteral("autoCheckUpdatesWithSender"));
}

QAction* AppDelegate::menuItem(const QString& name) const {
    // findChild searches recursively: the actions are children of their menus, and the menus are
    // children of the bar. It returns null for an unknown name.
    return window_->menuBar()->findChild<QAction*>(name);
}
