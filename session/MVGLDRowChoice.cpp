#include "session/MVGLDFormat.h"
#include "session/MVGLDRowReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

// Which rows a session keeps: the fix, stationary rows, drop-outs filled in, and thinning to
// about ten rows a second, walked in file order over the lines the block work has read.

namespace {

constexpr std::size_t kRowsBeforeThinning = MVGLDReader::kRowsBeforeThinning;
constexpr int kTargetRate = MVGLDReader::kTargetRate;

// Value k of n evenly spaced between `before` and `after`, in single precision.
float interpolated(float before, float after, std::size_t k, std::size_t n) {
    return before + (after - before) * static_cast<float>(k) / static_cast<float>(n + 1);
}

std::string fixedText(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

}  // namespace

void MVGLDRowReader::hold(std::string_view text, const double numbers[3], double timeOfDay) {
    HeldRow row;
    row.text.assign(text);
    std::copy(numbers, numbers + 3, row.numbers);
    row.timeOfDay = timeOfDay;
    held_.push_back(std::move(row));
}

// Spreads latitude, longitude and speed of the held rows of a drop-out evenly between the row
// read before the drop-out and the row that closed it (written with "%f"), and emits them.
void MVGLDRowReader::fillDropOut(float latitude, float longitude, float speed) {
    const std::size_t n = held_.size();
    for (std::size_t k = 1; k <= n; ++k) {
        const HeldRow& row = held_[k - 1];
        const std::string texts[3] = {fixedText(interpolated(beforeDropOut_[0], latitude, k, n)),
                                      fixedText(interpolated(beforeDropOut_[1], longitude, k, n)),
                                      fixedText(interpolated(beforeDropOut_[2], speed, k, n))};
        fillText_.clear();
        std::size_t field = 0;
        std::size_t at = 0;
        std::size_t videoIndexBegin = 0;
        std::size_t videoIndexEnd = 0;
        while (at < row.text.size()) {
            const std::size_t end = row.text.find('\n', at);
            const std::string_view own(row.text.data() + at, end - at);
            if (field == columns_.videoIndex) {
                videoIndexBegin = fillText_.size();
                videoIndexEnd = videoIndexBegin + own.size();
            }
            fillText_.append(field == columns_.latitude    ? std::string_view(texts[0])
                             : field == columns_.longitude ? std::string_view(texts[1])
                             : field == columns_.speed     ? std::string_view(texts[2])
                                                           : own);
            fillText_.push_back('\n');
            at = end + 1;
            ++field;
        }
        const double numbers[3] = {row.numbers[0], MVGLDFormat::doubleValue(texts[0]),
                                   MVGLDFormat::doubleValue(texts[1])};
        emit(fillText_, nullptr, numbers, MVGLDFormat::floatValue(texts[2]), row.timeOfDay,
             std::string_view(fillText_).substr(videoIndexBegin, videoIndexEnd - videoIndexBegin));
        keepUnstored();  // the text is made again for the next row
    }
    held_.clear();
}

// The logging rate is measured on the time of day of the emitted rows: the interval between
// neighbouring rows, once it has repeated (within 0.001 s, never 0) 100 times in a row, else the
// last interval.
void MVGLDRowReader::noteTime(double timeOfDay) {
    constexpr int kRepeatsNeeded = 100;
    constexpr double kRepeatTolerance = 0.001;
    if (haveTime_ && !intervalSettled_) {
        interval_ = timeOfDay - lastTime_;
        if (interval_ != 0.0 && std::fabs(interval_ - previousInterval_) < kRepeatTolerance) {
            if (++repeats_ == kRepeatsNeeded) intervalSettled_ = true;
        } else {
            repeats_ = 0;
        }
        if (traceRate_) {
            result_.rateSteps.push_back(
                {emitted_, timeOfDay, lastTime_, interval_, previousInterval_, repeats_});
        }
        previousInterval_ = interval_;
    }
    haveTime_ = true;
    lastTime_ = timeOfDay;
}

void MVGLDRowReader::emit(std::string_view text, const std::string_view* packed,
                          const double numbers[3], float speed, double timeOfDay,
                          std::string_view videoIndex) {
    noteTime(timeOfDay);
    const std::size_t index = emitted_++;
    lastStored_ = step_ == 0 || index % step_ == 0;
    if (lastStored_) {
        noteVideoIndex(result_.rows.size(), videoIndex);
        if (packed) {
            result_.rows.appendPackedRow(*packed, std::span<const double>(numbers, 3),
                                         std::span<const float>(&speed, 1));
        } else {
            result_.rows.appendRow(text, std::span<const double>(numbers, 3),
                                   std::span<const float>(&speed, 1));
        }
    } else {
        rememberUnstored(text, numbers, speed, videoIndex);
    }
    if (step_ == 0 && intervalSettled_ && emitted_ >= kRowsBeforeThinning) {
        decideThinning(false);
        // Thinning the rows so far may have dropped this one.
        if (index % step_ != 0) {
            lastStored_ = false;
            rememberUnstored(text, numbers, speed, videoIndex);
        }
    }
}

void MVGLDRowReader::rememberUnstored(std::string_view text, const double numbers[3], float speed,
                                      std::string_view videoIndex) {
    // Only the last such row is ever stored: its text is copied once its block is done with
    // (keepUnstored), not for every row thinning leaves out.
    unstoredView_ = text;
    unstoredVideoIndexView_ = videoIndex;
    unstoredHeld_ = true;
    std::copy(numbers, numbers + 3, unstoredNumbers_);
    unstoredSpeed_ = speed;
}

void MVGLDRowReader::keepUnstored() {
    if (!unstoredHeld_) return;
    unstoredHeld_ = false;
    if (lastStored_) return;  // a later row was stored: this one never will be
    unstoredText_.assign(unstoredView_);
    unstoredVideoIndex_.assign(unstoredVideoIndexView_);
}

// Row `row`, about to be stored, has `field` as its video index: a new run when it reads
// differently from the row before it.
void MVGLDRowReader::noteVideoIndex(std::size_t row, std::string_view field) {
    if (!columns_.videoIndex) return;
    if (!result_.videoIndexRuns) result_.videoIndexRuns.emplace().column = *columns_.videoIndex;
    auto& runs = result_.videoIndexRuns->runs;
    if (runs.empty() || runs.back().second != field) runs.emplace_back(row, field);
}

// The runs noted again from the stored rows, once thinning has dropped some of them.
void MVGLDRowReader::renoteVideoIndexes() {
    if (!result_.videoIndexRuns) return;
    result_.videoIndexRuns->runs.clear();
    for (std::size_t row = 0; row < result_.rows.size(); ++row) {
        const MVSampleRowView fields = result_.rows[row];
        noteVideoIndex(row, fields[*columns_.videoIndex]);
    }
}

// The step of thinning from the measured rate (0 when the interval is not positive, so no rate
// is ever made from a zero interval); the rows stored so far are thinned at once, keeping the
// last of them when they are all the section has.
void MVGLDRowReader::decideThinning(bool atEnd) {
    constexpr double kHighestRate = 1.0e6;
    int rate = 0;
    if (interval_ > 0.0) {
        rate = static_cast<int>(std::min(std::floor(1.0 / interval_ + 0.5), kHighestRate));
    }
    result_.loggingRate = rate;
    step_ = rate > kTargetRate ? static_cast<std::size_t>(rate / kTargetRate) : 1;
    // Thinned, most rows read are never stored: only those that are get packed, as they are.
    if (step_ > 1) packWhileSplitting_.store(false, std::memory_order_relaxed);
    result_.rows.keepEvery(step_, atEnd);
    if (step_ > 1) renoteVideoIndexes();
}

MVGLDSamples MVGLDRowReader::finish() {
    // Rows still held at the end are dropped.
    held_.clear();
    result_.emittedRows = emitted_;
    if (step_ == 0) {
        if (emitted_ >= kRowsBeforeThinning) {
            decideThinning(true);
        } else {
            step_ = 1;
        }
    } else if (!lastStored_) {
        noteVideoIndex(result_.rows.size(), unstoredVideoIndex_);
        result_.rows.appendRow(unstoredText_, std::span<const double>(unstoredNumbers_, 3),
                               std::span<const float>(&unstoredSpeed_, 1));
    }
    if (result_.rows.empty()) {
        MVGLDSamples failure;
        failure.error = MVGLDReadError::NoUsableRow;
        failure.message = "The session file has no readable sample row with a satellite fix.";
        if (readableLines_ == 0 && shortLines_ > 0 && shortLines_ == result_.skippedLines &&
            !fileColumns_.empty()) {
            // Rows there are, but none reaches every channel the header names.
            failure.message = "The rows of the session file hold fewer fields than the " +
                              std::to_string(fileColumns_.back() + 1) +
                              " channels its header names.";
        }
        return failure;
    }
    result_.rows.shrinkToFit();
    return std::move(result_);
}
