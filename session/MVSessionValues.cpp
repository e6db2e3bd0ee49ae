/*
 * Answers value lookups on one loaded session record (record_) by channel key and sample index. A
 * few keys are computed from the record's series and turned into the display units the record
 * uses: satellites, time, speed, distance, height, delta T, the accelerations and combined G.
 * Every other key reads the row's raw field. stringValueWithSamplesIndex formats those numbers
 * with their units, and the lap helpers build on number() and the elapsed-time series for top
 * speed, duration, timestamp search, location and segment. A missing series, column or field gives
 * kNotAvailable, or kNotAvailableText as text, rather than failing.
 */
#include "session/MVSessionValues.h"

#include "session/MVGLDFormat.h"
#include "session/MVHelperGeometry.h"
#include "session/MVHelperKeys.h"
#include "session/MVHelperMotion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Local alias, so the helpers below compare against the same sentinel the class returns.
constexpr double kNotAvailable = MVSessionValues::kNotAvailable;

// Nothing when there are no headers or when ColumnOfKey answers with a negative column, meaning
// the key is absent.
std::optional<std::size_t> columnOf(const std::vector<std::string>* headers,
                                    const std::string& key) {
    if (!headers) return std::nullopt;
    const std::ptrdiff_t column = MVHelper::ColumnOfKey(*headers, key);
    if (column < 0) return std::nullopt;
    return static_cast<std::size_t>(column);
}

// The leading whole number of a text (blanks skipped, optional sign, digits; saturating); 0
// when the text does not start with one.
std::int64_t integerOf(std::string_view text) {
    // Only space, tab and newline count as blanks. Example: " -42x" gives -42, and "abc" gives 0.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        // Ensures value * 10 + digit stays within kMax. A longer run of digits such as
        // "99999999999999999999" stops at kMax, or at the minimum when a "-" came first.
        if (value > (kMax - digit) / 10)
            return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::string format(const char* pattern, double value) {
    // Output longer than the buffer is cut by snprintf. Each pattern used here takes exactly one
    // double.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

bool isNotAvailable(double value) {
    // Exact comparison: only the sentinel value itself counts as not available.
    return value == kNotAvailable;
}

}  // namespace

namespace {

using Session = MVSessionRecord;

// The field of channel `key` in row `index`, or nothing when the channel or the field is missing.
// A copy: the row's text lives only as long as its view.
std::optional<std::string> rawField(const Session& session, std::int64_t index,
                                    const std::string& key) {
    const auto column = columnOf(session.headers, key);
    // A negative index, a missing rows series or an absent column gives nothing. So does a row
    // past the end, checked next, or a row shorter than the column.
    if (!column || !session.rows || index < 0) return std::nullopt;
    const auto row = static_cast<std::uint64_t>(index);
    if (row >= session.rows->size()) return std::nullopt;
    const MVSampleRowView fields = (*session.rows)[row];
    if (*column >= fields.size()) return std::nullopt;
    return std::string(fields[*column]);
}

// The text of a raw channel: the field as written, a field in exponent form rewritten with "%f".
std::string rawText(const Session& session, std::int64_t index, const std::string& key) {
    const auto field = rawField(session, index, key);
    if (!field) return std::string(MVSessionValues::kNotAvailableText);
    // Example: "1.5E3" becomes "1500.000000". A missing field becomes the not-available text.
    if (field->find_first_of("Ee") != std::string_view::npos) {
        return format("%f", static_cast<double>(MVGLDFormat::floatValue(*field)));
    }
    return std::string(*field);
}

// The number of a raw channel: its text (as rawText gives it) in single precision. Read straight
// from the field unless the field is in exponent form.
double rawNumber(const Session& session, std::int64_t index, const std::string& key) {
    const auto field = rawField(session, index, key);
    // Plain fields are parsed directly. A field equal to the not-available text maps to the
    // sentinel. Exponent or missing fields go through rawText, so an exponent value is first
    // rounded to six decimals by "%f" and then parsed again.
    if (field && field->find_first_of("Ee") == std::string_view::npos) {
        if (*field == MVSessionValues::kNotAvailableText) return kNotAvailable;
        return static_cast<double>(MVGLDFormat::floatValue(*field));
    }
    const std::string text = rawText(session, index, key);
    if (text == MVSessionValues::kNotAvailableText) return kNotAvailable;
    return static_cast<double>(MVGLDFormat::floatValue(text));
}

double elapsed(const Session& session, std::int64_t index) {
    // With no elapsed-time series every sample reads as time 0.
    return session.fakeIndexes ? session.fakeIndexes->valueAtIndex(index) : 0.0;
}

// Samples per second of the step from sample index - 1 to sample index, from the elapsed times
// (whole hundredths); nullopt for the first sample and for a step in which no time passes.
std::optional<double> stepRate(const Session& session, std::int64_t index) {
    // Example: elapsed 10.00 then 10.05 gives 5 hundredths, so 20 samples per second. A step under
    // 0.005 s rounds to 0 and gives nullopt, as does a NaN step.
    if (index <= 0 || !session.fakeIndexes) return std::nullopt;
    const double step = elapsed(session, index) - elapsed(session, index - 1);
    const double hundredths = std::round(step * 100.0);
    if (!(hundredths > 0.0)) return std::nullopt;
    return 100.0 / hundredths;
}

double storedSpeed(const Session& session, std::int64_t index, bool singlePrecision) {
    // Dereferences speeds unchecked, so callers test session.speeds for null first.
    const double speed = session.speeds->valueAtIndex(index);
    // The display path rounds the stored speed through float. The public acceleration methods pass
    // false and keep full double precision.
    return singlePrecision ? static_cast<double>(static_cast<float>(speed)) : speed;
}

double lateralG(const Session& session, std::int64_t index, bool singlePrecision) {
    // The current heading is checked before the step rate, so a missing heading reads as not
    // available even on the first sample. A valid heading on the first sample or a zero-length
    // step gives 0.
    const double heading = rawNumber(session, index, MVHelper::Key_Heading());
    if (isNotAvailable(heading) || !session.speeds) return kNotAvailable;
    const auto rate = stepRate(session, index);
    if (!rate) return 0.0;
    const double headingOld = rawNumber(session, index - 1, MVHelper::Key_Heading());
    if (isNotAvailable(headingOld)) return kNotAvailable;
    return MVHelper::lateralAcceleration(heading, headingOld,
                                         storedSpeed(session, index, singlePrecision), *rate);
}

double longitudinalG(const Session& session, std::int64_t index, bool singlePrecision) {
    // No speeds means not available. The first sample or a zero-length step gives 0 rather than
    // not available.
    if (!session.speeds) return kNotAvailable;
    const auto rate = stepRate(session, index);
    if (!rate) return 0.0;
    return MVHelper::longitudinalAcceleration(storedSpeed(session, index, singlePrecision),
                                              storedSpeed(session, index - 1, singlePrecision),
                                              *rate);
}

}  // namespace

double MVSessionValues::number(std::int64_t index, const std::string& key, const MVLap* lap) const {
    const Session& session = record_;
    // Negative indexes read sample 0.
    if (index < 0) index = 0;
    if (key == MVHelper::Key_Satellites()) {
        const auto field = rawField(session, index, key);
        if (!field) return kNotAvailable;
        // The field's leading integer is masked with kSatelliteMask before it is returned.
        return static_cast<double>(integerOf(*field) & kSatelliteMask);
    }
    if (key == MVHelper::Key_Time() || key == MVHelper::Key_UTCTime()) {
        // Both time keys give elapsed seconds as numbers. A session that is not loaded gives 0.
        return session.loaded ? elapsed(session, index) : 0.0;
    }
    if (key == MVHelper::Key_Speed()) {
        if (!session.speeds) return kNotAvailable;
        const double speed = session.speeds->valueAtIndex(index);
        // Speeds are stored in km/h. Any other unit divides by kKilometresPerMile.
        return !record_.uses(MVSpeedUnit::KilometresPerHour) ? speed / kKilometresPerMile : speed;
    }
    if (key == MVHelper::Key_Distance()) {
        if (!session.distances) return kNotAvailable;
        // Distance counts from the lap's start, or from sample 0 without a lap. Example: 1200 m at
        // index and 1000 m at lap start give 200 m, or 200 * kFeetPerMetre in feet.
        const std::int64_t start = lap ? MVSessionValues::signedIndex(lap->indexStart()) : 0;
        const double metres =
            session.distances->valueAtIndex(index) - session.distances->valueAtIndex(start);
        if (record_.uses(MVDistanceUnit::Feet)) return metres * kFeetPerMetre;
        if (record_.uses(MVDistanceUnit::Mile)) return metres * kMilesPerMetre;
        return metres;
    }
    if (key == MVHelper::Key_Height()) {
        const auto field = rawField(session, index, key);
        if (!field) return kNotAvailable;
        // Height is parsed straight from the field with floatValue, bypassing rawNumber's exponent
        // and not-available handling.
        const double height = static_cast<double>(MVGLDFormat::floatValue(*field));
        return record_.uses(MVHeightUnit::Feet) ? height * kFeetPerMetre : height;
    }
    // Delta T always reads 0.
    if (key == MVHelper::Key_DeltaT()) return 0.0;
    if (key == MVHelper::Key_LatAcc()) return lateralG(session, index, true);
    if (key == MVHelper::Key_LongAcc()) return longitudinalG(session, index, true);
    if (key == MVHelper::Key_CombinedG()) {
        const double lateral = lateralG(session, index, true);
        const double longitudinal = longitudinalG(session, index, true);
        // Not available if either component is. On the first sample both components are 0, so the
        // result is 0.
        if (isNotAvailable(lateral) || isNotAvailable(longitudinal)) return kNotAvailable;
        return std::sqrt(lateral * lateral + longitudinal * longitudinal);
    }
    // Every key not matched above is read as the raw channel number.
    return rawNumber(session, index, key);
}

double MVSessionValues::floatValueWithSamplesIndex(std::int64_t index, const std::string& key,
                                                   const MVLap* lap) const {
    return number(index, key, lap);
}

std::string MVSessionValues::stringValueWithSamplesIndex(std::int64_t index, const std::string& key,
                                                         const MVLap* lap) const {
    if (index < 0) index = 0;
    const Session& session = record_;
    const std::string notAvailable(kNotAvailableText);

    // Built from the Time channel's field, not from a UTC channel. Example: "123456.78" becomes
    // "12:34:56.78". The last part takes up to five characters, and a field shorter than six
    // characters gives not available.
    if (key == MVHelper::Key_UTCTime()) {
        // HHmmss.SS -> HH:mm:ss.SS
        const auto field = rawField(session, index, MVHelper::Key_Time());
        if (!field || field->size() < 6) return notAvailable;
        std::string text(field->substr(0, 2));
        text.append(":").append(field->substr(2, 2)).append(":").append(field->substr(4, 5));
        return text;
    }
    // Only these keys are formatted with units. Any other key returns its raw text with no numeric
    // conversion.
    const bool known = key == MVHelper::Key_Satellites() || key == MVHelper::Key_Speed() ||
                       key == MVHelper::Key_Distance() || key == MVHelper::Key_Height() ||
                       key == MVHelper::Key_Time() || key == MVHelper::Key_LatAcc() ||
                       key == MVHelper::Key_LongAcc() || key == MVHelper::Key_CombinedG();
    if (!known) return rawText(session, index, key);

    const double value = number(index, key, lap);
    if (isNotAvailable(value)) return notAvailable;
    // Satellites are printed as a whole number, with the fraction dropped by the int cast.
    if (key == MVHelper::Key_Satellites()) return std::to_string(static_cast<int>(value));
    if (key == MVHelper::Key_Speed()) {
        return format(record_.uses(MVSpeedUnit::KilometresPerHour) ? "%3.1f km/h" : "%3.1f mph",
                      value);
    }
    if (key == MVHelper::Key_Distance()) {
        if (record_.uses(MVDistanceUnit::Feet)) return format("%3.2f feet", value);
        if (record_.uses(MVDistanceUnit::Mile)) return format("%3.2f miles", value);
        return format("%3.2f m", value);
    }
    if (key == MVHelper::Key_Height()) {
        return format(record_.uses(MVHeightUnit::Feet) ? "%3.2f feet" : "%3.2f m", value);
    }
    if (key == MVHelper::Key_Time()) return format("%3.2f s", value);
    if (key == MVHelper::Key_CombinedG()) return format("%3.2f g", value);
    // Lat acc, long acc: signed. No turn gives a negative zero, which is shown as "+0.00 g".
    const double g = value == 0.0 ? 0.0 : value;
    // Positive values get an explicit "+", and negative ones carry their own "-". Example: 0.25
    // gives "+0.25 g" and -0.3 gives "-0.30 g".
    return format(g >= 0.0 ? "+%3.2f g" : "%3.2f g", g);
}

double MVSessionValues::vmaxWithLap(const MVLap& lap) const {
    const std::optional<double>& stored = lap.topSpeedKilometresPerHour();
    // A top speed already stored on the lap is preferred. Otherwise the lap's speeds are scanned.
    const double kmh = stored ? *stored : topSpeedKilometresPerHour(lap);
    // Dividing the largest speed gives the largest of the divided speeds, to the bit.
    return !record_.uses(MVSpeedUnit::KilometresPerHour) ? kmh / kKilometresPerMile : kmh;
}

double MVSessionValues::topSpeedKilometresPerHour(const MVLap& lap) const {
    const Session& session = record_;
    // No speeds, or an empty series, gives a top speed of 0.
    if (!session.speeds || session.speeds->empty()) return 0.0;
    const std::int64_t first = MVSessionValues::signedIndex(lap.indexStart());
    // Reads past the end give the last speed, so one such read covers them all.
    const auto lastStored = static_cast<std::int64_t>(session.speeds->count()) - 1;
    // Example: with 500 stored speeds and a lap of 450..600, the scan stops at 499. A lap starting
    // past the end reads exactly one index.
    const std::int64_t last =
        std::min(MVSessionValues::signedIndex(lap.indexEnd()), std::max(first, lastStored));
    // Starting from 0 means a lap with only negative speeds reports 0.
    double best = 0.0;
    for (std::int64_t i = first; i <= last; ++i) {
        const double speed = session.speeds->valueAtIndex(i);
        if (speed > best) best = speed;
    }
    return best;
}

double MVSessionValues::durationFromIndexStart(std::int64_t indexStart, std::int64_t indexEnd,
                                               const MVLap& lap) const {
    // Difference of elapsed times at the two indexes. The lap does not change the Time lookup, and
    // an unloaded session gives 0.
    return number(indexEnd, MVHelper::Key_Time(), &lap) -
           number(indexStart, MVHelper::Key_Time(), &lap);
}

std::int64_t MVSessionValues::indexOfSamplesFromTimestamp(const MVLap& lap,
                                                          double timestamp) const {
    const Session& session = record_;
    const auto time = [&](std::int64_t i) {
        // Negative indexes read sample 0's time. An unloaded session reads every time as 0.
        return session.loaded ? elapsed(session, std::max<std::int64_t>(i, 0)) : 0.0;
    };
    const std::int64_t start = MVSessionValues::signedIndex(lap.indexStart());
    const std::int64_t end = MVSessionValues::signedIndex(lap.indexEnd());
    std::int64_t coarse = start;
    // Coarse pass in steps of 100 keeps the last probe within the lap whose time is still before
    // the timestamp.
    for (std::int64_t probe = start; probe <= end && time(probe) < timestamp; probe += 100) {
        coarse = probe;
    }
    // Fine pass: an exact match returns its index, otherwise it returns the index just before the
    // first later time. Example: times 0.0, 0.1, 0.2, 0.3 and timestamp 0.25 give 2. A timestamp
    // earlier than the lap start's time gives start - 1.
    for (std::int64_t i = coarse; i <= end + 1; ++i) {
        const double t = time(i);
        if (t == timestamp) return i;
        if (t > timestamp) return i - 1;
    }
    return coarse;
}

MVLocationPtr MVSessionValues::locationWithSamplesIndex(std::int64_t index) const {
    const Session& session = record_;
    // Without headers, rows or elapsed times the answer is MVLocation::instance(). Otherwise the
    // location is built from the row, with negative indexes read as 0.
    if (!session.headers || !session.rows || !session.fakeIndexes) return MVLocation::instance();
    return MVLocation::location(std::max<std::int64_t>(index, 0), *session.headers, *session.rows,
                                *session.fakeIndexes);
}

void MVSessionValues::forEachRawField(
    const std::string& key, std::int64_t first, std::int64_t last,
    const std::function<void(std::optional<std::string_view>)>& each) const {
    const Session& session = record_;
    const auto column = columnOf(session.headers, key);
    // Calls `each` exactly once per index from first to last inclusive, in order. The callback
    // gets nullopt for an absent column, missing rows, a negative index or a row past the end.
    for (std::int64_t i = first; i <= last; ++i) {
        if (!column || !session.rows || i < 0 ||
            static_cast<std::uint64_t>(i) >= session.rows->size()) {
            each(std::nullopt);
            continue;
        }
        const MVSampleRowView fields = (*session.rows)[static_cast<std::size_t>(i)];
        const std::string_view field = fields[*column];
        // An empty view is a field past the row's end only when the row has no such field.
        if (field.empty() && *column >= fields.size()) {
            each(std::nullopt);
        } else {
            each(field);
        }
    }
}

MV2DSegmentPtr MVSessionValues::segmentWithSampleIndex(std::int64_t index, const MVLap& lap) const {
    const std::int64_t start = MVSessionValues::signedIndex(lap.indexStart());
    const std::int64_t end = MVSessionValues::signedIndex(lap.indexEnd());
    // Clamps into the lap, end first and start second, so a lap with start after end resolves to
    // start.
    if (index > end) index = end;
    if (index < start) index = start;
    const MVLocationPtr location = locationWithSamplesIndex(index);
    // Function-local static, so the reference below stays valid whenever no base location is set.
    static const MVLocation kOrigin;
    const MVLocation& base = record_.baseLocation ? *record_.baseLocation : kOrigin;
    return MVHelper::convertLocationToSegment(*location, base);
}

std::optional<std::size_t> MVSessionValues::indexOfKey(const std::string& key) const {
    return columnOf(record_.headers, key);
}

std::size_t MVSessionValues::rowCount() const {
    return record_.rows ? record_.rows->size() : 0;
}

std::vector<double> MVSessionValues::arrayOfNumbersWithSample(
    const std::vector<std::string>& fields) {
    std::vector<double> numbers;
    for (const std::string& field : fields) {
        // Empty fields and fields laptimingNumber rejects are dropped, so the result can be
        // shorter than the input and positions do not line up.
        if (field.empty()) continue;
        // laptimingNumber drops one leading "+" and takes only whole numbers.
        if (const auto value = MVGLDFormat::laptimingNumber(field)) numbers.push_back(*value);
    }
    return numbers;
}

double MVSessionValues::lateralAccelerationWithSamplesIndex(std::int64_t index) const {
    // Full double-precision speeds. A negative index reads sample 0.
    return lateralG(record_, std::max<std::int64_t>(index, 0), false);
}

double MVSessionValues::longitudinalAccelerationWithSamplesIndex(std::int64_t index) const {
    // Same as the lateral method: double-precision speeds, with negative indexes clamped to 0.
    return longitudinalG(record_, std::max<std::int64_t>(index, 0), false);
}
