#include "session/MVDerivedSeries.h"
#include "session/MVGLDFieldReaders.h"
#include "session/MVGLDFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace MVGLDFieldReaders;

// Numbers as the rows hold them, odd ones and damaged ones (cut short, doubled signs, words)
// like those the fuzz corpus holds. A field read is the general reading of the whole field, to
// the last bit; a field that is not one finite number is refused.
TEST(GLDFieldReaders, NumbersReadAsTheGeneralReadingOrNotAtAll) {
    struct Case {
        const char* text;
        std::optional<double> value;  // nullopt: refused
    };
    const Case cases[] = {
        {"2369.981115", 2369.981115},
        {"-180.174815", -180.174815},
        {"+28.80", 28.80},
        {"0", 0.0},
        {"-0", -0.0},
        {"007", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1.5E-3", 0.0015},
        {"-2.5e+2", -250.0},
        {" 12.5\t", 12.5},
        {"123456789012345", 123456789012345.0},
        {"1234567890123456789", 1234567890123456789.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-nan", std::nullopt},
        {"1e400", std::nullopt},
        {"180.106\x01", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        double value = 0.0;
        float single = 0.0f;
        double pair = 0.0;
        float pairSingle = 0.0f;
        const bool read = readNumber(std::string_view(c.text), value);
        ASSERT_EQ(read, c.value.has_value());
        EXPECT_EQ(readNumber(std::string_view(c.text), single), read);
        EXPECT_EQ(readDoubleAndFloat(c.text, pair, pairSingle), read);
        if (!read) continue;
        EXPECT_EQ(value, *c.value);
        EXPECT_EQ(std::signbit(value), std::signbit(*c.value));
        EXPECT_EQ(value, MVGLDFormat::doubleValue(c.text));
        EXPECT_EQ(single, MVGLDFormat::floatValue(c.text));
        EXPECT_EQ(pair, value);
        EXPECT_EQ(pairSingle, single);
    }
}

// The float made from the double must be the float read directly, also where rounding twice
// could differ: halfway between two floats, below the normal floats, at the edges.
TEST(GLDFieldReaders, TheFloatBesideTheDoubleIsTheFloatReadDirectly) {
    const char* const texts[] = {
        "1.00000005960464477539062500001",  // just above halfway between 1 and the next float
        "1.000000059604644775390625",       // exactly halfway: ties to even
        "16777217",                         // halfway between two whole floats
        "1e-40",                            // below the normal floats
        "1.1754942e-38",
        "3.4028235e38",
        "0.1",
        "-180.088146",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        double value = 0.0;
        float single = 0.0f;
        float direct = 0.0f;
        ASSERT_TRUE(readDoubleAndFloat(text, value, single));
        ASSERT_TRUE(readNumber(std::string_view(text), direct));
        EXPECT_EQ(single, direct);
        EXPECT_EQ(single, MVGLDFormat::floatValue(text));
    }
}

// Times of day HHMMSS[.fraction]: hours past 23 wrap over midnight, minutes and seconds past 59
// and any other form are refused; the plain value is the field as one number.
TEST(GLDFieldReaders, TimesOfDayOverMidnightAndDamagedTimes) {
    struct Case {
        const char* text;
        std::optional<double> secondsOfDay;
        double plain;
    };
    const Case cases[] = {
        {"100000.00", 36000.0, 100000.0},
        {"235959.99", 86399.99, 235959.99},
        {"240000.00", 0.0, 240000.0},
        {"240001.5", 1.5, 240001.5},
        {"253010", 3600.0 + 30 * 60 + 10, 253010.0},
        {"000000", 0.0, 0.0},
        {" 120000.2\t", 43200.2, 120000.2},
        {"120000.123456789", 43200.123456789, 120000.123456789},
        {"120000.1234567891", std::nullopt, 0},
        {"126000", std::nullopt, 0},
        {"120060", std::nullopt, 0},
        {"12000", std::nullopt, 0},
        {"120000.", std::nullopt, 0},
        {"120000,5", std::nullopt, 0},
        {"-120000", std::nullopt, 0},
        {"+120000", std::nullopt, 0},
        {"12:00:00", std::nullopt, 0},
        {"120000.2x", std::nullopt, 0},
        {"1e5", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        double secondsOfDay = -1.0;
        double plain = -1.0;
        const bool read = readTime(c.text, secondsOfDay, plain);
        ASSERT_EQ(read, c.secondsOfDay.has_value());
        // The elapsed-time reading agrees on which texts are times.
        const std::optional<double> general = MVDerivedSeries::secondsOfDayWithTimeText(c.text);
        ASSERT_EQ(general.has_value(), read);
        if (!read) continue;
        EXPECT_NEAR(secondsOfDay, *c.secondsOfDay, 1e-9);
        EXPECT_EQ(secondsOfDay, *general);
        EXPECT_EQ(plain, c.plain);
        EXPECT_EQ(plain, MVGLDFormat::doubleValue(c.text));
    }
}

// The kept channels' fields of a line: blanks at the ends trimmed, runs of spaces one separator
// (or, with EachSpace, each space one), a line that does not reach the last kept channel refused.
TEST(GLDFieldReaders, FieldsOfTheKeptChannels) {
    using Runs = MVGLDReader::SpaceRuns;
    struct Case {
        const char* line;
        std::vector<std::size_t> columns;
        Runs runs;
        std::optional<std::vector<std::string>> fields;
    };
    const Case cases[] = {
        {"9 100000.00 2369.981115 180.174815 28.80",
         {0, 1, 2, 3, 4},
         Runs::Collapse,
         std::vector<std::string>{"9", "100000.00", "2369.981115", "180.174815", "28.80"}},
        {"\t 9   100000.00  2369.98 \t",
         {0, 1, 2},
         Runs::Collapse,
         std::vector<std::string>{"9", "100000.00", "2369.98"}},
        {"a b c d e f g h i j k", {1, 9}, Runs::Collapse, std::vector<std::string>{"b", "j"}},
        {"a  b c", {0, 1, 2}, Runs::EachSpace, std::vector<std::string>{"a", "", "b"}},
        {"a\tb c", {0, 1}, Runs::Collapse, std::vector<std::string>{"a\tb", "c"}},
        {"1 2", {0, 1, 2}, Runs::Collapse, std::nullopt},
        {"", {0}, Runs::Collapse, std::nullopt},
        {"   ", {0}, Runs::Collapse, std::nullopt},
        {"9 100006.40 2369.981115 180.106", {0, 1, 2, 3, 4}, Runs::Collapse, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"");
        std::vector<std::string_view> fields;
        const bool split = splitFields(c.line, c.columns, fields, c.runs);
        ASSERT_EQ(split, c.fields.has_value());
        if (!split) continue;
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), *c.fields);
    }
    std::string scratch;
    EXPECT_EQ(withDecimalPoints("2369,981115", scratch), "2369.981115");
    EXPECT_EQ(withDecimalPoints("28.80", scratch), "28.80");
}

}  // namespace
