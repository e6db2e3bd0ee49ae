// The compact sample store, and the loading pipeline fed from memory with its lines switched off.
#include "tests/support/ScopedHook.h"
#include "tests/support/SessionGenerator.h"
#include "tests/support/TempDir.h"

#include "session/MVCallWebservice.h"
#include "session/MVGLDFileManager.h"
#include "session/MVGLDFormat.h"
#include "session/MVLaps.h"
#include "session/MVMap.h"
#include "session/MVSampleRows.h"
#include "session/MVSampleValues.h"
#include "session/MVStepTimer.h"

#include "platform/RecentDocuments.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

class CodeRecorder final : public MVParsingProcessDelegate {
  public:
    void parsingStatus(std::int32_t code) override { codes.push_back(code); }
    std::vector<std::int32_t> codes;
};

// ---- store ----------------------------------------------------------------------------------

TEST(SampleStore, RowsReadBackAsWrittenFieldByFieldOrWhole) {
    MVSampleRows built;
    built.beginRow();
    for (const char* field : {"7", "", "3000.5", "a\tb"}) built.appendField(field);
    built.endRow();
    built.beginRow();
    built.endRow();  // a row without fields
    built.push_back({"x"});

    const MVSampleRows written{{"7", "", "3000.5", "a\tb"}, {}, {"x"}};
    EXPECT_EQ(built, written);
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built[0].size(), 4u);
    EXPECT_EQ(built[0][1], "");
    EXPECT_EQ(built[0][3], "a\tb");
    EXPECT_EQ(built[0][4], "");  // past the end: empty
    EXPECT_EQ(built[0], (MVSampleRow{"7", "", "3000.5", "a\tb"}));
    EXPECT_EQ(built[0].fields(), (MVSampleRow{"7", "", "3000.5", "a\tb"}));
    EXPECT_TRUE(built[1].empty());
    EXPECT_EQ(built[1].size(), 0u);
    EXPECT_EQ(built.back().at(0), "x");
    EXPECT_THROW((void)built[0].at(4), std::out_of_range);
    EXPECT_THROW((void)built.at(3), std::out_of_range);
    EXPECT_FALSE(built == (MVSampleRows{{"7", "", "3000.5", "a\tb"}, {}, {"y"}}));
    EXPECT_FALSE(built[2] == (MVSampleRow{"x", ""}));
}

// Rows are packed two characters to a byte, other bytes taking three halves: every kind of text
// reads back as written, whichever way the row was added, and a row taken from the store stays
// whole after the store is gone.
TEST(SampleStore, PackedRowsReadBackAsWritten) {
    const std::string longField(700, '7');  // past the view's own room
    std::string everyByte;
    for (int c = 1; c < 256; ++c) {
        if (c != '\n') everyByte.push_back(static_cast<char>(c));
    }
    const std::vector<MVSampleRow> cases = {
        {"1"},   // one character and the field end: one byte
        {"12"},  // an odd count: the last byte filled up
        {"9", "100000.00", "-2369.981115", "+180.174815", "0001"},
        {"", "", ""},                                 // empty fields
        {"Race", "a\tb", "1e-3", "N/A", "12:00:00"},  // other bytes, escaped
        {"5", everyByte, "6"},
        {longField, "3", longField},
        {"\xcc", "\x0c\xc0", "\xff"},  // bytes whose halves look like the fill or the escape
        {"0123456789.-+0123456789", "x0123456789012345678901234567890y"},  // runs and breaks
    };
    MVSampleRows fieldByField;
    MVSampleRows whole;
    MVSampleRows packed;
    for (const MVSampleRow& row : cases) {
        fieldByField.push_back(row);
        std::string text;
        for (const std::string& field : row) text += field + '\n';
        whole.appendRow(text, {}, {});
        std::string codes;
        MVSampleRows::pack(text, codes);
        packed.appendPackedRow(codes, {}, {});
    }
    std::vector<MVSampleRowView> taken;
    {
        MVSampleRows store = whole;
        for (const MVSampleRowView row : store) taken.push_back(row);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fieldByField[i], cases[i]);
        EXPECT_EQ(whole[i], cases[i]);
        EXPECT_EQ(packed[i], cases[i]);
        EXPECT_EQ(taken[i], cases[i]);
        EXPECT_EQ(taken[i].fields(), cases[i]);
        const MVSampleRowView copy = taken[i];
        EXPECT_EQ(copy, taken[i]);
    }
    std::string digits;
    MVSampleRows::pack("9\n100000.00\n-2369.981115\n+180.174815\n", digits);
    EXPECT_EQ(digits.size(), 19u);  // 37 characters
}

TEST(SampleStore, KeptNumbersAreExactlyTheTextReadAsNumbers) {
    const std::vector<std::string> texts = {"120000.00",
                                            "3000.123456",
                                            "-60.5",
                                            "+3",
                                            "-0",
                                            "1e3",
                                            "2.5E-2",
                                            ".5",
                                            "7.",
                                            "abc",
                                            "12abc",
                                            "",
                                            "0.1",
                                            "3.4028236e38",
                                            "1e400",
                                            "16777217",
                                            "0.30000000000000004441"};
    MVSampleRows rows;
    rows.push_back({"before"});  // rows added before the columns are named get numbers too
    rows.keepNumberColumns({1}, {1});
    for (const auto& text : texts) rows.push_back({"t", text});
    rows.push_back({"short"});  // no field 1: reads as the empty text
    const auto* doubles = rows.doubleColumn(1);
    const auto* floats = rows.floatColumn(1);
    ASSERT_TRUE(doubles && floats);
    EXPECT_EQ(rows.doubleColumn(0), nullptr);
    ASSERT_EQ(doubles->size(), rows.size());
    ASSERT_EQ(floats->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const MVSampleRowView row = rows[i];
        const std::string_view text = row[1];
        const double d = MVGLDFormat::doubleValue(text);
        const float f = MVGLDFormat::floatValue(text);
        EXPECT_EQ(std::memcmp(&(*doubles)[i], &d, sizeof d), 0) << text;
        EXPECT_EQ(std::memcmp(&(*floats)[i], &f, sizeof f), 0) << text;
    }
}

TEST(SampleStore, DroppingTheNumberColumnsKeepsTheRowsAndTheirNumbers) {
    MVSampleRows rows;
    rows.keepNumberColumns({1}, {2});
    for (const char* lat : {"3000.123456", "-60.5", "1e3", "abc"}) rows.push_back({"t", lat, lat});
    const MVSampleRows before = rows;
    const std::vector<double> doubles = *rows.doubleColumn(1);
    const std::vector<float> floats = *rows.floatColumn(2);
    const std::size_t bytes = rows.byteSize();

    rows.dropNumberColumns();
    EXPECT_EQ(rows.doubleColumn(1), nullptr);
    EXPECT_EQ(rows.floatColumn(2), nullptr);
    EXPECT_LE(rows.byteSize() + rows.size() * (sizeof(double) + sizeof(float)), bytes);
    EXPECT_EQ(rows, before);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double d = MVGLDFormat::doubleValue(rows[i][1]);
        const float f = MVGLDFormat::floatValue(rows[i][2]);
        EXPECT_EQ(std::memcmp(&doubles[i], &d, sizeof d), 0) << rows[i][1];
        EXPECT_EQ(std::memcmp(&floats[i], &f, sizeof f), 0) << rows[i][2];
    }
}

// Row starts are 32-bit offsets up to a limit (4 GiB of text) and 64-bit ones past it: with the
// limit lowered, a store that switches on the way, one that reserves past the limit and one that
// stays below it read the same rows, before and after thinning, with and without number columns.
TEST(SampleStore, RowsReadTheSameWithNarrowOrWideRowStarts) {
    std::vector<MVSampleRow> written;
    for (int i = 0; i < 40; ++i) {
        written.push_back({std::to_string(i * 7), std::string(static_cast<std::size_t>(i % 5), 'x'),
                           std::to_string(3000.25 + i)});
    }
    written.push_back({});
    struct Case {
        std::size_t limit;  // 0: the process's own
        std::size_t reserved;
        bool wide;
    } cases[] = {{0, 0, false}, {100, 0, true}, {100, 1000, true}, {1 << 20, 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", reserved " << c.reserved);
        const testing_support::ScopedHook<&MVSampleRows::setNarrowStartLimit> limit(c.limit);
        MVSampleRows rows;
        rows.keepNumberColumns({2}, {0});
        if (c.reserved) rows.reserve(8, c.reserved);
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (i % 2) {
                rows.push_back(written[i]);
                continue;
            }
            std::string fields;
            for (const std::string& field : written[i]) fields += field + '\n';
            const double d = MVGLDFormat::doubleValue(written[i].empty() ? "" : written[i][2]);
            const float f = MVGLDFormat::floatValue(written[i].empty() ? "" : written[i][0]);
            rows.appendRow(fields, std::span(&d, 1), std::span(&f, 1));
        }
        rows.shrinkToFit();
        EXPECT_EQ(rows.hasWideStarts(), c.wide);
        const auto expectRows = [&](const std::vector<std::size_t>& kept) {
            ASSERT_EQ(rows.size(), kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i) {
                EXPECT_EQ(rows[i], written[kept[i]]) << "row " << i;
                EXPECT_EQ((*rows.doubleColumn(2))[i], MVGLDFormat::doubleValue(rows[i][2]));
            }
        };
        std::vector<std::size_t> all(written.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        expectRows(all);
        rows.keepEvery(3, true);
        std::vector<std::size_t> thinned;
        for (std::size_t i = 0; i < written.size(); i += 3) thinned.push_back(i);
        thinned.push_back(written.size() - 1);
        expectRows(thinned);
    }
}

// ---- loading from memory --------------------------------------------------------------------

// A session whose text passes the limit is read with 64-bit row starts, and gives the same rows
// and laps as with 32-bit ones.
TEST(LoadingFromMemory, ASessionPastTheNarrowLimitLoadsTheSame) {
    testing_support::TempDir dir;
    testing_support::SessionOptions options;
    options.laps = 3;
    const std::string text = testing_support::generateSession(options).text;
    MVGLDFileManager narrow;
    narrow.setRecordsUsage(false);
    ASSERT_TRUE(narrow.startGLDProcessWithData(text, dir / "run.gld", false));
    ASSERT_FALSE(narrow.arrayOfSamples().front().hasWideStarts());

    const testing_support::ScopedHook<&MVSampleRows::setNarrowStartLimit> limit(text.size() / 2);
    MVGLDFileManager wide;
    wide.setRecordsUsage(false);
    ASSERT_TRUE(wide.startGLDProcessWithData(text, dir / "run.gld", false));
    ASSERT_TRUE(wide.arrayOfSamples().front().hasWideStarts());
    EXPECT_EQ(wide.arrayOfSamples(), narrow.arrayOfSamples());
    const MVLaps& wideLaps = *wide.arrayOfAllLaps()[0];
    const MVLaps& narrowLaps = *narrow.arrayOfAllLaps()[0];
    ASSERT_EQ(wideLaps.count(), narrowLaps.count());
    for (std::size_t i = 0; i < narrowLaps.count(); ++i) {
        EXPECT_EQ(wideLaps.lapAtIndex(i)->timestampStart(),
                  narrowLaps.lapAtIndex(i)->timestampStart());
        EXPECT_EQ(wideLaps.lapAtIndex(i)->duration(), narrowLaps.lapAtIndex(i)->duration());
    }
}

TEST(LoadingFromMemory, GivesTheListsOfTheFileLoadAndRefusesLikeIt) {
    testing_support::TempDir dir;
    testing_support::SessionOptions options;
    options.laps = 3;
    options.garbageLines = 5;
    options.withLapTiming = true;
    const std::string text = testing_support::generateSession(options).text;
    const auto file = dir.write("run.gld", text);

    MVGLDFileManager fromFile;
    fromFile.setRecordsUsage(false);
    ASSERT_TRUE(fromFile.startGLDProcess(file, false));
    MVGLDFileManager fromMemory;
    fromMemory.setRecordsUsage(false);
    auto codes = std::make_shared<CodeRecorder>();
    fromMemory.setDelegate(codes);
    ASSERT_TRUE(fromMemory.startGLDProcessWithData(text, file, false));

    EXPECT_EQ(fromMemory.gldFileNames(), fromFile.gldFileNames());
    EXPECT_EQ(fromMemory.arrayOfHeaders(), fromFile.arrayOfHeaders());
    EXPECT_EQ(fromMemory.arrayOfSamples(), fromFile.arrayOfSamples());
    EXPECT_EQ(fromMemory.arrayOfFakeIndexes()[0]->values(),
              fromFile.arrayOfFakeIndexes()[0]->values());
    EXPECT_EQ(fromMemory.arrayOfDistances()[0]->values(), fromFile.arrayOfDistances()[0]->values());
    ASSERT_EQ(fromMemory.arrayOfAllLaps()[0]->count(), fromFile.arrayOfAllLaps()[0]->count());
    for (std::size_t i = 0; i < fromFile.arrayOfAllLaps()[0]->count(); ++i) {
        EXPECT_EQ(fromMemory.arrayOfAllLaps()[0]->lapAtIndex(i)->duration(),
                  fromFile.arrayOfAllLaps()[0]->lapAtIndex(i)->duration());
    }
    EXPECT_TRUE(fromMemory.arrayOfGLDURLs().empty());
    EXPECT_EQ(codes->codes.back(), MVParsingStatus::kFinished);

    struct Refused {
        std::string bytes;
        const char* text;
    } refused[] = {{"", "The session file is empty."},
                   {"[header]\r\nTime\xC3\xA9\r\n", "The session file is not plain ASCII text"}};
    for (const auto& r : refused) {
        codes->codes.clear();
        EXPECT_FALSE(fromMemory.startGLDProcessWithData(r.bytes, dir / "bad.gld", false));
        EXPECT_EQ(codes->codes, (std::vector<std::int32_t>{MVParsingStatus::kStarted,
                                                           MVParsingStatus::kNoUsableSample}));
        EXPECT_EQ(fromMemory.lastFailureText().rfind(r.text, 0), 0u)
            << fromMemory.lastFailureText();
        EXPECT_EQ(fromMemory.gldFileNames().size(), 1u);
    }
}

// A loaded session holds its rows as packed text only: the series and plane points made during
// the load are what later steps read of positions, speeds and times, so the number columns the
// reader kept for those walks would only double them for the session's lifetime; and the text of
// digits, points and field ends takes half a byte a character.
TEST(LoadingFromMemory, ALoadedSessionKeepsItsRowsAsTextOnly) {
    testing_support::TempDir dir;
    testing_support::SessionOptions options;
    options.laps = 3;
    options.rateHz = 20;  // thinned: the reader's columns are compacted, then given up
    const std::string text = testing_support::generateSession(options).text;
    MVGLDFileManager manager;
    manager.setRecordsUsage(false);
    ASSERT_TRUE(manager.startGLDProcessWithData(text, dir / "run.gld", false));

    const MVSampleRows& rows = manager.arrayOfSamples().front();
    const std::vector<std::string>& headers = manager.arrayOfHeaders().front();
    for (std::size_t column = 0; column < headers.size(); ++column) {
        EXPECT_EQ(rows.doubleColumn(column), nullptr) << headers[column];
        EXPECT_EQ(rows.floatColumn(column), nullptr) << headers[column];
    }
    std::size_t textBytes = 0;
    for (const MVSampleRowView row : rows) {
        for (const std::string_view field : row) textBytes += field.size() + 1;
    }
    EXPECT_FALSE(rows.hasWideStarts());  // 32-bit row starts
    // Half the text, with at most half a byte a row to fill its last byte.
    EXPECT_LE(rows.byteSize(), (textBytes + rows.size()) / 2 + rows.size() * sizeof(std::uint32_t));
}

// A loaded session's plane points are held once, an x, y pair and a position bit a sample: the
// whole-session map and every lap's map read runs of them in place, each point what converting
// its sample gives.
TEST(LoadingFromMemory, TheMapsReadTheSessionsPlanePointsInPlace) {
    testing_support::TempDir dir;
    testing_support::SessionOptions options;
    options.laps = 3;
    options.withLapTiming = true;
    const std::string text = testing_support::generateSession(options).text;
    MVGLDFileManager manager;
    manager.setRecordsUsage(false);
    ASSERT_TRUE(manager.startGLDProcessWithData(text, dir / "run.gld", false));

    const std::size_t samples = manager.arrayOfSamples().front().size();
    const MVLapPtr whole = manager.arrayOfWholeFileMVLaps().front()->lapAtIndex(0);
    ASSERT_EQ(whole->map()->sectorSegments().size(), 1u);
    const MVMapPoints& route = whole->map()->sectorSegments().front();
    const MVPlanePointsPtr& points = route.planePoints();
    ASSERT_TRUE(points && points->ofSamples());
    EXPECT_EQ(points->size(), samples);
    EXPECT_EQ(route.size(), samples);
    EXPECT_LE(points->byteSize(), samples * (sizeof(MVPoint) + 1));

    const MVSampleValues values(manager);
    const auto& laps = manager.arrayOfAllLaps().front()->data();
    ASSERT_GE(laps.size(), 3u);
    for (const MVLapPtr& lap : laps) {
        for (const MVMapPoints& list : lap->map()->sectorSegments()) {
            EXPECT_EQ(list.planePoints(), points) << lap->number();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const auto sample = static_cast<std::int64_t>(list.first() + i);
                const MV2DSegmentPtr converted = values.segmentWithSampleIndex(sample, *lap);
                EXPECT_EQ(list[i].point(), converted->point()) << sample;
                EXPECT_EQ(list[i].time(), converted->time()) << sample;
            }
        }
    }
}

TEST(LoadingFromMemory, PrintsNothingAndStoresNoUsageWhenSwitchedOff) {
    testing_support::TempDir dir;
    platform::RecentDocuments::shared().clearRecentDocuments();
    auto& defaults = platform::UserDefaults::standard();
    const auto usageBefore = MVCallWebservice::pendingUsageList(defaults);
    testing_support::SessionOptions options;
    options.laps = 2;
    const std::string text = testing_support::generateSession(options).text;

    std::string printed;
    {
        testing_support::ScopedHook<&MVStepTimer::setLinesEnabled> quiet(false);
        testing::internal::CaptureStderr();
        {
            MVGLDFileManager manager;
            manager.setRecordsUsage(false);
            EXPECT_TRUE(manager.startGLDProcessWithData(text, dir / "quiet.gld", false));
        }
        printed = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(printed, "");
    EXPECT_EQ(MVCallWebservice::pendingUsageList(defaults), usageBefore);
    EXPECT_TRUE(platform::RecentDocuments::shared().recentDocumentURLs().empty());

    testing::internal::CaptureStderr();
    { const MVStepTimer timer("switched on again"); }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("switched on again executed"),
              std::string::npos);
}

}  // namespace
