// The laps panel built by its controller: file tabs, one page per session with its lap table over
// its best/ideal table, the page of the chosen tab, and rebuilds that leave nothing behind.
#include "tests/support/MainQueuePump.h"
#include "tests/support/TempDir.h"

#include "app/MVLapTableModel.h"
#include "app/MVLapsController.h"
#include "app/MVLapsHudTableView.h"
#include "app/MVLapsTableToolBarView.h"
#include "app/MVLapsTableView.h"
#include "app/MVLapsView.h"

#include "widgets/MVTabControl.h"
#include "widgets/MVTableView.h"

#include "session/MVGLDFileManager.h"
#include "session/MVGlobalData.h"
#include "session/MVLap.h"
#include "session/MVLaps.h"
#include "session/MVOptionsAndSettings.h"
#include "session/ZORFileLog.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::MainQueuePump;
using testing_support::TempDir;

// A session of three laps with three sectors each.
MVLapsPtr sessionLaps(const std::string& name, double pace) {
    auto laps = MVLaps::instance();
    for (std::uint64_t n = 1; n <= 3; ++n) {
        MVLapPtr lap = MVLap::instance();
        lap->setGldFile(name);
        lap->setNumber(n);
        lap->setDistance(3000);
        // The scale grows one percent per lap number, so for pace 1.1 lap 3 gets s = 1.1 × 1.03 =
        // 1.133, and laps within a session and sessions with higher pace are both slower.
        const double s = pace * (1.0 + 0.01 * static_cast<double>(n));
        auto sectors = MVSectors::instance();
        // Four boundaries mark three sectors; for pace 1.0 and lap 2 (s = 1.02) they are 0, 30.6,
        // 71.4 and 91.8.
        sectors->setData({0.0, 30 * s, 70 * s, 90 * s});
        lap->setSectors(sectors);
        // The duration equals the last sector boundary, 90 × s.
        lap->setDuration(90 * s);
        laps->addLap(lap);
    }
    return laps;
}

// A file that cannot be opened yields no characters and so an empty string, which the log checks
// compare against their expected text.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test starts from a shown 600×400 panel that the controller has built for three sessions
// named a, b and c.
class LapsPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        panel.resize(600, 400);
        panel.show();
        // The view is handed to the controller before the first build, since initSubviews builds
        // into the view the controller holds.
        controller.setLapsView(&panel);
        build({"a", "b", "c"});
    }
    void TearDown() override {
        // Queued main-thread work runs first, then widgets queued for deferred deletion by
        // rebuilds are destroyed, before the fixture's members are torn down.
        MainQueuePump::drain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Session i gets pace 1.0 + 0.1 × i, so a, b and c get 1.0, 1.1 and 1.2. Names, lap lists,
    // best lap and selection are all set before initSubviews, which builds from them.
    void build(const std::vector<std::string>& names) {
        sessions.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            sessions.push_back(sessionLaps(names[i], 1.0 + 0.1 * static_cast<double>(i)));
        }
        // With no names there is no first session, so the best lap is null and the selection below
        // is empty.
        best = sessions.empty() ? nullptr : sessions.front()->lapAtIndex(0);
        controller.setGldFileNames(names);
        controller.setArrayOfMVLaps(sessions);
        controller.setBestLap(best);
        controller.setSelectedLaps(best ? std::vector<MVLapPtr>{best} : std::vector<MVLapPtr>{});
        controller.initSubviews();
    }

    QStackedWidget* pages() const { return panel.tabView(); }
    MVTabControl* tabs() const { return panel.toolBarView()->tabSegmentControl(); }
    // Only direct children count, and anything but exactly one match gives null, so a page with no
    // table or two tables fails the callers' checks instead of yielding one of them.
    static MVLapsTableView* lapTable(QWidget* page) {
        const auto found = page->findChildren<MVLapsTableView*>(Qt::FindDirectChildrenOnly);
        return found.size() == 1 ? found.front() : nullptr;
    }
    static MVLapsHudTableView* hudTable(QWidget* page) {
        const auto found = page->findChildren<MVLapsHudTableView*>(Qt::FindDirectChildrenOnly);
        return found.size() == 1 ? found.front() : nullptr;
    }

    // Members are constructed in declaration order, and each one needs those above it: the
    // defaults file lives in the temporary directory, options read it, and the controller and view
    // share the manager and options.
    TempDir dir;
    platform::UserDefaults store{dir / "defaults.json"};
    MVOptionsAndSettings options{store};
    MVGLDFileManager manager;
    MVGlobalData global{options};
    MVLapsController controller{manager, global, options};
    MVLapsView panel{manager, options};
    std::vector<MVLapsPtr> sessions;
    MVLapPtr best;
};

TEST_F(LapsPanelTest, ThreeSessionsGiveThreeTabsAndThreePagesShowingTheLast) {
    MVLapsTableToolBarView* toolBar = panel.toolBarView();
    ASSERT_NE(toolBar, nullptr);
    EXPECT_EQ(controller.toolBarView(), toolBar);
    // The toolbar spans the full width, 25 high, one pixel below the top.
    EXPECT_EQ(toolBar->geometry(), QRect(0, 1, 600, 25));

    ASSERT_EQ(tabs()->segmentCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tabs()->widthForSegment(i), 120) << i;
        EXPECT_EQ(tabs()->labelForSegment(i).toStdString(), std::string(1, char('a' + i)));
    }
    EXPECT_EQ(tabs()->selectedSegment(), 2);
    // Three tabs of 120 each make the control 360 wide, starting 10 in from the left.
    EXPECT_EQ(tabs()->geometry(), QRect(10, 0, 360, 25));

    ASSERT_EQ(pages()->count(), 3);
    EXPECT_EQ(pages()->currentIndex(), 2);
    // Pages start at y 27, two below the toolbar's bottom edge at 26 (1 + 25), and take the
    // remaining 373 of height.
    EXPECT_EQ(pages()->geometry(), QRect(0, 27, 600, 400 - 27));
    for (int i = 0; i < 3; ++i) {
        // Each page is made current and laid out before its children's geometry is read.
        pages()->setCurrentIndex(i);
        panel.layoutNow();
        QWidget* page = pages()->widget(i);
        MVLapsTableView* laps = lapTable(page);
        MVLapsHudTableView* hud = hudTable(page);
        ASSERT_TRUE(laps && hud) << i;
        EXPECT_EQ(laps->model()->laps(), sessions[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(hud->height(), 44) << i;
        EXPECT_EQ(hud->geometry().bottom(), page->rect().bottom()) << i;
        // The 44-high best/ideal table sits on the page's bottom edge and the lap table fills the
        // rest from the top.
        EXPECT_EQ(laps->geometry(), QRect(0, 0, 600, page->height() - 44)) << i;
    }
}

// Long session names show whole while the tab bar has room for them, and are cut (never below
// 120 per tab) only where it has not.
TEST_F(LapsPanelTest, TabNamesAreNotCutWhileTheBarHasRoom) {
    const std::vector<std::string> names = {"2026-05-14 Larkfield morning session",
                                            "2026-05-14 Larkfield afternoon"};
    build(names);
    panel.resize(1000, 400);
    panel.layoutNow();
    // Lets the resize and layout events be delivered before the tab widths are read.
    QCoreApplication::processEvents();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tabs()->displayedLabel(i).toStdString(), names[static_cast<std::size_t>(i)]);
    }
    EXPECT_GT(tabs()->widthForSegment(0), 120);
    EXPECT_LE(tabs()->geometry().right(), panel.width());

    panel.resize(240, 400);
    panel.layoutNow();
    QCoreApplication::processEvents();
    // At 240 wide, two tabs cannot keep their whole names, so each drops to the 120 floor and its
    // label is cut.
    EXPECT_EQ(tabs()->widthForSegment(0), 120);
    EXPECT_NE(tabs()->displayedLabel(0).toStdString(), names[0]);
}

TEST_F(LapsPanelTest, PickingATabShowsItsPageAndNotesItInTheLog) {
    const std::filesystem::path log = ZORFileLog::shared().logFile();
    std::filesystem::create_directories(log.parent_path());
    // The log starts absent so its whole contents can be compared exactly.
    std::filesystem::remove(log);
    ZORFileLog::turnOnLog();

    // x 60 falls inside the first 120-wide tab, so segment 0 is chosen.
    QTest::mouseClick(tabs(), Qt::LeftButton, {}, QPoint(60, 12));
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_EQ(readAll(log), "LapController segment changed\n");

    // Another sender changes no page, and is noted all the same.
    tabs()->setSelectedSegment(1);
    // The sender is the panel, not the tab control, so the page stays at 0 although segment 1 is
    // selected.
    controller.segmentChanged(&panel);
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_EQ(readAll(log), "LapController segment changed\nLapController segment changed\n");

    ZORFileLog::turnOffLog();
    std::filesystem::remove(log);
}

TEST_F(LapsPanelTest, ARebuildLeavesNoOldTableOrTabBehind) {
    QPointer<MVLapsTableToolBarView> oldToolBar = panel.toolBarView();
    QPointer<MVTabControl> oldTabs = tabs();
    std::vector<QPointer<QWidget>> oldTables;
    for (QWidget* w : panel.findChildren<MVLapsTableView*>()) oldTables.emplace_back(w);
    for (QWidget* w : panel.findChildren<MVLapsHudTableView*>()) oldTables.emplace_back(w);
    // Three pages each hold one lap table and one best/ideal table: six in all.
    ASSERT_EQ(oldTables.size(), 6u);

    build({"d", "e"});
    const auto tables = panel.findChildren<MVLapsTableView*>();
    EXPECT_EQ(tables.size(), 2);
    EXPECT_EQ(panel.findChildren<MVLapsHudTableView*>().size(), 2);
    EXPECT_EQ(panel.findChildren<MVLapsTableToolBarView*>().size(), 1);
    for (MVLapsTableView* table : tables) {
        // No new table reuses the address of an old one still tracked.
        for (const auto& old : oldTables) EXPECT_NE(table, old.data());
    }
    // As after the first build, the last page, here index 1, is shown.
    EXPECT_EQ(pages()->currentIndex(), 1);

    // The old tab control no longer drives the panel.
    oldTabs->setSelectedSegment(0);
    // The old tab control is no longer the one the controller follows, so its change leaves the
    // page alone.
    controller.segmentChanged(oldTabs);
    EXPECT_EQ(pages()->currentIndex(), 1);

    // Once the deferred deletions are delivered, the tracked pointers of the old toolbar and
    // tables read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(oldToolBar);
    for (const auto& old : oldTables) EXPECT_FALSE(old);
}

TEST_F(LapsPanelTest, ANewSelectionReachesEveryLapTable) {
    // The pair mixes sessions c and a, and every table must keep this order.
    const std::vector<MVLapPtr> pair{sessions[2]->lapAtIndex(1), sessions[0]->lapAtIndex(0)};
    controller.setSelectedLaps(pair);
    // setSelectedLaps only stores the laps; this call passes them on to each page's table model.
    controller.updateTableViewBySelectedLaps();
    for (int i = 0; i < pages()->count(); ++i) {
        EXPECT_EQ(lapTable(pages()->widget(i))->model()->selectedLaps(), pair) << i;
    }
}

// A session without its lap list gets an empty table; no session gives no tab and no page.
// Ctrl+Tab and Ctrl+Shift+Tab choose the next and the previous file tab, round the ends, as a
// click does, wherever the focus is in the window; a lap table that had the focus hands it to the
// one of the page shown. Shift+Tab arrives from X11 as Backtab, from other sources as Tab.
TEST_F(LapsPanelTest, CtrlTabAndCtrlShiftTabGoRoundTheFileTabs) {
    // Key clicks reach shortcuts only in the active window.
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ASSERT_EQ(pages()->currentIndex(), 2);
    // Focus starts on the shown page's main table, so each press below goes to the table that
    // currently has focus.
    lapTable(pages()->widget(2))->mainTable()->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int shown;
    } presses[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 0},
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {Qt::Key_Tab, Qt::ControlModifier, 0},
    };
    for (const auto& press : presses) {
        // Trace from page 2: Ctrl+Tab wraps to 0, then goes to 1; Ctrl+Shift+Backtab returns to 0;
        // Ctrl+Shift+Tab wraps back to 2; Ctrl+Tab wraps to 0.
        QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
        EXPECT_EQ(tabs()->selectedSegment(), press.shown);
        EXPECT_EQ(pages()->currentIndex(), press.shown);
        EXPECT_EQ(QApplication::focusWidget(), lapTable(pages()->widget(press.shown))->mainTable());
    }
    // With the focus on no lap table, the focus stays where it is.
    QApplication::focusWidget()->clearFocus();
    // Sent to the window itself, because no widget has the focus now; the page moves from 0 to 1.
    QTest::keyClick(&panel, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages()->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    // One session: nothing to go round.
    build({"a"});
    // With a single tab the next tab wraps to itself, so nothing changes.
    QTest::keyClick(&panel, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs()->selectedSegment(), 0);
    EXPECT_EQ(pages()->currentIndex(), 0);
}

TEST_F(LapsPanelTest, MissingListsAndNoSessions) {
    controller.setGldFileNames({"a", "b"});
    // Two names but only one lap list: the second page has no list to show.
    controller.setArrayOfMVLaps({sessions[0]});
    controller.initSubviews();
    ASSERT_EQ(pages()->count(), 2);
    EXPECT_EQ(lapTable(pages()->widget(1))->model()->rowCount(), 0);

    // An empty build leaves no tabs or pages, and the update calls then have no table to reach.
    build({});
    EXPECT_EQ(tabs()->segmentCount(), 0);
    EXPECT_EQ(pages()->count(), 0);
    controller.updateTableViewBySelectedLaps();
    controller.updateTableView();
}

}  // namespace
