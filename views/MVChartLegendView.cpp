/*
 * Draws a per-lap value box over a plot. The plot hands it the laps and a channel key, then pushes
 * cursor values as a time or a position; each push stores the value, counts it and schedules a
 * repaint. rows() builds colour, name and value triples on demand. calculateValueWithLap looks up
 * the lap's sample at the cursor, or its delta t against the last lap, and lapName adds session
 * names when two laps come from different files. sizeHint and arrangeWithin measure those rows to
 * choose a side-by-side or stacked layout, and paintEvent draws them that way over a translucent
 * background.
 */
#include "views/MVChartLegendView.h"

#include "views/MVPlotKit.h"

#include "widgets/MVHelperColors.h"

#include "session/MVHelperKeys.h"
#include "session/MVPositionAlignment.h"
#include "session/MVSampleValues.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>

MVChartLegendView::MVChartLegendView(MVChartShared shared, QWidget* parent)
    : QWidget(parent), shared_(shared) {
    // Mouse events pass through the box to the plot beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MVChartLegendView::initLegendWithArrayOfSelectedLaps(std::vector<MVLapPtr> laps,
                                                          std::string key) {
    laps_ = std::move(laps);
    key_ = std::move(key);
    update();
}

void MVChartLegendView::updateLabelWithTime(double seconds) {
    isTimebased_ = true;
    currentValue_ = seconds;
    ++updates_;
    update();
}

void MVChartLegendView::updateLabelWithPosition(double position) {
    isTimebased_ = false;
    currentValue_ = position;
    ++updates_;
    update();
}

QString MVChartLegendView::calculateValueWithLap(const MVLapPtr& lap) const {
    static const QString notAvailable = QStringLiteral("N/A");
    if (!lap || !std::isfinite(currentValue_)) return notAvailable;
    if (key_ == MVHelper::Key_DeltaT()) {
        // Delta t compares the lap with the last selected lap, or with itself when no laps are
        // stored.
        const MVLapPtr& reference = laps_.empty() ? lap : laps_.back();
        if (!reference) return notAvailable;
        // In time mode the cursor's seconds become a position index; in position mode the cursor
        // is the index itself, truncated.
        const std::int64_t index = isTimebased_ ? lap->calculatePositionIndex(currentValue_)
                                                : static_cast<std::int64_t>(currentValue_);
        // A lap without position alignment has no place to compare.
        if (index < 0 || lap->positionIndexes()->empty() || reference->positionIndexes()->empty()) {
            return notAvailable;
        }
        const double d = MVPositionAlignment::floatValueOfDeltaTWithIndex(index, *lap, *reference);
        return QString::fromStdString(MVPlotKit::signedSeconds(d));
    }
    double t = currentValue_;
    if (!isTimebased_) {
        if (lap->positionIndexes()->empty()) return notAvailable;
        // A position is first turned into a time since the lap's start; the lap's start timestamp
        // plus that time then selects the sample.
        t = lap->calculatePositionTimestamp(currentValue_);
    }
    const MVSampleValues values(*shared_.manager);
    const std::int64_t sample = values.indexOfSamplesFromTimestamp(*lap, lap->timestampStart() + t);
    return QString::fromStdString(MVPlotKit::withoutNegativeZero(
        values.stringValueWithSamplesIndex(sample, key_, lap.get())));
}

namespace {

constexpr int kRowHeight = 20;
constexpr int kNameLeft = 24;
// Room enough for the longest name: "Lap 12 · <session> vs Lap 9 · <session>".
constexpr int kNameMost = 300;
constexpr int kEdge = 6;

QFont nameFont() {
    QFont font = MVHelper::SmallTextFont();
    font.setPixelSize(11);
    return font;
}

QString sessionName(const MVLapPtr& lap) {
    return QString::fromStdString(std::filesystem::path(lap->gldFile()).stem().string());
}

}  // namespace

QString MVChartLegendView::lapName(const MVLapPtr& lap) const {
    if (!lap) return QString();
    // The whole-file lap is named "Session"; any other lap uses its number.
    QString name = lap->isWholeFileLap() ? QStringLiteral("Session")
                                         : QStringLiteral("Lap %1").arg(lap->number());
    // The session suffix is added only for exactly two laps from different files, and it is the
    // file's stem: "/data/run.gld" gives "run".
    const bool twoSessions = laps_.size() == 2 && laps_.front() && laps_.back() &&
                             laps_.front()->gldFile() != laps_.back()->gldFile();
    if (twoSessions) name += QStringLiteral(" \u00b7 ") + sessionName(lap);
    return name;
}

std::vector<MVChartLegendView::Row> MVChartLegendView::rows() const {
    const bool delta = key_ == MVHelper::Key_DeltaT();
    std::vector<Row> rows;
    // Two laps give one combined row for delta t, else two rows. One lap gives one row except for
    // delta t, which gives none. Any other count gives no rows.
    if (laps_.size() == 2) {
        if (delta) {
            rows.push_back({MVHelper::Gui::SlowerColor(),
                            lapName(laps_.front()) + QStringLiteral(" vs ") + lapName(laps_.back()),
                            calculateValueWithLap(laps_.front())});
            return rows;
        }
        // The faster (last) lap first, the slower (first) lap below it.
        rows.push_back({MVHelper::Gui::FasterColor(), lapName(laps_.back()),
                        calculateValueWithLap(laps_.back())});
        rows.push_back({MVHelper::Gui::SlowerColor(), lapName(laps_.front()),
                        calculateValueWithLap(laps_.front())});
    } else if (laps_.size() == 1 && !delta) {
        rows.push_back({MVHelper::Gui::FasterColor(), lapName(laps_.front()),
                        calculateValueWithLap(laps_.front())});
    }
    return rows;
}

namespace {

// Room for the value at any cursor: a speed, a delta or an rpm with its unit.
int valueWidth() {
    return QFontMetrics(MVHelper::BigTextFont()).horizontalAdvance(QStringLiteral("-000.00 km/h"));
}

int rowWidth(const QFontMetrics& metrics, const QString& name) {
    // For a name 100 px wide and a value 80 px wide: 24 + 102 + 6 + 80 + 6 = 218 px.
    return kNameLeft + std::min(metrics.horizontalAdvance(name) + 2, kNameMost) + kEdge +
           valueWidth() + kEdge;
}

}  // namespace

QSize MVChartLegendView::sizeHint() const {
    const QFontMetrics metrics(nameFont());
    const std::vector<Row> shown = rows();
    // Starting from the width of an empty name gives even an empty legend a width.
    int widest = rowWidth(metrics, QString());
    int total = 0;
    for (const Row& row : shown) {
        widest = std::max(widest, rowWidth(metrics, row.name));
        total += rowWidth(metrics, row.name);
    }
    // At least one row's height, even when there are no rows.
    const int count = std::max<int>(1, static_cast<int>(shown.size()));
    if (sideBySide_) return {std::max(total, widest), kRowHeight + 4};
    return {widest, count * kRowHeight + 4};
}

QSize MVChartLegendView::arrangeWithin(int mostWidth) {
    // Side by side is tried first. Two rows of 218 px need 436 px, so with a limit of 400 the rows
    // stack: 218 px wide and 2 × 20 + 4 = 44 px high.
    sideBySide_ = true;
    if (sizeHint().width() > mostWidth) sideBySide_ = false;
    update();
    return sizeHint();
}

void MVChartLegendView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor background = MVHelper::Gui::DarkBlueColor();
    background.setAlphaF(0.8);
    painter.fillRect(rect(), background);
    const QFont& valueFont = MVHelper::BigTextFont();
    const QFontMetrics names(nameFont());
    const std::vector<Row> shown = rows();
    double left = 0;
    double top = 2;
    for (const Row& row : shown) {
        // Stacked rows span the whole widget; side-by-side rows each take their own measured
        // width.
        const double w = sideBySide_ ? rowWidth(names, row.name) : width();
        const QRectF line(left, top, w, kRowHeight);
        painter.fillRect(QRectF(left + kEdge, line.center().y() - 6, 12, 12), row.color);
        painter.setPen(MVHelper::Gui::BrightColorOnBackground());
        painter.setFont(nameFont());
        // The name gets what is left after the inset, the value and both edges, elided in the
        // middle and never below zero.
        const int nameWidth = static_cast<int>(w) - kNameLeft - kEdge - valueWidth() - kEdge;
        painter.drawText(line.adjusted(kNameLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         names.elidedText(row.name, Qt::ElideMiddle, std::max(0, nameWidth)));
        painter.setFont(valueFont);
        // The value is right-aligned, kEdge in from the row's right end.
        painter.drawText(line.adjusted(0, 0, -kEdge, 0), Qt::AlignRight | Qt::AlignVCenter,
                         row.value);
        if (sideBySide_) {
            left += w;
        } else {
            top += kRowHeight;
        }
    }
}
