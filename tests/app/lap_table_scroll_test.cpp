// The lap table's fixed columns (check boxes and lap numbers) always stand beside the rows the
// other columns show, however the table moves: the keyboard focus coming in by Tab or Shift+Tab,
// the arrow and page keys, the wheel over either part, a sort, a chosen lap, a new size. After a
// sort the first row is in sight.
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include "app/MVLapTableModel.h"
#include "app/MVLapsTableView.h"

#include "widgets/MVTableView.h"

#include "session/MVGLDFileManager.h"
#include "session/MVLaps.h"
#include "session/MVOptionsAndSettings.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::TempDir;

constexpr int kRowsInSight = 11;

// A 13-lap session whose lap 12 is the fastest, as a real track day often has it (the driver
// fastest late in the session): its table opens chosen on lap 12, scrolled down, with at most 11
// rows in sight.
class LapTableScrollTest : public ::testing::Test {
  protected:
    LapTableScrollTest() : store(dir / "defaults.json"), options(store) {
        testing_support::SessionOptions generated;
        generated.laps = 13;
        generated.lapPace = {0.90, 0.91, 0.92, 0.93, 0.94, 0.90, 0.91,
                             0.92, 0.93, 0.94, 0.95, 1.00, 0.96};
        const auto session = testing_support::generateSession(generated);
        const bool loaded = manager.loadGLDFileWithURL(dir.write("13laps.gld", session.text));
        EXPECT_TRUE(loaded);
        if (loaded) laps = manager.arrayOfMVLaps().at(0);
        if (laps) best = laps->findFastestLap();
    }

    // A window with a button before the table and one after it, so that Tab and Shift+Tab bring
    // the focus in; the table shows kRowsInSight rows.
    struct Window {
        explicit Window(LapTableScrollTest& test) {
            auto* layout = new QVBoxLayout(&top);
            before = new QPushButton(QStringLiteral("before"), &top);
            table = new MVLapsTableView(test.best, test.laps, {test.best}, test.manager,
                                        test.options, &top);
            after = new QPushButton(QStringLiteral("after"), &top);
            layout->addWidget(before);
            layout->addWidget(table);
            layout->addWidget(after);
            MVTableView* t = table->mainTable();
            // Narrower than its columns: the sector columns scroll sideways under the fixed ones.
            table->setFixedSize(300, t->horizontalHeader()->height() + kRowsInSight * 20 +
                                         t->horizontalScrollBar()->sizeHint().height());
            top.show();
            QApplication::setActiveWindow(&top);
        }
        QWidget top;
        QPushButton* before = nullptr;
        MVLapsTableView* table = nullptr;
        QPushButton* after = nullptr;
    };

    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }

    // The fixed columns show, at every height, the row the rest of the table shows there.
    static void expectInStep(const MVLapsTableView& view, const std::string& what) {
        const MVTableView* table = view.mainTable();
        const MVTableView* fixed = table->frozenView();
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->verticalScrollBar()->value(), table->verticalScrollBar()->value()) << what;
        const int height = table->viewport()->height();
        for (const int y : {0, height / 2, height - 1}) {
            EXPECT_EQ(fixed->rowAt(y), table->rowAt(y)) << what << ", at y " << y;
        }
    }

    TempDir dir;
    platform::UserDefaults store;
    MVOptionsAndSettings options;
    MVGLDFileManager manager;
    MVLapsPtr laps;
    MVLapPtr best;
};

TEST_F(LapTableScrollTest, FixedColumnsKeepToTheRowsWhateverMovesThem) {
    ASSERT_TRUE(laps && best);
    ASSERT_EQ(laps->count(), 13u);
    ASSERT_EQ(best->number(), 12u);

    // The focus comes in once by Tab from the button before, once by Shift+Tab from the one
    // after: either way the table's first lap becomes its current row, out of sight.
    const struct {
        bool forward;
        const char* what;
    } entries[] = {{true, "Tab"}, {false, "Shift+Tab"}};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.what);
        Window window(*this);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window.top));
        MVTableView* table = window.table->mainTable();
        const int opened = table->verticalScrollBar()->value();
        ASSERT_GT(opened, 0) << "the table opens scrolled to the chosen lap";
        expectInStep(*window.table, "opened");

        QWidget* from = entry.forward ? static_cast<QWidget*>(window.before) : window.after;
        from->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Tab, entry.forward ? Qt::NoModifier : Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), table);
        EXPECT_EQ(table->currentIndex().row(), 0);
        // Qt leaves the rows where they were when the focus comes in.
        EXPECT_EQ(table->verticalScrollBar()->value(), opened);
        expectInStep(*window.table, std::string("focus in by ") + entry.what);

        for (const int key :
             {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_PageUp}) {
            press(key);
            expectInStep(*window.table, "key " + std::to_string(key));
        }
        press(Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(table->currentIndex().row(), 12);
        expectInStep(*window.table, "Ctrl+End");
        press(Qt::Key_Tab);  // out, and back in with the current row kept
        press(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), table);
        expectInStep(*window.table, "Tab out and back");
    }
}

TEST_F(LapTableScrollTest, WheelSortChoiceAndSizeMoveBothPartsAndASortShowsTheFirstRow) {
    ASSERT_TRUE(laps && best);
    Window window(*this);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.top));
    MVLapsTableView& view = *window.table;
    MVTableView* table = view.mainTable();
    MVTableView* fixed = table->frozenView();
    ASSERT_NE(fixed, nullptr);
    ASSERT_GT(table->verticalScrollBar()->value(), 0);

    // The wheel over either part turns both.
    for (QWidget* over : {fixed->viewport(), table->viewport()}) {
        const QPointF at(10, 10);
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
        expectInStep(view, over == fixed->viewport() ? "wheel over the lap numbers"
                                                     : "wheel over the times");
    }

    // A row asked of the fixed columns' table is shown by both.
    fixed->scrollTo(view.model()->index(12, MVLapTableModel::NumberColumn));
    EXPECT_EQ(table->rowAt(table->viewport()->height() - 1), 12);
    expectInStep(view, "a row shown through the fixed columns");

    // A click on "Time": the fastest lap first, in sight at the top.
    QHeaderView* header = table->horizontalHeader();
    const int time = MVLapTableModel::DurationColumn;
    const int x = header->sectionViewportPosition(time) + header->sectionSize(time) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    ASSERT_EQ(view.model()->lapAtRow(0), best);
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
    EXPECT_EQ(table->rowAt(0), 0);
    expectInStep(view, "sorted by time");

    // A lap chosen out of sight scrolls both to it.
    const MVLapPtr slowest = view.model()->lapAtRow(12);
    view.reloadTableViewWithArrayOfSelectedLaps({slowest, best});
    view.reloadTableViewWithArrayOfSelectedLaps({best, slowest});
    EXPECT_GT(table->verticalScrollBar()->value(), 0);
    expectInStep(view, "a lap chosen");

    // Taller and shorter again.
    view.setFixedHeight(view.height() + 7 * 20);
    QApplication::processEvents();
    expectInStep(view, "taller");
    view.setFixedHeight(view.height() - 9 * 20);
    QApplication::processEvents();
    expectInStep(view, "shorter");
}

}  // namespace
