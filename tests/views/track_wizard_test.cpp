// The track wizard: the nearest-point rule, clicks on the whole-session route of a generated
// session that no circuit matched, and the sheet's Yes, Default and Cancel.
#include "tests/support/ContrastRatio.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"
#include "tests/views/TrackViewsFixtures.h"

#include "views/MVTrackMapLayers.h"
#include "views/MVTrackWizardView.h"
#include "views/MVTrackWizardWindowController.h"

#include "widgets/MVHelperColors.h"

#include "session/MVGLDFileManager.h"
#include "session/MVOptionsAndSettings.h"

#include "platform/UserDefaults.h"

#include <QLabel>
#include <QLineF>
#include <QPolygonF>
#include <QSlider>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using track_fixtures::at;

// The cases pin down the rule. Points strictly closer than the threshold form runs. Indexes in the
// first ten are ignored, and only the first run that ends before the route's last point counts.
// Its closest point wins, with the earlier index on a tie, and 0 means none was found.
TEST(TrackWizardNearestPoint, FirstEndedRunOfClosePoints) {
    const MV2DSegmentPtr far = at(50, 50);
    // Builds a route of length points all at (50, 50), except the listed indexes, which are placed
    // at (distance, 0) from the click at the origin.
    auto route = [&](std::vector<std::pair<size_t, double>> close, size_t length) {
        std::vector<MV2DSegmentPtr> r(length, far);
        for (auto [index, distance] : close) r[index] = at(distance, 0);
        return r;
    };
    struct Case {
        const char* name;
        std::vector<MV2DSegmentPtr> route;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"no close point", route({}, 30), 0},
        {"close only within the first ten", route({{3, 0.5}, {4, 0.2}, {5, 0.4}}, 30), 0},
        {"closest of the run", route({{12, 0.5}, {13, 0.1}, {14, 0.3}}, 30), 13},
        {"tie: the earlier", route({{15, 0.4}, {16, 0.2}, {17, 0.2}}, 30), 16},
        {"later run ignored", route({{20, 0.5}, {21, 0.6}, {25, 0.01}}, 30), 20},
        {"run reaches the last point", route({{27, 0.5}, {28, 0.2}, {29, 0.1}}, 30), 0},
        {"at the threshold is not close", route({{12, 1.0}}, 30), 0},
    };
    for (const Case& c : cases) {
        // The click is at (0, 0) with threshold 1.0, so a point exactly 1.0 away does not count as
        // close.
        EXPECT_EQ(MVTrackWizardView::findSegmentAtWholeLap(MVMapPoints(c.route), {0, 0}, 1.0),
                  c.expected)
            << c.name;
    }
}

// One generated session without gates, loaded on a manager whose circuit database is empty: no
// circuit, no lap, only the whole-session lap.
class TrackWizardTest : public ::testing::Test {
  protected:
    // The session is built and loaded once for the whole suite. The manager is shared, so a test
    // that changes it, such as the default record at 480, must undo the change.
    static void SetUpTestSuite() {
        dir = new testing_support::TempDir();
        manager = new MVGLDFileManager();
        testing_support::SessionOptions options;
        options.laps = 3;
        const auto session = testing_support::generateSession(options);
        ASSERT_TRUE(testing_support::writeSessionFile(*dir / "nogates.gld", session.text));
        // An empty circuit database means no circuit matches, leaving no gates and therefore no
        // detected lap.
        std::ofstream(*dir / "empty.xml") << "<?xml version=\"1.0\"?>\n<circuits>\n</circuits>\n";
        manager->setShippedCircuitDatabase(*dir / "empty.xml");
        bool loaded = false;
        // The load runs on a second thread, which is joined before loaded is read.
        std::thread([&] { loaded = manager->loadGLDFileWithURL(*dir / "nogates.gld"); }).join();
        ASSERT_TRUE(loaded);
    }
    static void TearDownTestSuite() {
        delete manager;
        delete dir;
    }
    void SetUp() override {
        // The SetUp guards enforce the suite's precondition: one lap with no data, so only the
        // whole-session lap carries the route.
        ASSERT_EQ(manager->arrayOfMVLaps().size(), 1u);
        ASSERT_TRUE(manager->arrayOfMVLaps()[0]->data().empty());
        whole = manager->arrayOfWholeFileMVLaps()[0]->data().front();
        view = std::make_unique<MVTrackWizardView>(*manager);
        // Each test starts from a view given the whole-session lap's map through makeACopy.
        view->setWholeMap(whole->map()->makeACopy());
        view->resize(800, 600);
    }
    // The whole map has a single sector segment, which is the entire route.
    const MVMapPoints& route() const { return view->wholeMap()->sectorSegments().front(); }
    QPointF onScreen(MVPoint p) const {
        const MVTrackMapViewport vp = view->viewport();
        const MVViewPoint s = vp.toScreen(vp.project(p));
        return {s.x, s.y};
    }
    void clickOnRoute(size_t index, bool shift) {
        // Clicks exactly on the screen projection of the route's point at index.
        view->clickAt(onScreen(route()[index].point()), shift);
    }

    // These raw pointers are created in SetUpTestSuite and deleted in TearDownTestSuite.
    static testing_support::TempDir* dir;
    static MVGLDFileManager* manager;
    MVLapPtr whole;
    std::unique_ptr<MVTrackWizardView> view;
};

testing_support::TempDir* TrackWizardTest::dir = nullptr;
MVGLDFileManager* TrackWizardTest::manager = nullptr;

TEST_F(TrackWizardTest, RouteHoldsOnePointPerSampleFromSampleZero) {
    EXPECT_EQ(whole->indexStart(), 0u);
    ASSERT_EQ(whole->map()->sectorSegments().size(), 1u);
    EXPECT_EQ(route().size(), manager->arrayOfSamples()[0].size());
    // indexEnd is inclusive, so 0 through indexEnd holds indexEnd + 1 samples.
    EXPECT_EQ(route().size(), whole->indexEnd() + 1);
}

TEST_F(TrackWizardTest, PlainAndShiftClicksSetTheGates) {
    // No record yet: a Shift-click makes none and is refused in red at the click.
    view->setTrackInfo(nullptr);
    // A Shift-click sets the finish gate, so with no record yet there is nothing to add it to. The
    // count stays 0, and the label marks the click.
    clickOnRoute(400, true);
    EXPECT_FALSE(view->trackInfo());
    EXPECT_EQ(view->lapDetected(), 0);
    EXPECT_EQ(view->labelString(), "0 Laps detected");
    ASSERT_TRUE(view->labelPoint());
    EXPECT_NEAR(view->labelPoint()->x, route()[400].point().x, 1.0);

    clickOnRoute(400, false);
    ASSERT_TRUE(view->trackInfo());
    const MVPreviousNextLocationPtr start = view->trackInfo()->sfLocations();
    ASSERT_TRUE(start);
    EXPECT_FALSE(view->trackInfo()->sfLocations2());
    // The generated session has three laps, so a start/finish gate on the route must cross it at
    // least twice.
    EXPECT_GE(view->lapDetected(), 2);
    EXPECT_EQ(view->labelString(), QString("%1 Laps detected").arg(view->lapDetected()));
    ASSERT_TRUE(view->flagPoint());
    // The flag is allowed to sit within 3 units of the clicked point rather than on it, which
    // leaves room for snapping to a nearby route point.
    EXPECT_NEAR(view->flagPoint()->x, route()[400].point().x, 3.0);
    EXPECT_NEAR(view->flagPoint()->y, route()[400].point().y, 3.0);

    clickOnRoute(520, true);
    EXPECT_EQ(view->trackInfo()->sfLocations(), start);
    ASSERT_TRUE(view->trackInfo()->sfLocations2());
    ASSERT_TRUE(view->flagPoint2());
    // The message moves to the finish flag, which is the newest gate.
    EXPECT_EQ(view->labelPoint(), view->flagPoint2());

    // Away from the route: refused, the gates stay.
    const std::int64_t count = view->lapDetected();
    // (2, 2) lies in the corner, away from the route.
    view->clickAt(QPointF(2, 2), false);
    EXPECT_EQ(view->labelString(), MVTrackWizardView::kNotValid);
    EXPECT_EQ(view->lapDetected(), count);
    ASSERT_TRUE(view->trackInfo()->sfLocations2());

    clickOnRoute(400, false);  // a new start/finish drops the finish gate
    EXPECT_FALSE(view->trackInfo()->sfLocations2());
    EXPECT_FALSE(view->flagPoint2());
}

// A refusal stands on the click, a lap count below and right of its gate: near any edge of the
// map the message is moved back inside it, whole.
TEST_F(TrackWizardTest, MessagesNearTheEdgesStayInsideTheMap) {
    const QRectF map = QRectF(view->rect());
    // The click points cover the middle of each edge, a corner and the centre. The centre comes
    // last because 371 reads the label it leaves.
    for (const QPointF at : {QPointF(400, 1), QPointF(1, 300), QPointF(799, 300), QPointF(400, 599),
                             QPointF(1, 1), QPointF(400, 300)}) {
        view->clickAt(at, false);
        ASSERT_EQ(view->labelString(), MVTrackWizardView::kNotValid) << at.x() << ", " << at.y();
        const std::optional<QRectF> box = view->labelRect();
        ASSERT_TRUE(box);
        EXPECT_TRUE(map.contains(*box)) << at.x() << ", " << at.y();
        // A nonzero width shows that clamping did not shrink the message away to nothing.
        EXPECT_GT(box->width(), 0);
    }
    // In the middle it stands on the click: its lower left corner there.
    EXPECT_EQ(view->labelRect()->bottomLeft(), QPointF(400, 300));
    // A lap count at a gate near the lower right corner.
    clickOnRoute(400, false);
    const QPointF gate = onScreen(*view->labelPoint());
    // Shrinks the view until the gate is 30 px from the right edge and 10 px from the bottom, so a
    // box below and right of it must be pushed back inside.
    view->resize(static_cast<int>(gate.x()) + 30, static_cast<int>(gate.y()) + 10);
    ASSERT_TRUE(view->labelRect());
    EXPECT_TRUE(QRectF(view->rect()).contains(*view->labelRect()));
}

// "0 Laps detected" at a Shift-click on the route, and a lap count at its gate, stand clear of the
// drawn route: no point of it, followed pixel by pixel, lies in the message's box.
TEST_F(TrackWizardTest, MessagesStandClearOfTheRoute) {
    // The route is drawn as a polyline, so the legs tested below are the ones on screen.
    const QPolygonF drawn = MVTrackMapLayers::polyline(view->viewport(), route(), true);
    const auto runsThrough = [&](const QRectF& box) {
        for (qsizetype i = 1; i < drawn.size(); ++i) {
            const QLineF leg(drawn[i - 1], drawn[i]);
            // Each leg is sampled at steps of at most one pixel. A leg 3.2 long gets 4 steps at 0,
            // 0.25 up to 1, and a zero-length leg still gets 1 step.
            const int steps = std::max(1, static_cast<int>(std::ceil(leg.length())));
            for (int k = 0; k <= steps; ++k) {
                if (box.contains(leg.pointAt(static_cast<double>(k) / steps))) return true;
            }
        }
        return false;
    };
    for (const double share : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        // The index is truncated: on a route of 1001 points, 0.1 gives 100.
        const size_t index = static_cast<size_t>(share * static_cast<double>(route().size()));
        SCOPED_TRACE(index);
        // Clearing the record makes the Shift-click that follows give "0 Laps detected" rather
        // than a finish gate.
        view->setTrackInfo(nullptr);
        clickOnRoute(index, true);
        ASSERT_EQ(view->labelString(), "0 Laps detected");
        ASSERT_TRUE(view->labelRect());
        EXPECT_FALSE(runsThrough(*view->labelRect()));
        clickOnRoute(index, false);
        ASSERT_TRUE(view->labelRect());
        EXPECT_FALSE(runsThrough(*view->labelRect())) << view->labelString().toStdString();
    }
}

TEST_F(TrackWizardTest, EmptyRouteRefusesEveryClick) {
    // Refusal is checked both with an empty route and with a route of one point.
    view->setWholeMap(track_fixtures::map({}, 0, 0, 0, 0));
    view->clickAt(QPointF(400, 300), false);
    EXPECT_EQ(view->labelString(), MVTrackWizardView::kNotValid);
    view->setWholeMap(track_fixtures::map({{at(3, 4)}}, 3, 4, 0, 0));
    view->clickAt(QPointF(400, 300), false);
    EXPECT_EQ(view->labelString(), MVTrackWizardView::kNotValid);
    EXPECT_FALSE(view->trackInfo());
}

// Records every track record the sheet hands to its delegate, in order.
class Recorder : public TrackWizardDelegate {
  public:
    void chosenTrackIno(MVTrackInfoPtr record) override { chosen.push_back(std::move(record)); }
    std::vector<MVTrackInfoPtr> chosen;
};

// Inherits the suite's loaded manager and adds a sheet over the whole-session lap with no record
// and a gate width of 25.
class TrackWizardSheetTest : public TrackWizardTest {
  protected:
    void SetUp() override {
        TrackWizardTest::SetUp();
        options.setGateWidth(25);
        sheet = std::make_unique<MVTrackWizardWindowController>(
            nullptr, whole, std::vector<MV2DSegmentPtr>{}, nullptr, *manager, options);
        sheet->setDelegate(&recorder);
        sheet->trackWizardView()->resize(800, 600);
        sheet->showSheet();
    }
    void clickSheetRoute(size_t index) {
        MVTrackWizardView* map = sheet->trackWizardView();
        const MVTrackMapViewport vp = map->viewport();
        const auto& points = map->wholeMap()->sectorSegments().front();
        const MVViewPoint s = vp.toScreen(vp.project(points[index].point()));
        map->clickAt(QPointF(s.x, s.y), false);
    }
    testing_support::TempDir temp;
    // The declaration order matters: defaults uses temp and options uses defaults, so they are
    // built in this order.
    platform::UserDefaults defaults{temp / "defaults.json"};
    MVOptionsAndSettings options{defaults};
    Recorder recorder;
    std::unique_ptr<MVTrackWizardWindowController> sheet;
};

TEST_F(TrackWizardSheetTest, YesNeedsLapsAndStoresTheSlidersWidth) {
    EXPECT_EQ(sheet->trackLabel()->text(), "");
    EXPECT_EQ(sheet->sfLocationsLabel()->text(), "");
    EXPECT_EQ(sheet->gateWidthLabel()->text(), "25");
    // A Yes with no detected lap leaves the sheet open and reports nothing.
    sheet->yesButton();  // 0 laps
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(recorder.chosen.empty());

    clickSheetRoute(400);
    const MVLocationPtr& next =
        sheet->trackWizardView()->trackInfo()->sfLocations()->nextLocation();
    EXPECT_EQ(sheet->sfLocationsLabel()->text(),
              QString::asprintf("(%f, %f)", next->latitude(), next->longitude()));
    sheet->sliderGateWidth()->setValue(30);
    EXPECT_EQ(sheet->gateWidthLabel()->text(), "30");
    EXPECT_EQ(sheet->trackWizardView()->gateWidth(), 30);
    // Moving the slider changes the label and the map's gate width, but the stored option changes
    // only on Yes.
    EXPECT_EQ(options.gateWidth(), 25);
    sheet->yesButton();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(recorder.chosen.size(), 1u);
    EXPECT_EQ(recorder.chosen[0], sheet->trackWizardView()->trackInfo());
    EXPECT_EQ(options.gateWidth(), 30);
}

TEST_F(TrackWizardSheetTest, DefaultRestoresTheFirstParseAndCancelKeepsTheWidth) {
    auto first = MVTrackInfo::instance();
    first->setTrackName("First");
    auto gate = MVPreviousNextLocation::instance();
    gate->nextLocation()->setLatitude(39.5);
    gate->nextLocation()->setLongitude(-3.0);
    first->setSfLocations(gate);
    // The default record is placed on the suite's shared manager, which is why it is cleared at
    // 494.
    manager->setDefaultTrackInfo(first);
    clickSheetRoute(400);
    sheet->sliderGateWidth()->setValue(40);

    sheet->defaultButton();
    EXPECT_TRUE(sheet->isVisible());
    // Default puts the stored width of 25 back on the slider and the map, discarding the slider's
    // 40.
    EXPECT_EQ(options.gateWidth(), 25);
    EXPECT_EQ(sheet->sliderGateWidth()->value(), 25);
    EXPECT_EQ(sheet->trackWizardView()->gateWidth(), 25);
    const MVTrackInfoPtr restored = sheet->trackWizardView()->trackInfo();
    ASSERT_TRUE(restored);
    // The restored record is a different object with the same gate.
    EXPECT_NE(restored, first);  // a copy
    EXPECT_EQ(restored->sfLocations()->nextLocation()->latitude(), 39.5);
    EXPECT_EQ(sheet->sfLocationsLabel()->text(), QString::asprintf("(%f, %f)", 39.5, -3.0));
    manager->setDefaultTrackInfo(nullptr);

    sheet->sliderGateWidth()->setValue(40);
    // Cancel closes the sheet without storing the slider's width or reporting a record.
    sheet->cancelButton();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(options.gateWidth(), 25);
    EXPECT_TRUE(recorder.chosen.empty());
}

using testing_support::contrastRatio;

// What a label is drawn on: the nearest of itself and its parents that fills its background.
QColor backgroundOf(const QWidget* widget) {
    // Walks up from the label to the first widget that fills its background, falling back to white
    // when none does.
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget->autoFillBackground()) return widget->palette().color(QPalette::Window);
    }
    return QColor(Qt::white);
}

// Every text of the sheet, the click hints, the gate width and its value, the circuit name and
// the coordinates, and both kinds of message on the map, read at 4.5:1 or better.
TEST_F(TrackWizardSheetTest, TextsReadOnTheirBackgrounds) {
    // The click first fills the coordinates label, so it is among the labels checked.
    clickSheetRoute(400);
    int texts = 0;
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        // Empty labels are skipped, because there is no text whose contrast could be read.
        if (label->text().isEmpty()) continue;
        ++texts;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(contrastRatio(label->palette().color(QPalette::WindowText), backgroundOf(label)),
                  4.5);
    }
    EXPECT_GE(texts, 5);  // two hints, the coordinates, "Gate width (m)" and its value
    MVTrackWizardView* map = sheet->trackWizardView();
    // Both map messages, the lap count and the refusal, are checked against this dark blue.
    const QColor mapColour = MVHelper::Gui::DarkBlueColor();
    EXPECT_GE(contrastRatio(map->messageColor(), mapColour), 4.5);
    map->clickAt(QPointF(2, 2), false);
    ASSERT_EQ(map->labelString(), MVTrackWizardView::kNotValid);
    EXPECT_GE(contrastRatio(map->messageColor(), mapColour), 4.5);
}

TEST(TrackWizardLabels, NameAndGatesOfTheRecord) {
    MVGLDFileManager manager;
    testing_support::TempDir temp;
    platform::UserDefaults defaults{temp / "defaults.json"};
    MVOptionsAndSettings options{defaults};
    auto track = MVTrackInfo::instance();
    track->setTrackName("Larkfield");
    auto start = MVPreviousNextLocation::instance();
    start->nextLocation()->setLatitude(1.5);
    start->nextLocation()->setLongitude(2.25);
    auto finish = MVPreviousNextLocation::instance();
    finish->nextLocation()->setLatitude(-3);
    finish->nextLocation()->setLongitude(4);
    track->setSfLocations(start);
    track->setSfLocations2(finish);
    // With no whole lap, only the record feeds the labels. Both gates show as Start and Finish
    // with six decimals.
    MVTrackWizardWindowController sheet(nullptr, nullptr, {}, track, manager, options);
    EXPECT_EQ(sheet.trackLabel()->text(), "Larkfield");
    EXPECT_EQ(sheet.sfLocationsLabel()->text(),
              "Start (1.500000, 2.250000) Finish (-3.000000, 4.000000)");
    // The same record is reused after renaming, so an empty name must give an empty label.
    track->setTrackName("");
    MVTrackWizardWindowController nameless(nullptr, nullptr, {}, track, manager, options);
    EXPECT_EQ(nameless.trackLabel()->text(), "");
}

}  // namespace
