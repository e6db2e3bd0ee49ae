// The settings pop-over: each control writes its option through the options object (and its
// key), refusals keep the stored value on show, and the main window follows the change.
#include "tests/app/MainWindowFixture.h"

#include "app/MVLapTableModel.h"
#include "app/MVLapsController.h"
#include "app/MVMiddleView.h"
#include "app/MVPopOverSettingsViewController.h"

#include "widgets/MVSegmentedControl.h"

#include "session/MVHelperKeys.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::MainQueuePump;

class SettingsPopoverTest : public testing_support::MainWindowFixture {
  protected:
    void TearDown() override {
        MVOptionsAndSettings& o = MVOptionsAndSettings::sharedManager();
        o.safelyChangeMVDistanceUnitWithoutKVO(0);
        o.safelyChangeMVHeightUnitWithoutKVO(0);
        MainWindowFixture::TearDown();
    }

    // A click on a segment, as the user makes it.
    static void click(MVSegmentedControl* control, int segment) {
        // The click lands at (segment + 0.5) times the width of that segment, which is the
        // segment's middle only when all segments share that width. For example, segment 2 of 60
        // px gives x = 150, the middle of 120–180. The y of 5 stays near the top edge.
        const double x = (segment + 0.5) * control->widthForSegment(segment);
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(static_cast<int>(x), 5));
    }

    // Gives nullopt both for a missing key and for a non-numeric value. The EXPECT_EQ against a
    // number then fails with a printed nullopt instead of reading a wrong type.
    static std::optional<std::int64_t> stored(const std::string& key) {
        const auto value = platform::UserDefaults::standard().objectForKey(key);
        if (!value || !value->is_number()) return std::nullopt;
        return value->get<std::int64_t>();
    }

    MVGLDFileManager& manager = MVGLDFileManager::sharedManager();
};

// The rows line up: every control has the same left and right edges (the three distance units
// too), each segment label shown whole, and every row label starts at the same inset.
TEST_F(SettingsPopoverTest, TheRowsLineUp) {
    // Geometries are compared in the coordinates of the popover's content widget. The x-axis
    // control's edges serve as the reference for every other row.
    MVPopOverSettingsViewController popover(manager);
    popover.show();
    QCoreApplication::processEvents();
    const QWidget* content = popover.xAxisSegment()->parentWidget();
    const QRect first = popover.xAxisSegment()->geometry();
    for (MVSegmentedControl* control :
         {popover.displayModeSegment(), popover.lapOptionsSegment(), popover.speedUnitSegment(),
          popover.distanceUnitSegment(), popover.heightUnitSegment()}) {
        const QRect r = control->geometry();
        EXPECT_EQ(r.left(), first.left()) << r.top();
        EXPECT_EQ(r.right(), first.right()) << r.top();
        EXPECT_TRUE(content->rect().contains(r));
        for (int segment = 0; segment < control->segmentCount(); ++segment) {
            // The comparison is strict, so a label exactly as wide as its segment counts as cut
            // off.
            EXPECT_GT(control->widthForSegment(segment),
                      control->fontMetrics().horizontalAdvance(control->labelForSegment(segment)))
                << control->labelForSegment(segment).toStdString();
        }
    }
}

// Each case builds a fresh popover and clicks one segment. It then expects the option to equal the
// segment index, the popover to report a selection, and the key to hold storedValue. Note that the
// x-axis key stores the opposite of the segment: 0 gives 1 and 1 gives 0.
TEST_F(SettingsPopoverTest, EachControlWritesItsOptionAndKey) {
    open(writeThreeLapSession("one.gld"));
    MVOptionsAndSettings& o = MVOptionsAndSettings::sharedManager();
    using Control = MVSegmentedControl* (MVPopOverSettingsViewController::*)() const;
    const struct {
        Control control;
        int segment;
        std::function<int()> option;
        const char* key;  // null: not stored
        std::int64_t storedValue;
    } cases[] = {
        {&MVPopOverSettingsViewController::xAxisSegment, 0, [&] { return o.mode(); },
         "Default_XAxisMode", 1},  // the time axis is stored as 1
        {&MVPopOverSettingsViewController::xAxisSegment, 1, [&] { return o.mode(); },
         "Default_XAxisMode", 0},
        {&MVPopOverSettingsViewController::lapOptionsSegment, 1, [&] { return o.lapOptionsMode(); },
         nullptr, 0},
        {&MVPopOverSettingsViewController::speedUnitSegment, 1, [&] { return o.speedUnit(); },
         "Default_SpeedUnit", 1},
        {&MVPopOverSettingsViewController::distanceUnitSegment, 2, [&] { return o.distanceUnit(); },
         "Default_DistanceUnit", 2},
        {&MVPopOverSettingsViewController::heightUnitSegment, 1, [&] { return o.heightUnit(); },
         "Default_HeightUnit", 1},
        {&MVPopOverSettingsViewController::displayModeSegment, 1, [&] { return o.displayMode(); },
         "Default_DisplayMode", 1},
        {&MVPopOverSettingsViewController::displayModeSegment, 0, [&] { return o.displayMode(); },
         "Default_DisplayMode", 0},
    };
    // With the key gone, the stored 1 checked for the first x-axis case can come only from that
    // click.
    platform::UserDefaults::standard().removeObjectForKey("Default_XAxisMode");
    for (const auto& c : cases) {
        MVPopOverSettingsViewController popover(manager);
        // Calls the accessor named by the case's member pointer to reach its control.
        MVSegmentedControl* control = (popover.*c.control)();
        SCOPED_TRACE(control->labelForSegment(c.segment).toStdString());
        click(control, c.segment);
        EXPECT_EQ(c.option(), c.segment);
        EXPECT_TRUE(popover.configurationIsSelected());
        if (c.key) {
            EXPECT_EQ(stored(c.key), c.storedValue);
        }
        // The next case waits until the middle view takes user interaction again. The result of
        // the wait is not checked.
        MainQueuePump::until([&] { return controller->middleView()->enableUserInteract(); });
    }
    // Lap options are not remembered.
    EXPECT_FALSE(stored("lapOptionsMode").has_value());
}

// The keyboard reaches every control the mouse does: Tab and Shift+Tab go round the enabled ones
// from top to bottom, each framed at its chosen segment; the arrows and Return choose there.
TEST_F(SettingsPopoverTest, TabGoesRoundTheControlsAndTheKeysChooseASegment) {
    open(writeThreeLapSession("one.gld"));
    MVOptionsAndSettings& o = MVOptionsAndSettings::sharedManager();
    // Runs once with display mode 1 (whole session) and once with 0 (laps). The tab order differs
    // between the two.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole session" : "laps");
        o.safelyChangeMVDisplayModeWithoutKVO(whole ? 1 : 0);
        MVPopOverSettingsViewController popover(manager);
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        // Before the first Tab nothing may hold focus, so keys then go to the popover itself.
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr ? focus : &popover, key, modifiers);
        };
        std::vector<MVSegmentedControl*> stops = {
            popover.xAxisSegment(),     popover.displayModeSegment(),  popover.lapOptionsSegment(),
            popover.speedUnitSegment(), popover.distanceUnitSegment(), popover.heightUnitSegment()};
        // The whole session has no x axis and no lap options to choose.
        if (whole) std::erase_if(stops, [](const QWidget* w) { return !w->isEnabled(); });
        ASSERT_EQ(stops.size(), whole ? 4u : 6u);
        // Runs stops.size() + 1 times, so the last press wraps to the first stop. For example,
        // with 4 stops, i = 4 expects stops[0] again.
        for (std::size_t i = 0; i <= stops.size(); ++i) {
            MVSegmentedControl* expected = stops[i % stops.size()];
            // The control is grabbed before Tab reaches it, so a focus mark must change its
            // pixels.
            const QImage unfocused = expected->grab().toImage();
            press(Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), expected) << i;
            EXPECT_EQ(expected->focusedSegment(), expected->selectedSegment());
            EXPECT_NE(expected->grab().toImage(), unfocused) << "no focus mark at stop " << i;
        }
        // Back from the first to the last, then to the one above it.
        press(Qt::Key_Tab, Qt::ShiftModifier);
        // Focus was left on the first stop by the loop's extra Tab. In both variants the last stop
        // is the height unit, with the distance unit above it.
        EXPECT_EQ(QApplication::focusWidget(), stops.back());
        press(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), popover.distanceUnitSegment());
        if (!whole) {
            // Metres to miles: two segments on, then Return.
            press(Qt::Key_Right);
            press(Qt::Key_Right);
            // The arrows only move the focused segment. The option keeps its starting 0, which the
            // fixture's TearDown restores, until Return chooses.
            EXPECT_EQ(o.distanceUnit(), 0);
            press(Qt::Key_Return);
            EXPECT_EQ(o.distanceUnit(), 2);
            EXPECT_EQ(stored("Default_DistanceUnit"), 2);
            EXPECT_TRUE(popover.configurationIsSelected());
        }
        popover.close();
        MainQueuePump::until([&] { return controller->middleView()->enableUserInteract(); });
    }
    // Restores the laps display so the fixture's other tests start from it.
    o.safelyChangeMVDisplayModeWithoutKVO(0);
}

// Clicks speed segment 0, which is already selected, since every test that changes the speed unit
// sets it back to 0. The observer must never fire and the popover must not report a selection.
TEST_F(SettingsPopoverTest, TheSelectedSegmentAgainChangesNothingAndStaysOpen) {
    MVPopOverSettingsViewController popover(manager);
    int calls = 0;
    auto token = MVOptionsAndSettings::sharedManager().observeSpeedUnit(
        [&](const std::int32_t&, const std::int32_t&) { ++calls; });
    click(popover.speedUnitSegment(), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(popover.configurationIsSelected());
}

TEST_F(SettingsPopoverTest, RefusedDisplayModeChangesKeepTheStoredValueShown) {
    MVOptionsAndSettings& o = MVOptionsAndSettings::sharedManager();
    // Both blocks check that this stored 0 survives a refused change.
    platform::UserDefaults::standard().setInteger("Default_DisplayMode", 0);
    {
        // No session with laps: only the whole session can be shown; nothing is stored.
        MVPopOverSettingsViewController popover(manager);
        // With no session open the control itself moves to 1, but the option and the stored value
        // stay at 0.
        click(popover.displayModeSegment(), 1);
        EXPECT_EQ(popover.displayModeSegment()->selectedSegment(), 1);
        EXPECT_EQ(o.displayMode(), 0);
        EXPECT_EQ(stored("Default_DisplayMode"), 0);
        EXPECT_FALSE(popover.configurationIsSelected());
    }
    open(writeThreeLapSession("one.gld"));
    {
        // While a load runs the options refuse the change: the control shows the option.
        o.holdDisplayModeChanges();
        MVPopOverSettingsViewController popover(manager);
        click(popover.displayModeSegment(), 1);
        o.releaseDisplayModeChanges();
        EXPECT_EQ(popover.displayModeSegment()->selectedSegment(), 0);
        EXPECT_EQ(o.displayMode(), 0);
        EXPECT_EQ(stored("Default_DisplayMode"), 0);
        EXPECT_FALSE(popover.configurationIsSelected());
    }
}

// Whether controls are enabled is read from the display mode when the popover is built, so each
// mode gets its own popover.
TEST_F(SettingsPopoverTest, WholeSessionDisplayDisablesAxisAndLapOptions) {
    MVOptionsAndSettings::sharedManager().safelyChangeMVDisplayModeWithoutKVO(1);
    MVPopOverSettingsViewController whole(manager);
    EXPECT_EQ(whole.displayModeSegment()->selectedSegment(), 1);
    EXPECT_FALSE(whole.xAxisSegment()->isEnabled());
    EXPECT_FALSE(whole.lapOptionsSegment()->isEnabled());
    EXPECT_TRUE(whole.speedUnitSegment()->isEnabled());
    MVOptionsAndSettings::sharedManager().safelyChangeMVDisplayModeWithoutKVO(0);
    MVPopOverSettingsViewController laps(manager);
    EXPECT_TRUE(laps.xAxisSegment()->isEnabled());
}

TEST_F(SettingsPopoverTest, MphFromThePopoverChangesVMaxInTheLapTable) {
    open(writeThreeLapSession("one.gld"));
    MVLapTableModel* model = controller->lapTables().front()->model();
    // The vmax column is found by its identifier, not by position. It stays -1 if absent, which
    // the assertion catches.
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->columnIdentifier(c) == QStringLiteral("vmax")) column = c;
    }
    ASSERT_GE(column, 0);
    const double kmh = model->data(model->index(0, column)).toString().toDouble();
    MVPopOverSettingsViewController popover(manager);
    click(popover.speedUnitSegment(), 1);
    ASSERT_TRUE(MainQueuePump::until(
        [&] { return model->data(model->index(0, column)).toString().toDouble() < kmh - 1; }));
    EXPECT_NEAR(model->data(model->index(0, column)).toString().toDouble(), kmh / 1.609344, 0.2);
    // Sets the speed unit back to 0 without notifying observers, for the tests that follow.
    MVOptionsAndSettings::sharedManager().safelyChangeMVSpeedUnitWithoutKVO(0);
}

// Moves every data row's latitude half a degree north: no circuit of the database is near.
std::string elsewhere(const std::string& text) {
    // Walks the file section by section. Each non-empty line under [header] names one channel, so
    // the position of the Latitude line is the field index in every [data] row.
    std::istringstream in(text);
    std::string out, line;
    int latitudeColumn = -1, channel = 0;
    enum { Before, Header, Data } part = Before;
    while (std::getline(in, line)) {
        // Strips trailing carriage returns. A line made only of them gives npos + 1 = 0, so bare
        // is empty.
        const std::string bare = line.substr(0, line.find_last_not_of("\r") + 1);
        if (!bare.empty() && bare[0] == '[') {
            // Any other bracketed section sets the state back to Before, so its lines are copied
            // unchanged.
            part = bare == "[header]" ? Header : (bare == "[data]" ? Data : Before);
        } else if (part == Header && !bare.empty()) {
            if (bare == "Latitude" || bare == "latitude") latitudeColumn = channel;
            ++channel;
        } else if (part == Data && latitudeColumn >= 0) {
            std::istringstream fields(bare);
            std::string field, rebuilt;
            for (int i = 0; fields >> field; ++i) {
                if (i == latitudeColumn) {
                    char moved[32];
                    // Adds 30.0 to the field and writes it with seven decimals, so 45.1234567
                    // becomes 75.1234567. A non-numeric field makes stod throw.
                    std::snprintf(moved, sizeof moved, "%.7f", std::stod(field) + 30.0);
                    field = moved;
                }
                // Fields are rejoined with single spaces, so runs of spaces or tabs collapse.
                rebuilt += (i ? " " : "") + field;
            }
            // Puts back one carriage return if any were stripped.
            line = rebuilt + (line.size() > bare.size() ? "\r" : "");
        }
        out += line + "\n";
    }
    return out;
}

TEST_F(SettingsPopoverTest, AfterASessionWithoutCircuitTheNextSessionsLapsAreShown) {
    testing_support::SessionOptions options;
    options.laps = 2;
    const auto session = testing_support::generateSession(options);
    const auto lonely = dir / "lonely.gld";
    ASSERT_TRUE(testing_support::writeSessionFile(lonely, elsewhere(session.text)));
    open(lonely);
    MVOptionsAndSettings& o = MVOptionsAndSettings::sharedManager();
    // The first session is the altered one, and the loader chose display mode 1 for it.
    ASSERT_EQ(o.displayMode(), 1);  // the loader switched to the whole session

    controller->lapsController().closeCurrentSession();
    // The closed session must be fully gone, with the logo showing, before the next one opens.
    ASSERT_TRUE(MainQueuePump::until([&] { return controller->isLogoOn(); }));
    // The display had switched for want of laps: a session with laps brings them back at once.
    open(writeThreeLapSession("circuit.gld"));
    // The display mode is back to 0 as soon as the open returns. The three laps may still be
    // filling in, hence the wait that follows.
    EXPECT_EQ(o.displayMode(), 0);
    EXPECT_TRUE(MainQueuePump::until([&] { return listedLaps() == 3; })) << listedLaps();
    MVPopOverSettingsViewController popover(manager);
    // A popover built afterwards shows the restored laps mode.
    EXPECT_EQ(popover.displayModeSegment()->selectedSegment(), 0);
}

}  // namespace
