// The main window with and without video, and from the keyboard: the video pane folds to its tool
// bar while no lap shown has a video (the chart takes the room, the thumbnail strip stays closed,
// play is disabled) and comes back at the height the user left it; Tab goes round the panes with
// a focus mark on each stop; a click on a lap row gives the lap table the keys, and Up and Down
// move there from lap to lap.
#include "tests/app/ShellFixture.h"

#include "app/MVCompanyBrandView.h"
#include "app/MVLapsController.h"
#include "app/MVLapsTableView.h"
#include "app/MVLapsView.h"
#include "app/MVMenuController.h"
#include "app/MVMenuView.h"
#include "app/MVSplitView.h"

#include "views/MVChartController.h"
#include "views/MVChartView.h"
#include "views/MVVideoController.h"
#include "views/MVVideoFilmStackView.h"
#include "views/MVVideoToolBarView.h"
#include "views/MVVideoView.h"

#include "widgets/MVButton.h"
#include "widgets/MVProgressHUD.h"
#include "widgets/MVTableView.h"

#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using testing_support::MainQueuePump;

class VideoFoldAndKeyboardTest : public testing_support::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The user's choice for the thumbnail strip: open (an earlier case may have closed it).
        MVOptionsAndSettings::sharedManager().setIsThumbnailClosed(false);
    }
    void TearDown() override {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        for (const std::string& key : {MVHelper::Default_MacOSDividerTrackMapPosition(),
                                       MVHelper::Default_MacOSDividerVerticalMapPosition(),
                                       MVHelper::Default_MacOSDividerChartVideoMapPosition()}) {
            defaults.setInteger(key, 0);
        }
        ShellFixture::TearDown();
    }

    void showAt(int width, int height) {
        vc().resize(width, height);
        vc().show();
        QApplication::setActiveWindow(vc().window());
        ASSERT_TRUE(MainQueuePump::until([&] {
            QCoreApplication::processEvents();
            return vc().windowHandle() && vc().windowHandle()->isExposed();
        }));
        MainQueuePump::drain();
    }

    // The check-box click on lap `number` of the first session, waited for until the panes show
    // the new selection.
    void clickLap(std::uint64_t number) {
        // A click while the last selection's overlay shows is dropped.
        ASSERT_TRUE(waitFor([&] { return MVProgressHUD::HUDForView(vc().lapsView()) == nullptr; }));
        const int before = vc().appliedRebuilds();
        for (const MVLapPtr& lap :
             MVGLDFileManager::sharedManager().arrayOfMVLaps().front()->data()) {
            if (lap->number() != number) continue;
            platform::NotificationCenter::defaultCenter().post(MVLapDidSelected, nullptr,
                                                               {{"selectedLap", lap}});
        }
        ASSERT_TRUE(MainQueuePump::until([&] { return vc().appliedRebuilds() > before; }));
        MainQueuePump::drain();
        QCoreApplication::processEvents();
    }

    // Waits, running the event loop and the main queue, until `done` answers true.
    static bool waitFor(const std::function<bool()>& done) {
        return MainQueuePump::until([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    // Whether the thumbnail strip comes to be open or closed (its animation run).
    bool thumbnailStripOpens(bool open) const {
        const double target = open ? MVHelper::VideoHeight() : 0.0;
        return waitFor([&] { return chartArea().thumbnailHeight() == target; });
    }

    // The session's video files, set aside (the laps have none) or put back.
    void setVideoFilesAside(bool aside) {
        const std::filesystem::path away = dir / "away";
        std::filesystem::create_directories(away);
        const std::filesystem::path from = aside ? dir.path() : away;
        const std::filesystem::path to = aside ? away : dir.path();
        for (const auto& entry : std::filesystem::directory_iterator(from)) {
            if (entry.path().extension() == ".mp4") {
                std::filesystem::rename(entry.path(), to / entry.path().filename());
            }
        }
    }

    int videoPaneHeight() const { return vc().videoView()->height(); }
    int chartPaneHeight() const { return vc().chartView()->height(); }
    MVVideoView& videoPane() const { return *vc().videoController().videoView(); }
    MVChartView& chartArea() const { return *vc().chartController().chartView(); }
    int storedVideoDivider() const {
        return static_cast<int>(platform::UserDefaults::standard().integerForKey(
            MVHelper::Default_MacOSDividerChartVideoMapPosition()));
    }

    // Play button, play menu items and the video tool bar's film controls.
    void expectPlayControls(bool enabled) const {
        EXPECT_EQ(vc().menuView()->buttonPlay()->isEnabled(), enabled);
        for (const char* name :
             {"playOrPauseWithSender", "playFasterWithSender", "playSlowerWithSender"}) {
            EXPECT_EQ(delegate->menuItem(QString::fromLatin1(name))->isEnabled(), enabled) << name;
        }
        const MVVideoToolBarView* bar = vc().videoController().toolBarView();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->expandButton()->isEnabled(), enabled);
        EXPECT_EQ(bar->popUpButton()->isEnabled(), enabled);
    }

    // Sends a key press and its release to the widget with the focus (or the window).
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : vc().window();
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        MainQueuePump::drain();
    }
};

TEST_F(VideoFoldAndKeyboardTest, WithoutVideoTheChartTakesTheRoomAndPlayIsDisabled) {
    const struct {
        int width;
        int height;
    } screens[] = {{1024, 700}, {1366, 768}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.width);
        showAt(screen.width, screen.height);
        openInShell(writeThreeLapSession("plain-" + std::to_string(screen.width) + ".gld"));
        const int room = vc().splitViewForChartAndVideo()->height();
        // One line: the tool bar with the films' message; the films hidden.
        EXPECT_EQ(videoPaneHeight(), static_cast<int>(MVHelper::ToolBarHeight()));
        EXPECT_TRUE(videoPane().isFolded());
        const QLabel* message = vc().videoController().toolBarView()->messageLabel();
        EXPECT_TRUE(message->isVisible());
        EXPECT_EQ(message->text().toStdString(), "Video not available");
        EXPECT_FALSE(videoPane().filmStackView()->isVisible());
        EXPECT_EQ(chartPaneHeight(),
                  room - videoPaneHeight() - vc().splitViewForChartAndVideo()->handleWidth());
        EXPECT_TRUE(thumbnailStripOpens(false));
        // The plots fit without scrolling.
        EXPECT_FALSE(chartArea().plotScrollArea()->verticalScrollBar()->isVisible());
        expectPlayControls(false);
        vc().lapsController().closeCurrentSession();
        ASSERT_TRUE(MainQueuePump::until([&] { return vc().isLogoOn(); }));
    }
}

TEST_F(VideoFoldAndKeyboardTest, TheVideoPaneComesBackAtTheHeightTheUserLeftIt) {
    showAt(1366, 768);
    openVideoSessionInShell("video.gld");
    EXPECT_FALSE(videoPane().isFolded());
    expectPlayControls(true);
    EXPECT_TRUE(thumbnailStripOpens(true));
    // The user leaves the video pane about 300 high.
    MVSplitView* split = vc().splitViewForChartAndVideo();
    split->setPositionOfDividerAtIndex(300, 0);
    waitFor([] { return true; });
    const int left = videoPaneHeight();
    ASSERT_NEAR(left, 300, 5);
    const int stored = storedVideoDivider();
    ASSERT_NEAR(stored, 300, 5);

    // Lap 2 shown without its video: the pane folds; the stored divider stays.
    setVideoFilesAside(true);
    clickLap(2);
    EXPECT_TRUE(videoPane().isFolded());
    EXPECT_EQ(videoPaneHeight(), static_cast<int>(MVHelper::ToolBarHeight()));
    EXPECT_TRUE(thumbnailStripOpens(false));
    expectPlayControls(false);
    EXPECT_EQ(storedVideoDivider(), stored);
    // The window resized while folded keeps it too.
    vc().resize(1024, 700);
    MainQueuePump::drain();
    EXPECT_EQ(videoPaneHeight(), static_cast<int>(MVHelper::ToolBarHeight()));
    vc().resize(1366, 768);
    MainQueuePump::drain();
    EXPECT_EQ(storedVideoDivider(), stored);

    // A lap with video again: the pane as the user left it, the strip open as the user left it,
    // play enabled.
    setVideoFilesAside(false);
    clickLap(2);
    EXPECT_FALSE(videoPane().isFolded());
    EXPECT_EQ(videoPaneHeight(), left);
    EXPECT_TRUE(videoPane().filmStackView()->isVisible());
    EXPECT_FALSE(vc().videoController().toolBarView()->messageLabel()->isVisible());
    EXPECT_TRUE(thumbnailStripOpens(true));
    expectPlayControls(true);
}

TEST_F(VideoFoldAndKeyboardTest, TabGoesRoundThePanesInOrderWithAFocusMarkOnEachStop) {
    showAt(1366, 768);
    openVideoSessionInShell("video.gld");
    const std::vector<QWidget*> order = vc().tabOrder();
    const std::vector<QWidget*> panes = {vc().menuView(), vc().lapsView(), vc().trackView(),
                                         vc().videoView(), vc().chartView()};
    const auto paneOf = [&](const QWidget* stop) {
        for (std::size_t i = 0; i < panes.size(); ++i) {
            if (panes[i]->isAncestorOf(stop)) return static_cast<int>(i);
        }
        return -1;
    };
    // Every pane is reached, in the order tool bar, lap table, map, film, charts.
    std::map<int, int> stopsPerPane;
    int last = 0;
    for (QWidget* stop : order) {
        const int pane = paneOf(stop);
        ASSERT_GE(pane, last) << stop->metaObject()->className();
        last = pane;
        ++stopsPerPane[pane];
    }
    EXPECT_EQ(stopsPerPane.size(), panes.size());
    const auto contains = [&](const QWidget* w) {
        return std::find(order.begin(), order.end(), w) != order.end();
    };
    EXPECT_TRUE(contains(vc().lapTables().front()->mainTable()));
    EXPECT_TRUE(contains(vc().videoController().toolBarView()->popUpButton()));
    EXPECT_TRUE(contains(chartArea().plotScrollArea()));

    // Tab from the first stop visits each stop in turn, marks it, and wraps round.
    order.front()->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), order.front());
    for (std::size_t i = 1; i <= order.size(); ++i) {
        QWidget* expected = order[i % order.size()];
        const QImage unfocused = expected->grab().toImage();
        press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), expected) << i;
        EXPECT_NE(expected->grab().toImage(), unfocused)
            << "no focus mark on " << expected->metaObject()->className();
    }
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), order.back());
}

// While no session is open, Tab goes from the tool bar to the start screen's recent files, and
// Return opens the one reached.
TEST_F(VideoFoldAndKeyboardTest, TabReachesTheRecentFilesOfTheStartScreenAndReturnOpensOne) {
    showAt(1366, 768);
    const std::filesystem::path path = writeThreeLapSession("recent.gld");
    openInShell(path);
    vc().lapsController().closeCurrentSession();
    ASSERT_TRUE(MainQueuePump::until([&] { return vc().isLogoOn(); }));
    MVCompanyBrandView* start = vc().companyView();
    ASSERT_TRUE(waitFor([&] { return start->isVisible(); }));
    start->rebuild();
    ASSERT_FALSE(start->recentFileButtons().empty());
    QPushButton* recent = start->recentFileButtons().front();
    ASSERT_EQ(start->recentFileButtons().front()->toolTip().toStdString(), path.string());

    // The tool bar's stops, then every recent file from the top down: the most recent, lowest,
    // last.
    const std::vector<QWidget*> order = vc().tabOrder();
    const std::size_t files = start->recentFileButtons().size();
    ASSERT_GT(order.size(), files);
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_TRUE(i < order.size() - files ? vc().menuView()->isAncestorOf(order[i])
                                             : start->isAncestorOf(order[i]))
            << i;
    }
    ASSERT_EQ(order.back(), recent);
    order[order.size() - 2]->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), recent);
    const int before = vc().finishedLoads();
    press(Qt::Key_Return);
    ASSERT_TRUE(MainQueuePump::until([&] { return vc().finishedLoads() > before; }));
    EXPECT_FALSE(vc().isLogoOn());
    ASSERT_EQ(vc().lapTables().size(), 1u);
    EXPECT_EQ(vc().lapTables().front()->model()->rowCount(), 3);
}

// Space stays the play key on the controls Tab reaches: it plays and does not press the button
// or open the speed list; Return presses a button.
TEST_F(VideoFoldAndKeyboardTest, SpacePlaysOnTheFilmsControlsWithoutPressingThem) {
    openVideoSessionInShell("video.gld");
    delegate->applicationDidFinishLaunching();
    QApplication::setActiveWindow(delegate->window());
    MVVideoToolBarView* bar = vc().videoController().toolBarView();
    ASSERT_NE(bar, nullptr);
    int expands = 0;
    QObject::connect(bar->expandButton(), &MVButton::clicked, [&] { ++expands; });
    const bool fullScreen = MVOptionsAndSettings::sharedManager().isVideoFullScreen();
    for (QWidget* control :
         {static_cast<QWidget*>(bar->expandButton()), static_cast<QWidget*>(bar->popUpButton())}) {
        SCOPED_TRACE(control->metaObject()->className());
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        const int before = playOrPauseCount();
        press(Qt::Key_Space);
        EXPECT_EQ(playOrPauseCount(), before + 1);
        EXPECT_EQ(expands, 0);
        EXPECT_FALSE(bar->popUpButton()->view()->isVisible());
    }
    bar->expandButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    EXPECT_EQ(expands, 1);
    // The expand press posted the full-screen request; leave the layout as it was.
    MainQueuePump::drain();
    if (MVOptionsAndSettings::sharedManager().isVideoFullScreen() != fullScreen) {
        vc().showFullVideoOrResetVideo();
    }
}

TEST_F(VideoFoldAndKeyboardTest, AClickOnALapGivesTheTableTheKeysAndUpDownMoveBetweenLaps) {
    showAt(1366, 768);
    openInShell(writeThreeLapSession("plain.gld"));
    MVTableView* table = vc().lapTables().front()->mainTable();
    QScrollArea* plots = chartArea().plotScrollArea();
    plots->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), plots);

    // A click on the second row's check box (in the fixed columns, over the table).
    QAbstractItemView* fixed = table->frozenView();
    ASSERT_NE(fixed, nullptr);
    const QRect cell = fixed->visualRect(table->model()->index(1, 0));
    const int before = vc().appliedRebuilds();
    QTest::mouseClick(fixed->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_TRUE(MainQueuePump::until([&] { return vc().appliedRebuilds() > before; }));
    MainQueuePump::drain();
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentIndex().row(), 1);

    const int chartScroll = plots->verticalScrollBar()->value();
    press(Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 2);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(table->currentIndex().row(), 0);
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(plots->verticalScrollBar()->value(), chartScroll);

    // The current row is framed in the highlight colour while the table has the keys, on the
    // fixed columns and the rest alike.
    const QColor mark = table->palette().color(QPalette::Highlight);
    const auto framed = [&](MVTableView* view) {
        const QImage picture = view->viewport()->grab().toImage();
        const int y = view->rowViewportPosition(0) + 1;
        return QColor(picture.pixel(view->viewport()->width() / 2, y)) == mark;
    };
    EXPECT_TRUE(framed(table));
    EXPECT_TRUE(framed(fixed == nullptr ? table : static_cast<MVTableView*>(fixed)));

    // Space, Return and Enter tick and untick the current lap there, and Space does not play.
    // (The space-bar monitor is installed at launch.)
    delegate->applicationDidFinishLaunching();
    QApplication::setActiveWindow(delegate->window());
    table->setFocus(Qt::TabFocusReason);
    const int plays = playOrPauseCount();
    for (const int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        // A choice while the last one's overlay shows is dropped.
        ASSERT_TRUE(waitFor([&] { return MVProgressHUD::HUDForView(vc().lapsView()) == nullptr; }));
        const std::vector<MVLapPtr> was = vc().lapsController().selectedLaps();
        const int rebuilds = vc().appliedRebuilds();
        press(key);
        ASSERT_TRUE(MainQueuePump::until([&] { return vc().appliedRebuilds() > rebuilds; }));
        EXPECT_NE(vc().lapsController().selectedLaps(), was) << key;
    }
    EXPECT_EQ(playOrPauseCount(), plays);

    // Tab leaves the table for the next pane, not the next cell.
    press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), table);
    EXPECT_FALSE(vc().lapsView()->isAncestorOf(QApplication::focusWidget()));
}

}  // namespace
