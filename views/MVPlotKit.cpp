/*
 * Turns plot samples and ranges into what the plot widgets draw: clamped x ranges, y ranges from
 * value bounds, round tick steps and positions, signed second labels, smoothed curves and
 * per-pixel decimated lines. Each function works only on its arguments. Gaps found by isGap are
 * skipped when bounding, end smoothing runs and split decimated output into separate lines.
 * valueBounds feeds yRangeForKey and yMajorInterval, and both treat low equal to top as a flat
 * channel.
 */
#include "views/MVPlotKit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace MVPlotKit {

MVPlotRange clampXRange(MVPlotRange range, double xMax) {
    // A non-finite or non-positive xMax becomes 0, so the fallback range is then [0, 0].
    const double limit = std::isfinite(xMax) && xMax > 0.0 ? xMax : 0.0;
    if (!std::isfinite(range.location) || !std::isfinite(range.length) || range.length <= 0.0) {
        return {0.0, limit};
    }
    if (range.location < 0.0) range.location = 0.0;
    if (range.location + range.length > limit) {
        if (range.length > limit) return {0.0, limit};
        // E.g. xMax 100, range {90, 20}: it ends at 110, so it moves to {80, 20}; a length of 120
        // instead gives {0, 100}.
        range.location = limit - range.length;
    }
    return range;
}

ValueBounds valueBounds(const MVPlotCurves& curves) {
    ValueBounds bounds;
    for (const MVPlotCurve& curve : curves) {
        for (const MVPlotPoint& p : curve) {
            if (isGap(p.y)) continue;
            bounds.any = true;
            bounds.top = std::max(bounds.top, p.y);
            bounds.low = std::min(bounds.low, p.y);
        }
    }
    // With no values, low would stay at the largest double; setting it to top (0) sends
    // yRangeForKey to its flat case, giving -1 to 1.
    if (!bounds.any) bounds.low = bounds.top;
    return bounds;
}

MVPlotRange yRangeForKey(const std::string& key, const ValueBounds& b) {
    // A range is a location and a length, so {top - 1, 2} spans top - 1 to top + 1.
    if (b.low == b.top) return {b.top - 1.0, 2.0};
    // E.g. top 200 gives 0 to 220.
    if (key == "velocity") return {0.0, 1.1 * b.top};
    if (key == "delta t") {
        // E.g. top 0.3, low -0.8: m is 0.8, so the range runs from -0.88 to 0.88, symmetric about
        // zero.
        const double m = std::max(std::abs(b.top), std::abs(b.low));
        return {-1.1 * m, 2.2 * m};
    }
    // E.g. low 10, top 60: p is 5, so the range runs from 5 to 65.
    const double p = 0.1 * (b.top - b.low);
    return {b.low - p, (b.top - b.low) + 2.0 * p};
}

double yMajorInterval(const MVPlotRange& yRange, const ValueBounds& b) {
    if (b.low == b.top) return 0.0;
    return roundStep(yRange.length / 5.0);
}

double roundStep(double raw) {
    if (!(raw > 0.0) || !std::isfinite(raw)) return 0.0;
    // The largest power of ten not above raw, e.g. 10 for raw 37.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double best = power;
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        // Closeness is measured by the log of the ratio: for raw 37, 50 is off by about 0.30 and
        // 20 by about 0.62, so 50 wins.
        if (std::abs(std::log(step * power / raw)) < std::abs(std::log(best / raw))) {
            best = step * power;
        }
    }
    return best;
}

std::string withoutNegativeZero(std::string text) {
    // The first non-blank character must be the minus sign.
    const std::size_t minus = text.find_first_not_of(' ');
    if (minus == std::string::npos || text[minus] != '-') return text;
    std::size_t end = minus + 1;
    bool digits = false;
    // Walks the number after the sign; any digit other than 0 keeps the text, e.g. "-0.01". "-0.00
    // s" stops at the space and loses its sign.
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) != 0 ||
                                 text[end] == '.' || text[end] == ',')) {
        if (text[end] != '0' && text[end] != '.' && text[end] != ',') return text;
        digits = digits || text[end] == '0';
        ++end;
    }
    // A sign with no zero after it, such as "-" or "-.", is kept.
    if (!digits) return text;
    text.erase(minus, 1);
    return text;
}

std::string signedSeconds(double seconds) {
    if (!std::isfinite(seconds)) return "N/A";
    char text[64];
    // %+ always writes a sign: -0.004 prints "-0.00 s", which withoutNegativeZero turns into "0.00
    // s", and 0.004 prints "+0.00 s".
    std::snprintf(text, sizeof text, "%+.2f s", seconds);
    std::string shown = withoutNegativeZero(text);
    // "+0.00 s": a difference that rounds to zero carries no sign.
    if (shown.rfind("+0.00 ", 0) == 0) shown.erase(0, 1);
    return shown;
}

double automaticTickInterval(double length, double pixels, double spacingPixels) {
    // The negated comparisons also reject NaN.
    if (!(length > 0.0) || !(pixels > 0.0) || !(spacingPixels > 0.0) || !std::isfinite(length)) {
        return 0.0;
    }
    // Units per label spacing; e.g. 100 units over 600 px at 90 px gives 15, power 10, and the
    // first step not below 15 is 20. This rounds up, unlike roundStep, so labels are never closer
    // than the spacing.
    const double raw = length * spacingPixels / pixels;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (raw <= step * power) return step * power;
    }
    return 10.0 * power;
}

std::vector<double> tickValues(double from, double to, double interval, std::size_t limit) {
    std::vector<double> ticks;
    if (!(interval > 0.0) || !std::isfinite(from) || !std::isfinite(to) || to < from) return ticks;
    // Index of the first multiple at or above from; e.g. from 12 with interval 5 gives 3, so the
    // first tick is 15.
    const double first = std::ceil(from / interval);
    // The limit bounds both the result and the loop when a tiny interval meets a wide span.
    for (double k = first; ticks.size() < limit; k += 1.0) {
        const double value = k * interval;
        // The small tolerance keeps a tick that lands on `to` despite rounding in k * interval.
        if (value > to + interval * 1e-9) break;
        // Products that are almost zero become exactly 0, so no tiny or negative zero label
        // appears.
        ticks.push_back(std::abs(value) < interval * 1e-9 ? 0.0 : value);
    }
    return ticks;
}

MVPlotCurve smoothCurve(const MVPlotCurve& curve) {
    MVPlotCurve out(curve.size());
    const std::size_t n = curve.size();
    std::size_t runStart = 0;
    while (runStart < n) {
        if (isGap(curve[runStart].y)) {
            out[runStart] = curve[runStart];
            ++runStart;
            continue;
        }
        std::size_t runEnd = runStart;
        while (runEnd + 1 < n && !isGap(curve[runEnd + 1].y)) ++runEnd;
        for (std::size_t i = runStart; i <= runEnd; ++i) {
            // The window is clipped to the run; e.g. for a run 0..9, i = 1 averages 0..4 and i = 5
            // averages 2..8.
            const std::size_t lo = i >= runStart + 3 ? i - 3 : runStart;
            const std::size_t hi = std::min(runEnd, i + 3);
            double sum = 0.0;
            for (std::size_t j = lo; j <= hi; ++j) sum += curve[j].y;
            out[i] = {curve[i].x, sum / static_cast<double>(hi - lo + 1)};
        }
        runStart = runEnd + 1;
    }
    return out;
}

namespace {

// One pixel column's samples as they are met: first, lowest, highest, last.
struct Column {
    std::size_t first = 0, low = 0, high = 0, last = 0;
    bool used = false;
};

void flushColumn(const MVPlotCurve& curve, Column& column, MVPlotCurve& line) {
    if (!column.used) return;
    // low and high are put in sample order so the line stays in x order; e.g. first 3, low 7, high
    // 5, last 8 gives 3, 5, 7, 8.
    std::size_t picks[4] = {column.first, std::min(column.low, column.high),
                            std::max(column.low, column.high), column.last};
    std::size_t previous = static_cast<std::size_t>(-1);
    for (std::size_t index : picks) {
        // The picks never decrease, so equal ones are neighbours and each sample is drawn once; a
        // one-sample column gives one point.
        if (index == previous) continue;
        line.push_back(curve[index]);
        previous = index;
    }
    column.used = false;
}

void endLine(std::vector<MVPlotCurve>& lines, MVPlotCurve& line) {
    if (!line.empty()) lines.push_back(std::move(line));
    // Clearing after the move leaves the line empty and ready to reuse.
    line.clear();
}

}  // namespace

std::vector<MVPlotCurve> decimateCurve(const MVPlotCurve& curve, const MVPlotRange& xRange,
                                       int width) {
    std::vector<MVPlotCurve> lines;
    if (curve.empty()) return lines;
    const bool decimate = width > 0 && xRange.length > 0.0 && std::isfinite(xRange.length) &&
                          std::isfinite(xRange.location);
    std::size_t begin = 0;
    std::size_t end = curve.size();
    const auto byX = [](const MVPlotPoint& p, double x) { return p.x < x; };
    // Binary search needs x in order; an unsorted curve is scanned whole.
    if (decimate &&
        std::is_sorted(curve.begin(), curve.end(),
                       [](const MVPlotPoint& a, const MVPlotPoint& b) { return a.x < b.x; })) {
        const auto first = std::lower_bound(curve.begin(), curve.end(), xRange.location, byX);
        const auto last =
            std::lower_bound(first, curve.end(), xRange.location + xRange.length, byX);
        // One sample before and one after the range are kept so the line reaches both edges; e.g.
        // if the first sample in range is at index 4, begin is 3.
        begin = static_cast<std::size_t>(std::max<std::ptrdiff_t>(first - curve.begin() - 1, 0));
        end =
            std::min<std::size_t>(static_cast<std::size_t>(last - curve.begin()) + 1, curve.size());
    }
    MVPlotCurve line;
    Column column;
    long long columnIndex = 0;
    const double perPixel = decimate ? xRange.length / width : 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const MVPlotPoint& p = curve[i];
        if (isGap(p.y)) {
            // A gap flushes the pending column, then closes the current line.
            flushColumn(curve, column, line);
            endLine(lines, line);
            continue;
        }
        if (!decimate) {
            line.push_back(p);
            continue;
        }
        // E.g. location 0, length 100, width 50: 2 units per pixel, so x = 7 falls in column 3.
        const double c = std::floor((p.x - xRange.location) / perPixel);
        const long long index =
            static_cast<long long>(std::clamp(c, -1.0, static_cast<double>(width)));
        if (column.used && index != columnIndex) flushColumn(curve, column, line);
        if (!column.used) {
            // A new column starts with all four picks at this sample.
            column = {i, i, i, i, true};
            columnIndex = index;
            continue;
        }
        if (p.y < curve[column.low].y) column.low = i;
        if (p.y > curve[column.high].y) column.high = i;
        column.last = i;
    }
    flushColumn(curve, column, line);
    endLine(lines, line);
    return lines;
}

bool rangeContains(const MVPlotRange& range, double x) {
    return x >= range.location && x <= range.location + range.length;
}

}  // namespace MVPlotKit
