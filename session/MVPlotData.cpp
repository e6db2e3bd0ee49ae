/*
 * Turns laps into chart curves. The two series builders loop over keys and laps through seriesOf.
 * They send "delta t" to the delta-time helpers, with the list's last lap as reference, and every
 * other key to the per-key curve builders. Each builder opens the lap's session through recordOf_
 * and reads samples through MVSessionValues. Position and delta curves read the lap's
 * positionIndexes, which MVPositionAlignment fills beforehand.
 */
#include "session/MVPlotData.h"

#include "session/MVHelperKeys.h"
#include "session/MVPositionAlignment.h"
#include "session/MVSessionValues.h"

#include <cstdint>

namespace {

template <typename CurveOfLap>
MVPlotSeries seriesOf(const std::vector<MVLapPtr>& laps, const std::vector<std::string>& keys,
                      CurveOfLap curveOfLap) {
    MVPlotSeries series;
    series.reserve(keys.size());
    // The reference is the last lap even for itself, so its own delta t curve is all zeros: both
    // differences in floatValueOfDeltaTWithIndex are the same.
    const MVLap* reference = laps.empty() ? nullptr : laps.back().get();
    for (const std::string& key : keys) {
        MVPlotCurves curves;
        curves.reserve(laps.size());
        for (const MVLapPtr& lap : laps) {
            // A null lap keeps its slot as an empty curve, so curve indexes stay equal to lap
            // indexes.
            curves.push_back(lap ? curveOfLap(key, *lap, reference) : MVPlotCurve{});
        }
        series.push_back(std::move(curves));
    }
    return series;
}

}  // namespace

MVPlotSeries MVPlotData::dataTimeBasedForPlotsWithArrayOfLaps(
    const std::vector<MVLapPtr>& laps, const std::vector<std::string>& keys) const {
    return seriesOf(laps, keys,
                    [this](const std::string& key, const MVLap& lap, const MVLap* reference) {
                        if (key != MVHelper::Key_DeltaT())
                            return timeBasedDataForPlotWithKey(key, lap);
                        return reference ? timeBasedDeltaT(lap, *reference) : MVPlotCurve{};
                    });
}

MVPlotSeries MVPlotData::dataPositionBasedForPlotsWithArrayOfLaps(
    const std::vector<MVLapPtr>& laps, const std::vector<std::string>& keys) const {
    return seriesOf(laps, keys,
                    [this](const std::string& key, const MVLap& lap, const MVLap* reference) {
                        if (key != MVHelper::Key_DeltaT())
                            return positionBasedDataForPlotWithKey(key, lap);
                        return reference ? positionBasedDeltaT(lap, *reference) : MVPlotCurve{};
                    });
}

MVPlotCurve MVPlotData::timeBasedDataForPlotWithKey(const std::string& key,
                                                    const MVLap& lap) const {
    const MVSessionValues values(recordOf_(lap));
    const std::string& timeKey = MVHelper::Key_Time();
    MVPlotCurve curve;
    // An end below the start means the lap has no samples; the check also stops the unsigned
    // reserve size from wrapping around.
    if (lap.indexEnd() < lap.indexStart()) return curve;
    curve.reserve(lap.indexEnd() - lap.indexStart() + 1);
    for (auto i = static_cast<std::int64_t>(lap.indexStart());
         i <= static_cast<std::int64_t>(lap.indexEnd()); ++i) {
        // Example: a sample at 125.4 s in a lap whose timestampStart is 120.0 gives x = 5.4.
        curve.push_back({values.floatValueWithSamplesIndex(i, timeKey, &lap) - lap.timestampStart(),
                         values.floatValueWithSamplesIndex(i, key, &lap)});
    }
    return curve;
}

MVPlotCurve MVPlotData::positionBasedDataForPlotWithKey(const std::string& key,
                                                        const MVLap& lap) const {
    const MVSessionValues values(recordOf_(lap));
    const MVPositionIndexes& positions = *lap.positionIndexes();
    MVPlotCurve curve;
    curve.reserve(positions.count());
    for (std::size_t k = 0; k < positions.count(); ++k) {
        // Each position value is a timestamp; it is mapped back to a sample index of this lap
        // before the key's value is read, while x stays the position number k.
        const std::int64_t sample = values.indexOfSamplesFromTimestamp(lap, positions.values()[k]);
        curve.push_back(
            {static_cast<double>(k), values.floatValueWithSamplesIndex(sample, key, &lap)});
    }
    return curve;
}

MVPlotCurve MVPlotData::timeBasedDeltaT(const MVLap& lap, const MVLap& referenceLap) const {
    const MVSessionValues values(recordOf_(lap));
    const std::string& timeKey = MVHelper::Key_Time();
    MVPlotCurve curve;
    // Without its own alignment a lap has no delta time (the clamped reads would give the
    // reference's times with the sign turned).
    if (lap.positionIndexes()->empty()) return curve;
    const std::size_t positions = referenceLap.positionIndexes()->count();
    const std::uint64_t start = lap.indexStart();
    // Stops at whichever runs out first, the lap's samples or the reference's positions. Example:
    // 300 samples against 250 positions give 250 points.
    for (std::uint64_t i = 0; start + i <= lap.indexEnd() && i < positions; ++i) {
        const auto k = static_cast<std::int64_t>(i);
        const auto sample = static_cast<std::int64_t>(start + i);
        curve.push_back(
            {values.floatValueWithSamplesIndex(sample, timeKey, &lap) - lap.timestampStart(),
             MVPositionAlignment::floatValueOfDeltaTWithIndex(k, lap, referenceLap)});
    }
    return curve;
}

MVPlotCurve MVPlotData::positionBasedDeltaT(const MVLap& lap, const MVLap& referenceLap) const {
    MVPlotCurve curve;
    if (lap.positionIndexes()->empty()) return curve;
    const std::size_t positions = referenceLap.positionIndexes()->count();
    curve.reserve(positions);
    // The curve's length follows the reference's positions; the lap's own entries at each k are
    // read through valueAtIndex inside floatValueOfDeltaTWithIndex.
    for (std::size_t k = 0; k < positions; ++k) {
        curve.push_back(
            {static_cast<double>(k), MVPositionAlignment::floatValueOfDeltaTWithIndex(
                                         static_cast<std::int64_t>(k), lap, referenceLap)});
    }
    return curve;
}
