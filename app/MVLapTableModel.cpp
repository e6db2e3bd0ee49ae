/*
 * Presents laps as table rows. The constructor records the lap list order, derives the sector
 * columns from the first lap, takes the best sector times and top speeds, then sorts by the
 * descriptors stored in the options. rows_ is always a reordering of listOrder_, rebuilt by
 * sortRows; cellAt composes one Cell per request, and data() picks the role's part of it. Column
 * clicks and view sorts produce new descriptor lists that are stored back into the options before
 * the model is reset. Top speeds are cached per lap pointer and refreshed by reload.
 */
#include "app/MVLapTableModel.h"

#include "app/MVLapTableCheckBox.h"
#include "app/MVLapTableFormat.h"

#include "widgets/MVHelperColors.h"

#include "session/MVSampleValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Two sector times this close are the same time (the single-precision epsilon, 2^-23).
constexpr double kSameSectorTime = 1.1920928955078125e-7;

// The sector number of a sector column's sort key ("1", "2", ...); nullopt for other keys.
std::optional<std::int64_t> sectorOfKey(const std::string& key) {
    // The key must be all digits and at least 1: "12" gives 12, while "1a", "0", "-3" and "" give
    // nullopt.
    std::int64_t k = 0;
    const char* end = key.data() + key.size();
    const auto [ptr, error] = std::from_chars(key.data(), end, k);
    if (error != std::errc() || ptr != end || k < 1) return std::nullopt;
    return k;
}

// Lap numbers and lap times reverse their own order on a repeated click; top speeds and sectors
// choose their direction by the order the last sort by either of them gave.
bool flipsOnRepeatedClick(const std::string& key) {
    // Delta sorts under "duration", so it also flips.
    return key == "number" || key == "duration";
}

template <typename T>
int threeWay(T a, T b) {
    // Only < is used, so two NaN times compare as equal (0).
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// A null `laps` falls back to the shared MVLaps instance.
MVLapTableModel::MVLapTableModel(MVLapPtr bestLap, MVLapsPtr laps,
                                 std::vector<MVLapPtr> selectedLaps,
                                 const MVGLDFileManager& manager, MVOptionsAndSettings& options,
                                 QObject* parent)
    : QAbstractTableModel(parent),
      manager_(manager),
      options_(options),
      bestLap_(std::move(bestLap)),
      laps_(laps ? std::move(laps) : MVLaps::instance()),
      listOrder_(laps_->data()),
      rows_(listOrder_),
      selectedLaps_(std::move(selectedLaps)) {
    fatestLap_ = laps_->findFastestLap();
    if (!listOrder_.empty()) {
        const MVLap& first = *listOrder_.front();
        wholeFile_ = first.isWholeFileLap();
        // Sector columns are one fewer than the boundaries of the first lap: four boundaries give
        // three columns, and one or none gives zero.
        const std::size_t boundaries = MVLapTable::boundaryCount(first);
        sectorColumns_ = boundaries > 1 ? static_cast<int>(boundaries - 1) : 0;
    }
    // The best sectors mark the session's best time of each sector; a table built while a
    // whole-session lap is selected has no such marks.
    const bool wholeFileSelected =
        !selectedLaps_.empty() && selectedLaps_.front() && selectedLaps_.front()->isWholeFileLap();
    // When the whole session is selected, idealLapSectors_ stays empty, so no cell is ever marked
    // magenta.
    if (!wholeFileSelected) {
        const std::size_t boundaries = bestLap_ ? MVLapTable::boundaryCount(*bestLap_) : 0;
        idealLapSectors_ = MVLapTable::bestSectorTimes(*laps_, boundaries);
    }
    // Top speeds must be read before sortRows, because a stored "vmax" descriptor compares them.
    readTopSpeeds();
    descriptors_ = options_.lapSortDescriptors();
    sortRows();
}

// ---- Model interface --------------------------------------------------------------------------

int MVLapTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MVLapTableModel::columnCount(const QModelIndex& parent) const {
    // Flat table: only the invisible root has children.
    return parent.isValid() ? 0 : kFixedColumnCount + sectorColumns_;
}

QVariant MVLapTableModel::data(const QModelIndex& index, int role) const {
    // A row or column that has become invalid since the view asked gives an empty value rather
    // than an out-of-range read.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return QVariant();
    }
    // These two roles are answered without building the cell.
    if (role == IdentifierRole) return columnIdentifier(index.column());
    if (role == Qt::TextAlignmentRole) return QVariant(int(Qt::AlignCenter));
    const Cell cell = cellAt(index.row(), index.column());
    switch (role) {
        case Qt::DisplayRole:
            return cell.text;
        case Qt::ForegroundRole:
            return cell.textColor;
        case Qt::BackgroundRole:
            return cell.background ? QVariant(*cell.background) : QVariant();
        case Qt::FontRole:
            return cell.bold ? MVHelper::SmallTextBoldFont() : MVHelper::SmallTextFont();
        case Qt::DecorationRole:
            // No image name means the cell has no decoration at all, not an empty image.
            if (cell.imageName.isEmpty()) return QVariant();
            return MVLapTableCheckBox::imageNamed(cell.imageName);
        case ImageNameRole:
            return cell.imageName.isEmpty() ? QVariant() : QVariant(cell.imageName);
        default:
            return QVariant();
    }
}

QVariant MVLapTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return QVariant();
    }
    if (role == IdentifierRole) return columnIdentifier(section);
    if (role != Qt::DisplayRole) return QVariant();
    switch (section) {
        case CheckboxColumn:
            return QString();
        case NumberColumn:
            return QStringLiteral("Lap");
        case DurationColumn:
            return QStringLiteral("Time");
        case DeltaColumn:
            return QStringLiteral("Delta");
        case VmaxColumn:
            return QStringLiteral("VMax");
        default:
            break;
    }
    // The first sector column gives k = 1. In a whole session with five segment columns, the
    // headers run Out, L1, L2, L3, In.
    const int k = section - kFixedColumnCount + 1;
    if (!wholeFile_) return QStringLiteral("S%1").arg(k);
    // Whole session: the out lap, the laps, the in lap.
    if (k == 1) return QStringLiteral("Out");
    // With a single segment column, k = 1 matches first, so it reads "Out".
    if (k == sectorColumns_) return QStringLiteral("In");
    return QStringLiteral("L%1").arg(k - 1);
}

Qt::ItemFlags MVLapTableModel::flags(const QModelIndex& index) const {
    // Rows are never selected: laps are picked through their check boxes only.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- Laps ---------------------------------------------------------------------------------------

MVLapPtr MVLapTableModel::lapAtRow(int row) const {
    // A row out of range gives nullptr rather than failing.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

std::optional<int> MVLapTableModel::rowOfLap(const MVLap* lap) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Laps are matched by identity, not by number.
        if (rows_[i].get() == lap) return static_cast<int>(i);
    }
    return std::nullopt;
}

void MVLapTableModel::setSelectedLaps(std::vector<MVLapPtr> laps) {
    selectedLaps_ = std::move(laps);
    if (rows_.empty()) return;
    // Only the check box and number columns carry selection marks, so only that band is repainted.
    emit dataChanged(index(0, CheckboxColumn), index(rowCount() - 1, NumberColumn));
}

void MVLapTableModel::reload() {
    readTopSpeeds();
    if (rows_.empty()) return;
    // Every cell may change, since vmax texts and vmax sorting depend on the refreshed speeds; the
    // row order itself is not re-sorted here.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void MVLapTableModel::readTopSpeeds() {
    const MVSampleValues values(manager_);
    topSpeeds_.clear();
    // The cache is keyed by raw pointer, so it serves exactly the laps of listOrder_.
    for (const MVLapPtr& lap : listOrder_) topSpeeds_[lap.get()] = values.vmaxWithLap(*lap);
}

double MVLapTableModel::vmaxOf(const MVLap* lap) const {
    const auto it = topSpeeds_.find(lap);
    // A lap with no cached speed counts as 0.0, both in its text and in sorting.
    return it == topSpeeds_.end() ? 0.0 : it->second;
}

// ---- Cells --------------------------------------------------------------------------------------

MVLapTableModel::Cell MVLapTableModel::cellAt(int row, int column) const {
    // The row has been checked by data(); cellAt itself does no bounds check.
    const MVLap& lap = *rows_[static_cast<std::size_t>(row)];
    Cell cell;
    cell.textColor = MVHelper::Gui::BrightColorOnBackground();
    cell.bold = fatestLap_ && &lap == fatestLap_.get();

    // Selection marks: the last selected lap (the faster of two, or the only one) on green, the
    // first of two on red.
    const MVLap* last = selectedLaps_.empty() ? nullptr : selectedLaps_.back().get();
    const MVLap* first = selectedLaps_.empty() ? nullptr : selectedLaps_.front().get();
    const bool isLast = &lap == last;
    // With a single selected lap, first and last coincide; isLast takes precedence, so that lap is
    // green.
    const bool isFirst = !isLast && &lap == first;
    if (column == CheckboxColumn) {
        cell.imageName = isLast || isFirst ? MVLapTableCheckBox::checkedImageName()
                                           : MVLapTableCheckBox::uncheckedImageName();
    } else if (column == NumberColumn && (isLast || isFirst)) {
        cell.textColor = MVHelper::Gui::DarkBlueColor();
        cell.background = isLast ? MVHelper::Gui::FasterColor() : MVHelper::Gui::SlowerColor();
    }

    if (wholeFile_) {
        wholeFileTexts(lap, column, cell);
    } else {
        lapTexts(lap, column, cell);
    }
    return cell;
}

void MVLapTableModel::lapTexts(const MVLap& lap, int column, Cell& cell) const {
    switch (column) {
        case CheckboxColumn:
            return;
        case NumberColumn:
            cell.text = QString::number(lap.number());
            return;
        case DurationColumn:
            cell.text = MVLapTable::stringOfMinAndSeconds(lap.duration());
            return;
        case DeltaColumn:
            // Without a best lap there is nothing to measure against.
            if (!bestLap_) return;
            {
                // A positive d means slower than the best lap; the best lap itself shows a gap of
                // 0.
                const double d = lap.duration() - bestLap_->duration();
                cell.text = MVLapTable::gapText(d);
                cell.textColor = MVLapTable::gapColor(d);
            }
            return;
        case VmaxColumn:
            cell.text = MVLapTable::tenthsText(vmaxOf(&lap));
            return;
        default:
            sectorCell(lap, column - kFixedColumnCount + 1, cell);
    }
}

void MVLapTableModel::sectorCell(const MVLap& lap, std::int64_t k, Cell& cell) const {
    const std::optional<double> s = MVLapTable::sectorTime(lap, k);
    const std::optional<double> b =
        bestLap_ ? MVLapTable::sectorTime(*bestLap_, k) : std::optional<double>();
    if (!s) {
        cell.text = MVLapTable::notAvailableText();
        return;
    }
    // Otherwise the cell shows the gap to the best lap's sector, for example 31.20 − 30.95 =
    // +0.25.
    if (&lap == bestLap_.get() || !b) {
        // The best lap's own time, or a sector the best lap has no time for: the time itself.
        cell.text = MVLapTable::hundredthsText(*s);
    } else {
        const double g = *s - *b;
        cell.text = MVLapTable::gapText(g);
        cell.textColor = MVLapTable::gapColor(g);
    }
    // The ideal times are indexed by the sector number itself, so sector k is looked up at
    // position k.
    const auto uk = static_cast<std::size_t>(k);
    if (uk < idealLapSectors_.size() && idealLapSectors_[uk] &&
        std::fabs(*idealLapSectors_[uk] - *s) < kSameSectorTime) {
        cell.textColor = QColor(Qt::magenta);
        cell.bold = true;
    }
}

void MVLapTableModel::wholeFileTexts(const MVLap& lap, int column, Cell& cell) const {
    switch (column) {
        case CheckboxColumn:
            return;
        case NumberColumn:
            // In a whole session the number column shows the session file's name.
            cell.text = QString::fromStdString(lap.gldFile());
            return;
        case DurationColumn:
            cell.text = MVLapTable::hundredthsText(lap.duration());
            return;
        case DeltaColumn:
            // A whole session has no reference lap, so the delta is a fixed zero.
            cell.text = QStringLiteral("0.000");
            cell.textColor = MVHelper::Gui::BrightColorOnBackground();
            return;
        case VmaxColumn:
            cell.text = MVLapTable::tenthsText(vmaxOf(&lap));
            return;
        default: {
            const std::optional<double> segment =
                MVLapTable::sectorTime(lap, column - kFixedColumnCount + 1);
            cell.text =
                segment ? MVLapTable::hundredthsText(*segment) : MVLapTable::notAvailableText();
        }
    }
}

// ---- Sorting ------------------------------------------------------------------------------------

QString MVLapTableModel::columnIdentifier(int column) const {
    switch (column) {
        case CheckboxColumn:
            return QStringLiteral("checkbox");
        case NumberColumn:
            return QStringLiteral("number");
        case DurationColumn:
            return QStringLiteral("duration");
        case DeltaColumn:
            return QStringLiteral("delta");
        case VmaxColumn:
            return QStringLiteral("vmax");
        default:
            // An index beyond the sector columns gives an empty identifier.
            if (column < 0 || column >= columnCount()) return QString();
            return QString::number(column - kFixedColumnCount + 1);
    }
}

// The check box column has no key; Delta sorts by lap time, because the delta is the lap time
// minus a constant.
std::optional<std::string> MVLapTableModel::sortKeyForColumn(int column) const {
    switch (column) {
        case NumberColumn:
            return std::string("number");
        case DurationColumn:
        case DeltaColumn:
            return std::string("duration");
        case VmaxColumn:
            return std::string("vmax");
        default:
            if (column < kFixedColumnCount || column >= columnCount()) return std::nullopt;
            return columnIdentifier(column).toStdString();
    }
}

// Repeated clicks on Time flip [duration↑, number↑] to [duration↓, number↑]; clicking Lap then
// gives [number↑, duration↓]. For VMax, the first click sorts highest first (there is no earlier
// order); the next gives an ascending order different from it, so lowest first; after that the
// view alternates. If all speeds are equal, both orders match and it stays highest first.
void MVLapTableModel::sortByColumnClick(int column) {
    const std::optional<std::string> key = sortKeyForColumn(column);
    if (!key) return;
    std::vector<MVSortDescriptor> descriptors = descriptors_;
    if (flipsOnRepeatedClick(*key)) {
        // Lap numbers and lap times: a click on the primary column reverses it, a click on
        // another one starts with the smallest.
        if (!descriptors.empty() && descriptors.front().key == *key) {
            descriptors.front().ascending = !descriptors.front().ascending;
        } else {
            std::erase_if(descriptors, [&](const MVSortDescriptor& d) { return d.key == *key; });
            descriptors.insert(descriptors.begin(), MVSortDescriptor{*key, true});
        }
    } else {
        // Top speeds and sectors: the rows sorted lowest first, unless that is the order the last
        // sort by a top speed or a sector gave (or there was none yet): then highest first.
        std::erase_if(descriptors, [&](const MVSortDescriptor& d) { return d.key == *key; });
        descriptors.insert(descriptors.begin(), MVSortDescriptor{*key, true});
        // Compared as full row orders, not as descriptors, so equal values that produce the same
        // rows count as a repeat.
        const bool repeated =
            lastSpeedOrSectorOrder_.empty() || orderedBy(descriptors) == lastSpeedOrSectorOrder_;
        descriptors.front().ascending = !repeated;
    }
    applySortDescriptors(std::move(descriptors), true);
}

// The view's own sort request: the direction is given, so the repeated-click rules do not apply.
void MVLapTableModel::sort(int column, Qt::SortOrder order) {
    const std::optional<std::string> key = sortKeyForColumn(column);
    if (!key) return;
    std::vector<MVSortDescriptor> descriptors = descriptors_;
    std::erase_if(descriptors, [&](const MVSortDescriptor& d) { return d.key == *key; });
    descriptors.insert(descriptors.begin(), MVSortDescriptor{*key, order == Qt::AscendingOrder});
    applySortDescriptors(std::move(descriptors), true);
}

void MVLapTableModel::applySortDescriptors(std::vector<MVSortDescriptor> descriptors, bool store) {
    if (store) options_.setLapSortDescriptors(descriptors);
    // A reset, because every row may move; the views drop their indexes.
    beginResetModel();
    descriptors_ = std::move(descriptors);
    sortRows();
    endResetModel();
}

void MVLapTableModel::sortRows() {
    rows_ = orderedBy(descriptors_);
    // Recorded after each top-speed or sector sort, including the initial one from the stored
    // descriptors.
    if (!descriptors_.empty() && !flipsOnRepeatedClick(descriptors_.front().key)) {
        lastSpeedOrSectorOrder_ = rows_;
    }
}

std::vector<MVLapPtr> MVLapTableModel::orderedBy(
    const std::vector<MVSortDescriptor>& descriptors) const {
    // Each sort starts from the list order, and stable_sort makes laps equal under every
    // descriptor keep that order.
    std::vector<MVLapPtr> rows = listOrder_;
    std::stable_sort(rows.begin(), rows.end(), [&](const MVLapPtr& a, const MVLapPtr& b) {
        for (const MVSortDescriptor& descriptor : descriptors) {
            const int order = compareByKey(*a, *b, descriptor);
            if (order != 0) return order < 0;
        }
        // Equal on every descriptor: not less, which keeps the ordering strict.
        return false;
    });
    return rows;
}

int MVLapTableModel::compareByKey(const MVLap& a, const MVLap& b,
                                  const MVSortDescriptor& descriptor) const {
    const int direction = descriptor.ascending ? 1 : -1;
    const std::string& key = descriptor.key;
    if (key == "number") return direction * threeWay(a.number(), b.number());
    if (key == "duration") return direction * threeWay(a.duration(), b.duration());
    if (key == "vmax") return direction * threeWay(vmaxOf(&a), vmaxOf(&b));
    const std::optional<std::int64_t> k = sectorOfKey(key);
    // An unknown key treats every pair as equal, so that descriptor is skipped.
    if (!k) return 0;
    const std::optional<double> sa = MVLapTable::sectorTime(a, *k);
    const std::optional<double> sb = MVLapTable::sectorTime(b, *k);
    // A missing sector time goes after every timed one, whichever the direction.
    if (!sa || !sb) return sa ? -1 : (sb ? 1 : 0);
    return direction * threeWay(*sa, *sb);
}
