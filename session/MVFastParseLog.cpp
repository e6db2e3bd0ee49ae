/*
 * Writes diagnostic lines about a fast sample load to a file log. The lines cover column
 * positions, row counts before and after thinning, each logging-rate step and each elapsed-time
 * step. Both entry points return at once when the log is off. Single lines go to log.write as
 * callables. Long tables are gathered in batches of kLinesPerWrite and handed over with
 * writeLines, with the remainder and a closing count written last.
 */
#include "session/MVFastParseLog.h"

#include "session/MVDerivedSeries.h"
#include "session/MVDescription.h"
#include "session/MVHelperKeys.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using MVDescription::formatted;

// Rate tables of the diagnostic log are written this many lines at a time.
constexpr std::size_t kLinesPerWrite = 4096;

// A time of day in seconds as the session writes it ("HHMMSS.SS") or as a clock ("HH:MM:SS.SS").
std::string timeText(double seconds, bool clock) {
    // Rounding to hundredths comes first so carries work: 59.999 s becomes 6000 hundredths, which
    // is 00:01:00.00. Hours are not wrapped, so 86400 s prints as hour 24.
    const long long hundredths = std::llround(seconds * 100.0);
    const long long h = hundredths / 360000;
    const long long m = hundredths / 6000 % 60;
    const long long s = hundredths / 100 % 60;
    const long long f = hundredths % 100;
    // Example: 34215.25 gives "09:30:15.25" as a clock, or "093015.25" in the packed form.
    return formatted(clock ? "%02lld:%02lld:%02lld.%02lld" : "%02lld%02lld%02lld.%02lld", h, m, s,
                     f);
}

// The clock of a time field after the 24-hour fix, or "(null)" when it cannot be read.
std::string clockOf(std::string_view field) {
    const auto seconds = MVDerivedSeries::secondsOfDayWithTimeText(field);
    return seconds ? timeText(*seconds, true) : std::string("(null)");
}

long columnOf(const std::vector<std::string>& headers, const std::string& key) {
    return static_cast<long>(MVHelper::ColumnOfKey(headers, key));
}

// A copy: the field lives only as long as its row's view.
std::string fieldOf(const MVSampleRows& rows, std::size_t row, long column) {
    // A missing column gives an empty string.
    return column < 0 ? std::string() : std::string(rows[row][static_cast<std::size_t>(column)]);
}

// The time column and row 0's time, as written, after the 24-hour fix and as a clock, in the
// words of `form` (its four %s).
std::string firstTimeLine(const char* form, const MVSampleRows& rows, long column) {
    // With no rows the field is empty, and its clock reads "(null)" because fewer than six digits
    // are present.
    const std::string first = rows.empty() ? std::string() : fieldOf(rows, 0, column);
    // The form takes %ld then four %s: column, date format, raw field, hour-fixed field, clock.
    return formatted(form, column, MVFastParseLog::kDateFormat, first.c_str(),
                     MVDerivedSeries::stringWithDateStringMoreThan24(first).c_str(),
                     clockOf(first).c_str());
}

void writeRateLines(const ZORFileLogRun& log, const MVGLDHeader& header,
                    const MVGLDSamples& samples) {
    std::vector<std::string> lines;
    lines.push_back(firstTimeLine(
        "fast fetchDataWithArrayOfLines indexOfTimestamp %ld dateFormatter: %s oldReferString1: "
        "%s newReferString1: %s, date0: %s",
        samples.rows, columnOf(header.names, MVHelper::Key_Time())));
    for (const MVGLDRateStep& step : samples.rateSteps) {
        lines.push_back(formatted(
            "fast fetchDataWithArrayOfLines date: %s Intervals %3.2f index: %zu count: %d ref: "
            "%3.2f, new: %s, old: %s",
            timeText(step.timeOfDay, true).c_str(), step.interval, step.row, step.repeats,
            step.reference, timeText(step.timeOfDay, false).c_str(),
            timeText(step.previousTimeOfDay, false).c_str()));
        // exchange hands the full batch over and leaves the vector empty for the next one.
        if (lines.size() == kLinesPerWrite) log.writeLines(std::exchange(lines, {}));
    }
    lines.push_back(formatted("fast fetchDataWithArrayOfLines realRate: %d", samples.loggingRate));
    // Above the target rate the rows went through thinning, which keeps them all below twice
    // that rate.
    const bool thinned = samples.loggingRate > MVGLDReader::kTargetRate;
    // "Count2" when the rows were thinned, "Count1" otherwise.
    lines.push_back(formatted("fast fetchDataWithArrayOfLines Count%d: %zu", thinned ? 2 : 1,
                              samples.rows.size()));
    log.writeLines(lines);
}

}  // namespace

void MVFastParseLog::writeDataLines(const ZORFileLogRun& log,
                                    std::span<const std::string_view> lines,
                                    const MVGLDHeader& header, const MVGLDSamples& samples) {
    if (!log.isOn()) return;
    // Position of the "[data]" line, or -1 when there is none.
    const auto data = std::find(lines.begin(), lines.end(), "[data]");
    const long dataIndex = data == lines.end() ? -1L : static_cast<long>(data - lines.begin());
    const auto& names = header.names;
    log.write([&] {
        return formatted(
            "fast fetchDataWithArrayOfLines dataIndex: %ld indexOfSatelliteKey: %ld "
            "indexOfLatitude: %ld indexOfLogitude: %ld indexOfSpeed: %ld",
            dataIndex, columnOf(names, MVHelper::Key_Satellites()),
            columnOf(names, MVHelper::Key_Latitude()), columnOf(names, MVHelper::Key_Longitude()),
            columnOf(names, MVHelper::Key_Speed()));
    });
    // The reader's message is logged only when it reported an error.
    if (samples.error != MVGLDReadError::None) {
        log.write([&] { return "fast fetchDataWithArrayOfLines " + samples.message; });
    }
    log.write([&] {
        return formatted("fast fetchDataWithArrayOfLines afterFirstParse Count: %zu",
                         samples.emittedRows);
    });
    // Below the thinning threshold the rate table is skipped, and only the "Count3" row total is
    // written.
    if (samples.emittedRows < MVGLDReader::kRowsBeforeThinning) {
        log.write([&] {
            return formatted("fast fetchDataWithArrayOfLines Count3: %zu", samples.rows.size());
        });
        return;
    }
    writeRateLines(log, header, samples);
}

void MVFastParseLog::writeIndexLines(const ZORFileLogRun& log,
                                     const std::vector<std::string>& headers,
                                     const MVSampleRows& rows, const MVFakeIndexes& fakeIndexes) {
    if (!log.isOn()) return;
    const long time = columnOf(headers, MVHelper::Key_Time());
    std::vector<std::string> lines;
    lines.push_back(
        firstTimeLine("fast fetchIndexesWithArrayOfHeader indexOfTimestamp %ld dateFormatter: %s "
                      "oldReferString: %s newReferString: %s, reference: %s",
                      rows, time));
    // Bounded by the shorter of the rows and the series, so values()[i] stays in range.
    const std::size_t count = std::min(rows.size(), fakeIndexes.count());
    for (std::size_t i = 1; i < count; ++i) {
        const double current = MVDerivedSeries::timeValueWithIndex(i, headers, rows);
        const double previous = MVDerivedSeries::timeValueWithIndex(i - 1, headers, rows);
        const double value = fakeIndexes.values()[i];
        const double differ = current - previous;
        // The same threshold as fetchIndexesWithArrayOfHeader uses. Rows that took the time-of-day
        // branch there also log their raw, hour-fixed and clock time text here.
        if (differ >= MVDerivedSeries::kMinuteBoundaryStep) {
            const std::string field = fieldOf(rows, i, time);
            lines.push_back(formatted(
                "fast fetchIndexesWithArrayOfHeader value: %f oldStringTime: %s newStringTime: "
                "%s date: %s current: %f previous: %f differ: %f",
                value, field.c_str(),
                MVDerivedSeries::stringWithDateStringMoreThan24(field).c_str(),
                clockOf(field).c_str(), current, previous, differ));
        } else {
            lines.push_back(formatted(
                "fast fetchIndexesWithArrayOfHeader value: %f current: %f previous: %f differ: %f",
                value, current, previous, differ));
        }
        if (lines.size() == kLinesPerWrite) log.writeLines(std::exchange(lines, {}));
    }
    // The series length closes the table, in the same final batch as any rows still gathered.
    lines.push_back(
        formatted("fast fetchIndexesWithArrayOfHeader Count: %zu", fakeIndexes.count()));
    log.writeLines(lines);
}
