/*
 * Derives per-row speed, elapsed time and cumulative distance from sample rows, plus helpers that
 * read HHMMSS.SS time text. Each fetch finds its column by header key and uses the store's parsed
 * numeric column when there is one, otherwise it parses each row's text field. Values are rounded
 * to hundredths before being stored. Distances integrate speed over the elapsed-time steps, so
 * they need both earlier series. typicalStep and isSparseStep then summarise the elapsed-time
 * series.
 */
#include "session/MVDerivedSeries.h"

#include "session/MVGLDFormat.h"
#include "session/MVHelperKeys.h"
#include "session/MVStepTimer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Step taken when the raw time goes backwards without crossing a minute boundary and the two
// times of day cannot be read.
constexpr double kBackwardsStep = 0.1;

// A negative column means the channel is missing, and gives an empty field.
std::string_view fieldOf(const MVSampleRowView& row, std::ptrdiff_t column) {
    if (column < 0) return {};
    return row[static_cast<std::size_t>(column)];  // empty past the row's end
}

// First tries an exact parse, which must consume the whole text and give a finite value. Anything
// else, such as "12.5x" or an empty field, goes to MVGLDFormat::doubleValue.
double doubleValue(std::string_view text) {
    double value = 0.0;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), last, value);
    if (ec == std::errc() && ptr == last && std::isfinite(value)) return value;
    return MVGLDFormat::doubleValue(text);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Callers check both characters are digits first: "093015" at position 2 gives 30.
int twoDigits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

MVSpeedsPtr MVDerivedSeries::fetchSpeedsWithArrayOfHeader(const std::vector<std::string>& headers,
                                                          const MVSampleRows& samples,
                                                          double speedUnitScale) {
    const MVStepTimer timer("MVDerivedSeries::fetchSpeedsWithArrayOfHeader");
    auto speeds = MVSpeeds::instance();
    const std::ptrdiff_t column = MVHelper::ColumnOfKey(headers, MVHelper::Key_Speed());
    std::vector<double> values;
    values.reserve(samples.size());
    const std::vector<float>* stored =
        column >= 0 ? samples.floatColumn(static_cast<std::size_t>(column)) : nullptr;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Both paths give a single-precision value before scaling, so the stored column and the
        // text field produce the same speed.
        const float value =
            stored ? (*stored)[i] : MVGLDFormat::floatValue(fieldOf(samples[i], column));
        // Example: 10.0 in the file's unit with a scale of 3.6 becomes 36.0 km/h.
        const double speed = static_cast<double>(value) * speedUnitScale;
        values.push_back(MVNumberList::roundToHundredth(speed));
    }
    speeds->setData(std::move(values));
    return speeds;
}

MVFakeIndexesPtr MVDerivedSeries::fetchIndexesWithArrayOfHeader(
    const std::vector<std::string>& headers, const MVSampleRows& samples) {
    const MVStepTimer timer("MVDerivedSeries::fetchIndexesWithArrayOfHeader");
    auto indexes = MVFakeIndexes::instance();
    // With no rows the series stays empty and row 0 gets no value.
    if (samples.empty()) return indexes;
    const std::ptrdiff_t column = MVHelper::ColumnOfKey(headers, MVHelper::Key_Time());
    std::vector<double> values;
    values.reserve(samples.size());
    values.push_back(0.0);

    // The raw HHMMSS.SS numbers, from the store when it keeps them (the same value as read here).
    const std::vector<double>* stored =
        column >= 0 ? samples.doubleColumn(static_cast<std::size_t>(column)) : nullptr;
    const auto rawAt = [&](std::size_t i) {
        return stored ? (*stored)[i] : doubleValue(fieldOf(samples[i], column));
    };
    // Row 0's time of day is read once, as the anchor for every row that crosses a minute
    // boundary.
    const std::optional<double> firstTimeOfDay =
        secondsOfDayWithTimeText(fieldOf(samples[0], column));
    double previousRaw = rawAt(0);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double raw = rawAt(i);
        const double step = raw - previousRaw;
        const double previous = values.back();
        double value = previous;
        // Example: with row 0 at "093000.00" (34200 s), a row at "093100.00" after "093059.90" has
        // a raw step of 40.1. It gets 34260 - 34200 = 60.0, measured from row 0 rather than from
        // the previous row.
        if (step >= kMinuteBoundaryStep) {
            const std::optional<double> timeOfDay =
                secondsOfDayWithTimeText(fieldOf(samples[i], column));
            // When either time of day cannot be read, the row keeps the previous value.
            if (timeOfDay && firstTimeOfDay) {
                value = *timeOfDay - *firstTimeOfDay;
                // Past midnight: row 0 at 235959 (86399 s) and a row at 000100 (60 s) give -86339
                // + 86400 = 61.
                if (value < 0.0) value += kSecondsPerDay;
            }
        } else if (step < 0.0) {
            // Midnight within a minute: the real interval between the two times of day, so
            // that rates other than 10 Hz stay exact; 0.1 s only when either cannot be read.
            const auto now = secondsOfDayWithTimeText(fieldOf(samples[i], column));
            const auto before = secondsOfDayWithTimeText(fieldOf(samples[i - 1], column));
            double interval = kBackwardsStep;
            if (now && before) {
                // Example: "235959.90" to "000000.00" gives 0 - 86399.9 + 86400 = 0.1 s.
                interval = *now - *before;
                if (interval < 0.0) interval += kSecondsPerDay;
                // Intervals of zero, or of a minute or more, fall back to the fixed 0.1 s step.
                if (interval <= 0.0 || interval >= 60.0) interval = kBackwardsStep;
            }
            value = previous + interval;
        } else {
            // Within a minute the raw step is plain seconds: "093015.20" to "093015.30" adds 0.1.
            // An equal raw time repeats the previous value.
            value = previous + step;
        }
        // The next row builds on this rounded value.
        values.push_back(MVNumberList::roundToHundredth(value));
        // Steps are always taken between raw numbers, never between elapsed times.
        previousRaw = raw;
    }
    indexes->setData(std::move(values));
    return indexes;
}

// Out-of-range rows read 0. Otherwise the stored numeric column is used when present, else the
// row's text.
double MVDerivedSeries::timeValueWithIndex(std::size_t index,
                                           const std::vector<std::string>& headers,
                                           const MVSampleRows& samples) {
    if (index >= samples.size()) return 0.0;
    const std::ptrdiff_t column = MVHelper::ColumnOfKey(headers, MVHelper::Key_Time());
    if (column >= 0) {
        if (const auto* stored = samples.doubleColumn(static_cast<std::size_t>(column))) {
            return (*stored)[index];
        }
    }
    // A missing channel reaches here with column -1 and reads from an empty field.
    return doubleValue(fieldOf(samples[index], column));
}

MVDistancesPtr MVDerivedSeries::fetchDistancesWithSamples(const MVSampleRows& samples,
                                                          const MVSpeeds& speeds,
                                                          const MVFakeIndexes& fakeIndexes) {
    const MVStepTimer timer("MVDerivedSeries::fetchDistancesWithSamples");
    auto distances = MVDistances::instance();
    // With no rows the series stays empty.
    if (samples.empty()) return distances;
    std::vector<double> values;
    values.reserve(samples.size());
    double sum = 0.0;
    values.push_back(sum);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const auto at = static_cast<std::int64_t>(i);
        // valueAtIndex clamps, so a series shorter than the rows repeats its last value. The time
        // step there is then 0 and no distance is added.
        const double speeds2 = speeds.valueAtIndex(at - 1) + speeds.valueAtIndex(at);
        const double seconds = fakeIndexes.valueAtIndex(at) - fakeIndexes.valueAtIndex(at - 1);
        // The mean of the two speeds, times the seconds, divided by 3.6 (km/h to m/s). Example: 36
        // and 36 km/h over 0.1 s adds 72 * 0.5 * 0.1 / 3.6 = 1.0 m.
        sum += speeds2 * 0.5 * seconds / 3.6;
        values.push_back(sum);
    }
    distances->setData(std::move(values));
    return distances;
}

std::string MVDerivedSeries::stringWithDateStringMoreThan24(std::string_view timeText) {
    if (timeText.size() < 2) return std::string(timeText);
    // The first two characters read as an integer, the way a leading number is read anywhere.
    const int hours = static_cast<int>(MVGLDFormat::doubleValue(timeText.substr(0, 2)));
    char prefix[16];
    // Example: "253015.00" becomes "013015.00".
    std::snprintf(prefix, sizeof prefix, "%02d", ((hours % 24) + 24) % 24);
    std::string result(prefix);
    result.append(timeText.substr(2));
    return result;
}

std::optional<double> MVDerivedSeries::secondsOfDayWithTimeText(std::string_view timeText) {
    constexpr std::size_t kClockDigits = 6;
    constexpr std::size_t kMaxFractionDigits = 9;
    // Newline and carriage return are not blanks here, so a field ending in either is refused.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!timeText.empty() && isBlank(timeText.front())) timeText.remove_prefix(1);
    while (!timeText.empty() && isBlank(timeText.back())) timeText.remove_suffix(1);
    // Fewer than six characters left after trimming are refused.
    if (timeText.size() < kClockDigits) return std::nullopt;
    for (std::size_t i = 0; i < kClockDigits; ++i) {
        if (!isDigit(timeText[i])) return std::nullopt;
    }
    // Hours wrap modulo 24, the same as stringWithDateStringMoreThan24, so "25" reads as 1 and
    // "99" as 3. Hours are not otherwise bounded.
    const int hours = twoDigits(timeText, 0) % 24;
    const int minutes = twoDigits(timeText, 2);
    const int seconds = twoDigits(timeText, 4);
    if (minutes > 59 || seconds > 59) return std::nullopt;

    double fraction = 0.0;
    if (timeText.size() > kClockDigits) {
        // A trailing "." with no digits ("093015.") leaves this empty, and it is refused below.
        const std::string_view digits = timeText.substr(kClockDigits + 1);
        // At most nine digits keeps the denominator at 10^9 or less, well inside 64 bits.
        if (timeText[kClockDigits] != '.' || digits.empty() || digits.size() > kMaxFractionDigits) {
            return std::nullopt;
        }
        std::uint64_t numerator = 0;
        std::uint64_t denominator = 1;
        for (char c : digits) {
            if (!isDigit(c)) return std::nullopt;
            numerator = numerator * 10 + static_cast<std::uint64_t>(c - '0');
            denominator *= 10;
        }
        // Example: ".25" gives 25 / 100 = 0.25.
        fraction = static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    // Example: "093015.25" gives 9*3600 + 30*60 + 15 + 0.25 = 34215.25.
    return static_cast<double>(hours * 3600 + minutes * 60 + seconds) + fraction;
}

double MVDerivedSeries::typicalStep(const MVFakeIndexes& fakeIndexes, std::int64_t first,
                                    std::int64_t last) {
    const auto& times = fakeIndexes.values();
    // The bounds are clamped to the series. An empty series, or last below first + 1, yields no
    // steps and so 0.
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(times.size()) - 1);
    std::vector<double> steps;
    for (std::int64_t i = first + 1; i <= last; ++i) {
        const double step =
            times[static_cast<std::size_t>(i)] - times[static_cast<std::size_t>(i - 1)];
        // Zero and backward steps are left out.
        if (step > 0) steps.push_back(step);
    }
    if (steps.empty()) return 0;
    // For an even count this takes the upper median: steps {0.1, 0.1, 0.2, 5.0} give element 2,
    // which is 0.2. nth_element only partly orders the steps.
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

bool MVDerivedSeries::isSparseStep(double step) {
    constexpr int kDenseRate = 5;
    // Step 0.25 gives 4.5, truncated to 4, so it is sparse. Step 0.2 gives 5.5, truncated to 5, so
    // it is not. A step of 0 is never sparse.
    return step > 0 && static_cast<int>(1.0 / step + 0.5) < kDenseRate;
}
