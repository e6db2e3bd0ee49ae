// The tool-button bar: its buttons enabled as a set, each press running its action and writing
// its log line, the "Close all?" question, the settings pop-over and a track map stored hidden.
#include "tests/app/ShellFixture.h"

#include "app/MVLapsController.h"
#include "app/MVMenuController.h"
#include "app/MVMenuView.h"
#include "app/MVPopOverSettingsViewController.h"
#include "app/MVSheetStandIns.h"
#include "app/MVSplitView.h"
#include "app/MVWindowPlacement.h"

#include "views/MVChartController.h"
#include "views/MVChartPlotView.h"
#include "views/MVChartView.h"
#include "views/MVTrackController.h"
#include "views/MVTrackMapView.h"
#include "views/MVVideoController.h"

#include "widgets/MVButton.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>

namespace {

using testing_support::MainQueuePump;

// Adds shortcuts to the menu bar and its controller, a test of whether the track map is shown, and
// a helper that answers the Close all question and waits for the work it sets off.
class ToolBarTest : public testing_support::ShellFixture {
  protected:
    MVMenuView& bar() const { return *vc().menuView(); }
    MVMenuController& menu() const { return vc().menuController(); }
    // Counts the track map as shown only while the left panel's split view is its parent; any
    // other parent, or none, counts as hidden.
    bool trackShown() const {
        return vc().trackView()->parentWidget() == vc().splitViewForLeftPanel();
    }

    // Answers the "Close all?" alert with its button of the given text.
    void answerCloseAll(const QString& text) {
        QMessageBox* alert = menu().closeAllAlert();
        ASSERT_NE(alert, nullptr);
        // Clicks every button whose text matches; if none matches, nothing is clicked and the
        // alert stays open.
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == text) button->click();
        }
        // The removal runs on the loading queue, the window's rebuild behind it.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(MVGLDFileManager::loadingQueue().drainFor(std::chrono::seconds(20)));
            MainQueuePump::drain();
        }
    }
};

TEST_F(ToolBarTest, ButtonsHaveTheirImagesTipsAndPlaces) {
    // Sized before launch so the bar is laid out at this width, which the positions below are
    // measured against.
    delegate->window()->resize(1200, 700);
    delegate->applicationDidFinishLaunching();
    MainQueuePump::drain();
    // Play is left out of the tips table; only its image is checked below.
    const struct {
        MVButton* button;
        const char* tip;
    } cases[] = {
        {bar().buttonFile(), "Open new file"},
        {bar().buttonCloseAll(), "Close all files"},
        {bar().buttonSD(), "File transfer wizard"},
        {bar().buttonCSV(), "Export to CSV file"},
        {bar().buttonPrevious(), "Previous position"},
        {bar().buttonNext(), "Next position"},
        {bar().buttonTrack(), "Hide or show track map"},
        {bar().buttonDefault(), "Default layout"},
        {bar().buttonSettings(), "Change Configuration"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->toolTip().toStdString(), c.tip);
        EXPECT_FALSE(c.button->image().isNull()) << c.tip;
    }
    EXPECT_FALSE(bar().buttonPlay()->image().isNull());
    const int w = bar().width();
    // geometry().right() is a button's last pixel column, so right() + 1 is the first column after
    // it. If File sits at x 10 and is 32 wide, its right() is 41 and Close all must start at 41 +
    // 1 + 10 = 52.
    EXPECT_EQ(bar().buttonFile()->x(), 10);
    EXPECT_EQ(bar().buttonCloseAll()->x(), bar().buttonFile()->geometry().right() + 1 + 10);
    EXPECT_EQ(bar().buttonSD()->x(), bar().buttonCloseAll()->geometry().right() + 1 + 30);
    // Play is centred on the bar to within one pixel.
    EXPECT_NEAR(bar().buttonPlay()->geometry().center().x(), w / 2, 1);
    EXPECT_LT(bar().buttonPrevious()->x(), bar().buttonPlay()->x());
    EXPECT_GT(bar().buttonNext()->x(), bar().buttonPlay()->x());
    // w - 1 is the bar's last column, so Settings ends 10 pixels in from the right edge, and
    // Default ends 30 pixels before Settings begins.
    EXPECT_EQ(w - 1 - bar().buttonSettings()->geometry().right(), 10);
    EXPECT_EQ(bar().buttonSettings()->x() - bar().buttonDefault()->geometry().right() - 1, 30);
}

TEST_F(ToolBarTest, ButtonsAreEnabledAsASetWhileASessionIsOpen) {
    // One state per button in the order bar().buttons() gives; each expected list below is read in
    // that order.
    auto enabledSet = [&] {
        std::vector<bool> states;
        for (MVButton* b : bar().buttons()) states.push_back(b->isEnabled());
        return states;
    };
    // Logo shown: only File and SD (fields File, Close all, SD, CSV, Play, Prev, Next, Track,
    // Default, Settings).
    EXPECT_TRUE(vc().isLogoOn());
    EXPECT_EQ(enabledSet(), (std::vector<bool>{true, false, true, false, false, false, false, false,
                                               false, false}));
    // A session without video: all but Play, which has nothing to play.
    openInShell(writeThreeLapSession("one.gld"));
    EXPECT_EQ(enabledSet(),
              (std::vector<bool>{true, true, true, true, false, true, true, true, true, true}));
    // The session is closed and the logo awaited before the video session opens, so the next check
    // sees the video session alone rather than two.
    vc().lapsController().closeCurrentSession();
    ASSERT_TRUE(MainQueuePump::until([&] { return vc().isLogoOn(); }));
    openVideoSessionInShell("video.gld");
    EXPECT_EQ(enabledSet(), std::vector<bool>(10, true));
    // disableButtons leaves File and SD enabled but disables Settings.
    menu().disableButtons();
    EXPECT_TRUE(bar().buttonFile()->isEnabled());
    EXPECT_TRUE(bar().buttonSD()->isEnabled());
    EXPECT_FALSE(bar().buttonSettings()->isEnabled());
}

TEST_F(ToolBarTest, EachPressRunsItsActionAndLogsItsLine) {
    openVideoSessionInShell("one.gld");
    logOn();
    const QList<MVChartPlotView*> plots =
        vc().chartController().chartView()->findChildren<MVChartPlotView*>();
    ASSERT_FALSE(plots.isEmpty());
    // The cursor away from the start, so that both steps move it.
    vc().chartController().moveRight();
    vc().chartController().moveRight();
    double cursor = plots.front()->cursorX();
    // Compares the cursor with the last value seen and then records the new one, so the same check
    // serves Previous and Next, each measured from where the press before left the cursor.
    auto cursorMoved = [&] {
        const bool moved = plots.front()->cursorX() != cursor;
        cursor = plots.front()->cursorX();
        return moved;
    };
    // Baseline for the play press: any later count above it shows that a play or pause ran.
    const int played = playOrPauseCount();
    // A zoomed map (laid out on screen), for the reset to return to the whole circuit.
    vc().resize(1280, 800);
    vc().show();
    MainQueuePump::drain();
    MVTrackMapView* map = vc().trackController().trackMapView();
    ASSERT_NE(map, nullptr);
    // Zoomed in, the map's scale differs from its default, so the Default layout check can only
    // pass if the press reset it.
    map->zoomIn();
    auto& wizard = static_cast<const MVFileTransferWizardStandIn&>(
        delegate->fileTransferWizardWindowController());
    auto& csv = static_cast<const MVCSVFileStandIn&>(delegate->csvFileWindowController());
    // Each case pairs a button with the log line its press writes and a check that its action ran.
    const struct {
        MVButton* button;
        const char* line;
        std::function<bool()> acted;
    } cases[] = {
        {bar().buttonFile(), "MenuController file button",
         [&] { return delegate->window()->findChild<QFileDialog*>() != nullptr; }},
        {bar().buttonSD(), "MenuController SD button",
         [&] { return wizard.notice().requests() == 1; }},
        {bar().buttonCSV(), "MenuController CSV button",
         [&] { return csv.notice().requests() == 1; }},
        {bar().buttonPrevious(), "MenuController previous button", cursorMoved},
        {bar().buttonPlay(), "MenuController play button",
         [&] { return playOrPauseCount() > played; }},
        {bar().buttonNext(), "MenuController next button", cursorMoved},
        {bar().buttonTrack(), "MenuController track button", [&] { return !trackShown(); }},
        {bar().buttonDefault(), "MenuController default layout button",
         [&] { return map->viewport().scale() == map->viewport().defaultScale(); }},
        {bar().buttonSettings(), "MenuController settings button",
         [&] { return menu().popover() && menu().popover()->isVisible(); }},
        {bar().buttonCloseAll(), "MenuController close all button",
         [&] { return menu().closeAllAlert() != nullptr; }},
    };
    for (const auto& c : cases) {
        c.button->click();
        EXPECT_TRUE(c.acted()) << c.line;
        // The trailing newline requires the line to end there, so a longer line that only begins
        // with the expected text does not match.
        EXPECT_NE(logSince().find(std::string(c.line) + "\n"), std::string::npos) << c.line;
        // Every visible dialog, such as the file dialog or the Close all alert, is rejected before
        // the next press, so none stays open over it.
        for (QDialog* dialog : delegate->window()->findChildren<QDialog*>()) {
            if (dialog->isVisible()) dialog->reject();
        }
    }
}

TEST_F(ToolBarTest, CloseAllAsksFirstAndOkClosesEverySession) {
    // Nothing open: no question over the logo.
    menu().closeAllSessions();
    EXPECT_EQ(menu().closeAllAlert(), nullptr);

    openInShell(writeThreeLapSession("one.gld"));
    openInShell(writeThreeLapSession("two.gld"));
    // The delegate's close-all entry, with no sender, raises the same question as the menu
    // controller's.
    delegate->closeAllFilesWithSender(nullptr);
    QMessageBox* alert = menu().closeAllAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text().toStdString(), "Close all?");
    EXPECT_EQ(alert->informativeText().toStdString(), "This action will close all open sessions.");
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);

    // Cancel leaves both sessions open; the question is then asked again and answered OK.
    answerCloseAll(QStringLiteral("Cancel"));
    EXPECT_EQ(vc().fileController().gldFileNames().size(), 2u);

    menu().closeAllSessions();
    answerCloseAll(QStringLiteral("OK"));
    EXPECT_TRUE(vc().fileController().gldFileNames().empty());
    EXPECT_TRUE(vc().isLogoOn());
    // With every session gone, Close all itself is disabled again, as over the logo.
    EXPECT_FALSE(bar().buttonCloseAll()->isEnabled());
}

TEST_F(ToolBarTest, EachSettingsPressShowsAFreshPopoverThatClosesOnAChoice) {
    openInShell(writeThreeLapSession("one.gld"));
    bar().buttonSettings()->click();
    QPointer<MVPopOverSettingsViewController> first = menu().popover();
    ASSERT_TRUE(first);
    // The pop-over is a Qt::Popup window, a top-level one, so its position is in screen
    // coordinates.
    EXPECT_TRUE(first->windowFlags() & Qt::Popup);
    // Below the button.
    EXPECT_GE(first->y(), bar().buttonSettings()->mapToGlobal(QPoint(0, 0)).y() +
                              bar().buttonSettings()->height() - 1);
    // A second press builds a new pop-over rather than reusing the first; the first goes only once
    // posted deferred deletes are delivered, which is when its QPointer turns null.
    bar().buttonSettings()->click();
    QPointer<MVPopOverSettingsViewController> second = menu().popover();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    // Choosing a configuration closes the pop-over; the check lets the QPointer be null in case
    // the choice also deleted it.
    second->setConfigurationIsSelected(true);
    EXPECT_FALSE(second && second->isVisible());
}

// The pop-over, hanging from the Settings button at the window's right, leaves the video pane's
// tool bar beneath it in sight and shows every row without scrolling, at the window's size on a
// first start and at the least size, with and without video.
TEST_F(ToolBarTest, TheSettingsPopoverLeavesTheVideoToolBarInSight) {
    delegate->applicationDidFinishLaunching();
    openInShell(writeThreeLapSession("one.gld"));
    // The session without video comes first; on the second pass it is closed and a video session
    // opened, so both layouts are checked at both sizes.
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video);
        if (video) {
            vc().lapsController().closeCurrentSession();
            ASSERT_TRUE(MainQueuePump::until([&] { return vc().isLogoOn(); }));
            openVideoSessionInShell("video.gld");
        }
        for (const QSize size :
             {MVWindowPlacement::kPreferredSize, delegate->window()->minimumSize()}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
            delegate->window()->resize(size);
            // The layout is reset after each resize and events are processed, so the panes take
            // their places for this size before anything is measured.
            vc().resetLayout();
            QCoreApplication::processEvents();
            const QWidget* toolBar = vc().videoController().toolBarView();
            ASSERT_NE(toolBar, nullptr);
            ASSERT_TRUE(toolBar->isVisible());
            bar().buttonSettings()->click();
            QPointer<MVPopOverSettingsViewController> popover = menu().popover();
            ASSERT_TRUE(popover);
            // The tool bar's frame in screen coordinates, the same space as the pop-over's
            // top-level frame.
            const QRect toolBarFrame(toolBar->mapToGlobal(QPoint(0, 0)), toolBar->size());
            EXPECT_FALSE(popover->frameGeometry().intersects(toolBarFrame));
            // Every row in sight.
            EXPECT_EQ(popover->height(), MVPopOverSettingsViewController::kPopoverHeight);
            const QScrollArea* rows = popover->findChild<QScrollArea*>();
            ASSERT_NE(rows, nullptr);
            // A scroll-bar maximum of 0 means the rows leave nothing to scroll.
            EXPECT_EQ(rows->verticalScrollBar()->maximum(), 0);
            // Still right below the buttons: just under the tool bar it leaves in sight.
            EXPECT_LE(popover->frameGeometry().top(), toolBarFrame.bottom() + 4);
            // Closed before the next size, so the next press builds a fresh pop-over.
            popover->close();
        }
    }
}

// A track map hidden in the last run is hidden again at start, and one toggle shows it.
TEST_F(ToolBarTest, ATrackMapStoredHiddenStaysHiddenAndOneToggleShowsIt) {
    // The delegate is destroyed before the flag is stored and a new one is built after, so the
    // flag is read as the window is made rather than in the middle of a run.
    delegate.reset();
    setTrackStoredHidden(true);
    delegate = std::make_unique<AppDelegate>();
    EXPECT_FALSE(trackShown());
    EXPECT_TRUE(MVOptionsAndSettings::sharedManager().isTrackSectionInVisible());
    delegate->window()->resize(1200, 800);
    delegate->applicationDidFinishLaunching();
    openInShell(writeThreeLapSession("one.gld"));
    EXPECT_FALSE(trackShown());
    // One trigger of the menu item shows the map and clears the stored flag, so the next start
    // would show it too.
    delegate->menuItem(QStringLiteral("showOrHideTrackWithSender"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(trackShown());
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(
        MVHelper::Default_TrackSectionInVisibleFlag()));
    // Back at a usable height, not squeezed to nothing.
    EXPECT_GT(vc().trackView()->height(), 100);
}

}  // namespace
