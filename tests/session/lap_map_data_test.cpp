// Circuit outline files and lap map geometry.
#include "tests/support/ManualSession.h"
#include "tests/support/TempDir.h"

#include "session/MVGLDFileManager.h"
#include "session/MVHelperGeometry.h"
#include "session/MVLapMapData.h"
#include "session/MVStartFinish.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::ManualSession;
using testing_support::TempDir;

// A drive north-east from 51 N 1 W at 10 Hz, 2 m north and 3 m east a sample, samples 0 to 40;
// samples 10 and 25 have no fix (latitude and longitude 0). The base location lies north-east of
// all of it.
class LapMapGeometry : public ::testing::Test {
  protected:
    static constexpr double kMetresPerDegree = 111200.42443169142;

    static bool fixed(int n) { return n != 10 && n != 25; }
    static MVLocation placeOf(int n) {
        MVLocation place;
        place.setLatitude(51.0 + 2.0 * n / kMetresPerDegree);
        place.setLongitude(-1.0 + 3.0 * n / (kMetresPerDegree * 0.6293203910498374));
        return place;
    }

    void SetUp() override {
        for (int n = 0; n <= 40; ++n) {
            const MVLocation place = placeOf(n);
            drive_.addRow(n / 10.0, 100, fixed(n) ? place.latitude() : 0.0,
                          fixed(n) ? place.longitude() : 0.0,
                          {{"satellites", fixed(n) ? "9" : "0"}});
        }
        drive_.install(manager_);
        base_ = MVLocation::instance();
        base_->setLatitude(51.1);
        base_->setLongitude(-0.9);
        manager_.setBaseLocation(base_);
    }

    // The gate-to-gate lap over samples 5 to 35 with the given sector boundaries (seconds).
    MVLapPtr lapWithSectors(const std::vector<double>& boundaries) const {
        MVLapPtr lap = drive_.lap(5, 35);
        auto sectors = MVSectors::instance();
        for (double b : boundaries) sectors->addValue(b);
        lap->setSectors(sectors);
        return lap;
    }

    MVPoint pointOf(int n) const { return MVHelper::convertLocationToMeter(placeOf(n), *base_); }

    // The list holds samples first .. first + size - 1 as the map draws them.
    void expectSamples(const MVMapPoints& list, int first, int last) const {
        ASSERT_EQ(list.size(), static_cast<std::size_t>(last - first + 1));
        for (int n = first; n <= last; ++n) {
            SCOPED_TRACE("sample " + std::to_string(n));
            const MV2DSegment point = list[static_cast<std::size_t>(n - first)];
            const MVPoint expected = fixed(n) ? pointOf(n) : MVPoint{};
            EXPECT_NEAR(point.point().x, expected.x, 1e-3);
            EXPECT_NEAR(point.point().y, expected.y, 1e-3);
            EXPECT_EQ(point.time(), fixed(n) ? n / 10.0 : 0.0);
        }
    }

    ManualSession drive_{"drive", {"satellites", "time", "latitude", "longitude", "velocity"}};
    MVGLDFileManager manager_;
    MVLocationPtr base_;
};

// One point list per sector, from the sample at or before each boundary to the sample at or before
// the next: neighbouring sectors share their boundary sample. A sample without a fix is a (0, 0)
// point that the bounding box leaves out, so a lap lying wholly south-west of the base location
// gets a box that does not reach (0, 0). With the session's points at hand, as the load has them,
// the lists and the box are the same.
TEST_F(LapMapGeometry, OneListPerSectorAndABoxOfTheLocatedPoints) {
    const auto points =
        MVStartFinish::samplePoints(manager_.arrayOfHeaders()[0], manager_.arrayOfSamples()[0],
                                    manager_.arrayOfFakeIndexes()[0], *base_);
    for (const bool atHand : {false, true}) {
        SCOPED_TRACE(atHand ? "points at hand" : "points converted");
        // 2.05 s lies between samples 20 and 21.
        const MVLapPtr lap = lapWithSectors({0.5, 2.05, 3.5});
        if (atHand) {
            MVLapMapData::fetchMapDataWithLap(*lap, manager_.recordOf(lap.get()), points);
        } else {
            MVLapMapData::fetchMapDataWithLap(*lap, manager_.recordOf(lap.get()));
        }
        const MVMap& map = *lap->map();
        ASSERT_EQ(map.sectorSegments().size(), 2u);
        expectSamples(map.sectorSegments()[0], 5, 20);
        expectSamples(map.sectorSegments()[1], 20, 35);

        EXPECT_NEAR(map.xMin(), pointOf(5).x, 1e-3);
        EXPECT_NEAR(map.yMin(), pointOf(5).y, 1e-3);
        EXPECT_NEAR(map.width(), pointOf(35).x - pointOf(5).x, 1e-3);
        EXPECT_NEAR(map.height(), pointOf(35).y - pointOf(5).y, 1e-3);
        EXPECT_LT(map.xMin() + map.width(), 0.0);
        EXPECT_LT(map.yMin() + map.height(), 0.0);
    }
}

// A lap without sector gates ([start, end]) gets one list; the whole-file lap gets one list of
// every sample of the session.
TEST_F(LapMapGeometry, ALapWithoutGatesAndTheWholeFileLapGetOneList) {
    const MVLapPtr lap = lapWithSectors({0.5, 3.5});
    MVLapMapData::fetchMapDataWithLap(*lap, manager_.recordOf(lap.get()));
    ASSERT_EQ(lap->map()->sectorSegments().size(), 1u);
    expectSamples(lap->map()->sectorSegments()[0], 5, 35);

    const MVLapPtr whole = manager_.arrayOfWholeFileMVLaps()[0]->lapAtIndex(0);
    MVLapMapData::fetchMapDataWithWholeFileLap(*whole, manager_.recordOf(whole.get()));
    ASSERT_EQ(whole->map()->sectorSegments().size(), 1u);
    expectSamples(whole->map()->sectorSegments()[0], 0, 40);
    EXPECT_NEAR(whole->map()->xMin(), pointOf(0).x, 1e-3);
    EXPECT_NEAR(whole->map()->width(), pointOf(40).x - pointOf(0).x, 1e-3);
}

TEST(CircuitOutline, ReadsEveryChannelAndRowWhateverTheLineEnds) {
    TempDir dir;
    for (const std::string eol : {"\r\n", "\n"}) {
        const std::string text = "[header]" + eol + "Time" + eol + "Latitude" + eol + "Longitude" +
                                 eol + "[data]" + eol + "1 3000.0 -60,0" + eol +
                                 "2  3000.6   -60.6" + eol +
                                 "3 3001.2 -61.2";  // no line end after the last row
        const auto file = dir.write("outline.cir", text);
        const auto points = MVLapMapData::readCircuitOutline(file);
        ASSERT_TRUE(points) << (eol == "\n" ? "LF" : "CRLF");
        ASSERT_EQ(points->size(), 3u);
        EXPECT_DOUBLE_EQ((*points)[0].latitude(), 50.0);
        EXPECT_DOUBLE_EQ((*points)[0].longitude(), 1.0);  // west-positive minutes
        EXPECT_DOUBLE_EQ((*points)[2].latitude(), 3001.2 / 60);
    }
}

TEST(CircuitOutline, MalformedFilesGiveNoOutline) {
    TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"no data marker", "[header]\nLatitude\nLongitude\n1 2\n"},
        {"no longitude channel", "[header]\nLatitude\nSpeed\n[data]\n1 2\n"},
        {"short row", "[header]\nTime\nLatitude\nLongitude\n[data]\n1 2\n"},
        {"not a number", "[header]\nLatitude\nLongitude\n[data]\n1 x\n"},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(MVLapMapData::readCircuitOutline(dir.write("bad.cir", text))) << name;
    }
    EXPECT_FALSE(MVLapMapData::readCircuitOutline(dir / "missing.cir"));
    // A circuit record naming no outline gives an empty one.
    auto track = MVTrackInfo::instance();
    track->setUrlFromCustomer(dir.write("user.cir", "[header]\nLatitude\n[data]\n1\n"));
    EXPECT_TRUE(MVLapMapData::mapDataCalculation(track.get(), MVLocation()).empty());
    EXPECT_TRUE(MVLapMapData::mapDataCalculation(nullptr, MVLocation()).empty());
}

}  // namespace
