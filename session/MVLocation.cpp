/*
 * Reads sample positions from a session's rows. Latitude and longitude columns are found by
 * channel name, and their values come from the store's kept numeric columns where present, else
 * from the row's fields. They are then divided by the conversion constants from minutes.
 * `positionColumns` does the column search once, so `at` can be called per sample without
 * searching the headers again; the `location` overloads wrap the same reading in heap objects.
 */
#include "session/MVLocation.h"

#include "session/MVGLDFormat.h"
#include "session/MVHelperKeys.h"

#include <cstddef>

namespace {

// Field `column` of a row read as a number; 0 when the row has no such field.
template <typename Row>
double fieldValue(const Row& row, std::ptrdiff_t column) {
    // A missing channel (column -1) or a row too short to reach the column reads as 0 instead of
    // indexing out of range.
    if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return 0.0;
    return MVGLDFormat::doubleValue(row[static_cast<std::size_t>(column)]);
}

// Field `column` of row `index` of a store: its kept number when the store keeps the column
// (`stored`, when looked up already).
double fieldValue(const MVSampleRows& samples, std::size_t index, std::ptrdiff_t column,
                  const std::vector<double>* stored) {
    if (column < 0) return 0.0;
    // The kept numbers are looked up here only when the caller did not already pass them. A kept
    // column is indexed directly; otherwise the row's field is parsed.
    if (stored || (stored = samples.doubleColumn(static_cast<std::size_t>(column)))) {
        return (*stored)[index];
    }
    return fieldValue(samples[index], column);
}

void setPosition(MVLocation& location, double latitudeMinutes, double longitudeMinutes) {
    location.setLatitude(latitudeMinutes / MVHelper::LATITUDE_TO_DECIMAL_MINUTES);
    location.setLongitude(longitudeMinutes / MVHelper::LONGITUDE_TO_DECIMAL_MINUTES);
}

template <typename Row>
void fillPosition(MVLocation& location, const std::vector<std::string>& headers, const Row& row) {
    setPosition(location, fieldValue(row, MVHelper::ColumnOfKey(headers, MVHelper::Key_Latitude())),
                fieldValue(row, MVHelper::ColumnOfKey(headers, MVHelper::Key_Longitude())));
}

}  // namespace

MVLocation::Columns MVLocation::positionColumns(const std::vector<std::string>& headers) {
    return {MVHelper::ColumnOfKey(headers, MVHelper::Key_Latitude()),
            MVHelper::ColumnOfKey(headers, MVHelper::Key_Longitude())};
}

MVLocation::Columns MVLocation::positionColumns(const std::vector<std::string>& headers,
                                                const MVSampleRows& samples) {
    Columns columns = positionColumns(headers);
    // The kept numbers are looked up only for columns that were found, so -1 is never cast to a
    // huge size_t.
    if (columns.latitude >= 0) {
        columns.latitudeNumbers = samples.doubleColumn(static_cast<std::size_t>(columns.latitude));
    }
    if (columns.longitude >= 0) {
        columns.longitudeNumbers =
            samples.doubleColumn(static_cast<std::size_t>(columns.longitude));
    }
    return columns;
}

MVLocation MVLocation::at(std::int64_t index, const Columns& columns, const MVSampleRows& samples,
                          const MVFakeIndexes& fakeIndexes) {
    MVLocation result;
    // An index outside the rows leaves latitude and longitude at 0, yet the timestamp below is
    // still set from the elapsed-time table for that index.
    if (index >= 0 && static_cast<std::uint64_t>(index) < samples.size()) {
        const auto row = static_cast<std::size_t>(index);
        setPosition(result, fieldValue(samples, row, columns.latitude, columns.latitudeNumbers),
                    fieldValue(samples, row, columns.longitude, columns.longitudeNumbers));
    }
    result.setTimestamp(fakeIndexes.valueAtIndex(index));
    return result;
}

MVLocationPtr MVLocation::location(std::int64_t index, const std::vector<std::string>& headers,
                                   const MVSampleRows& samples, const MVFakeIndexes& fakeIndexes) {
    // Searches the headers on every call. Loops over many samples use `positionColumns` once and
    // then `at`.
    return std::make_shared<MVLocation>(at(index, positionColumns(headers), samples, fakeIndexes));
}

MVLocationPtr MVLocation::location(const std::vector<std::string>& headers,
                                   const MVSampleRow& oneSample) {
    auto result = instance();
    fillPosition(*result, headers, oneSample);
    return result;
}

MVLocationPtr MVLocation::location(const std::vector<std::string>& headers,
                                   const MVSampleRowView& oneSample) {
    auto result = instance();
    fillPosition(*result, headers, oneSample);
    return result;
}

MVLocationPtr MVLocation::locationCopy(const MVLocation& other) {
    return std::make_shared<MVLocation>(other);
}
