#pragma once

#include "session/MVGLDReader.h"

#include "platform/Memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Sees every non-empty line of a "[data]" section in file order, with the number of empty line
// elements just before it: how the readers of the other sections learn of section lines that
// stand after "[data]". Called in order, by one thread at a time: the reading thread or one of the
// threads that split its lines, during the read.
class MVGLDLineWatcher {
  public:
    virtual ~MVGLDLineWatcher() = default;
    virtual void seeLine(std::string_view line, std::size_t emptiesBefore) = 0;
};

// The sample reader of MVGLDReader as a machine that is fed the lines of the "[data]" section in
// order, a block at a time, and keeps only what it needs: the kept rows go straight into the
// compact store, the file's text can be dropped after each block. The lines of a block are split
// and read on up to `threads` threads side by side (the process's platform::PartRunner::shared());
// choosing the rows (fix, stationary, drop-out, thinning) runs in file order, one part at a time,
// on whichever of those threads ends a part while the others go on splitting, so the result never
// depends on the number of threads. One reader serves one section; it is used from one thread at
// a time.
class MVGLDRowReader {
  public:
    // Positions of the fields reading decides on, in the kept fields of a row.
    struct Columns {
        std::size_t satellites = 0;
        std::size_t time = 0;
        std::size_t latitude = 0;
        std::size_t longitude = 0;
        std::size_t speed = 0;
        // The "avifileindex" channel, when the session has it: its runs are noted as the rows
        // are kept.
        std::optional<std::size_t> videoIndex;
    };
    // The positions of the five channels; the refusal text when one lacks or the velocity unit
    // is unknown.
    static std::optional<std::string> findColumns(const MVGLDHeader& header, Columns& columns);

    MVGLDRowReader(const MVGLDHeader& header, const Columns& columns, MVGLDReader::SpaceRuns runs,
                   unsigned threads);
    ~MVGLDRowReader();
    MVGLDRowReader(const MVGLDRowReader&) = delete;
    MVGLDRowReader& operator=(const MVGLDRowReader&) = delete;

    void setWatcher(MVGLDLineWatcher* watcher) { watcher_ = watcher; }
    // Keep the intervals of the rate measurement in the result's rateSteps.
    void setRateTrace(bool on) { traceRate_ = on; }
    // The threads the lines are split on, at most.
    unsigned threads() const { return threads_; }
    // Room for about this many bytes of section text (an estimate; nothing breaks when wrong).
    void expectBytes(std::size_t bytes);

    // The next line elements of the section, empty ones included.
    void readLines(std::span<const std::string_view> lines);
    // The next line elements as text: split at every CR and every LF. The text holds whole
    // elements: the line break after its last element is not part of it.
    void readText(std::string_view text);

    // The rest of the section in blocks, all in one job on up to `workers` threads (at most
    // threads()): each thread takes the next block and splits it while the rows of the blocks
    // before are chosen, in file order, by whichever thread ends a block. `nextBlock` gives the
    // blocks in order, one call at a time: it fills the empty text it is handed with whole line
    // elements (the line break after the last is not part of it) and returns false when none is
    // left. Only a few blocks are held at once, so the memory stays that of a few blocks however
    // long the section; a thread that loses its processor holds up the others only once they
    // have split every block the memory allows beyond its own. `blockBytes`: about the size of
    // a block, for the room made before the threads start.
    void readBlocks(unsigned workers, std::size_t blockBytes,
                    const std::function<bool(std::string&)>& nextBlock);

    // Line elements read so far, empty ones included.
    std::size_t elementCount() const { return elements_; }
    // Empty elements after the last non-empty one read so far.
    std::size_t trailingEmpties() const { return pendingEmpties_; }

    // The rows; call once, after the last line.
    MVGLDSamples finish();

  private:
    struct Part;
    // A row of a drop-out, held until the drop-out ends.
    struct HeldRow {
        std::string text;
        double numbers[3] = {0, 0, 0};
        double timeOfDay = 0.0;
    };

    void parseLine(std::string_view line, Part& part) const;
    // Reads every element of `text` (split at CR and LF) into the part.
    void parseText(std::string_view text, Part& part) const;
    // Appends the kept fields to the part's text; the offsets of field `marked` (when it is one
    // of them) in that text go to `markBegin` and `markEnd`.
    static void appendFields(std::span<const std::string_view> fields, bool commas, Part& part,
                             std::size_t marked, std::uint32_t& markBegin, std::uint32_t& markEnd);
    void runParts(std::size_t count, const std::function<void(Part&, std::size_t)>& parse);
    void consume(const Part& part);
    // Stores (or, thinning, may leave out) the row of `text`; `packed`, when given, is that text
    // packed already.
    void emit(std::string_view text, const std::string_view* packed, const double numbers[3],
              float speed, double timeOfDay, std::string_view videoIndex);
    void noteVideoIndex(std::size_t row, std::string_view field);
    void renoteVideoIndexes();
    void hold(std::string_view text, const double numbers[3], double timeOfDay);
    void fillDropOut(float latitude, float longitude, float speed);
    void noteTime(double timeOfDay);
    void decideThinning(bool atEnd);
    void rememberUnstored(std::string_view text, const double numbers[3], float speed,
                          std::string_view videoIndex);
    // Copies the text of the row rememberUnstored saw last, before the text it views is reused.
    void keepUnstored();

    // Read by the splitting threads for every line: these fill the reader's first
    // platform::kSharingBytes (the reader is aligned to that, by result_'s alignment), and what
    // row choice writes for every row begins after them, at result_. A cache line shared by both
    // is taken from each splitting thread at every row chosen and fetched back at every line
    // split: where the reader happened to lie so on its thread's stack, row choice took twice its
    // processor time.
    std::vector<std::size_t> fileColumns_;
    Columns columns_;
    MVGLDReader::SpaceRuns runs_;
    unsigned threads_;
    // Whether the splitting threads pack the rows they read for the store: until thinning is
    // decided on. Written by row choice, read by the splitting threads (a part read either way is
    // stored right).
    std::atomic<bool> packWhileSplitting_{true};
    std::vector<Part> parts_;
    MVGLDLineWatcher* watcher_ = nullptr;

    // Written by row choice: from here on.
    alignas(platform::kSharingBytes) MVGLDSamples result_;
    std::size_t elements_ = 0;
    std::size_t pendingEmpties_ = 0;
    // Lines read as rows, and lines too short to be rows: a section of only short lines is
    // refused as such.
    std::size_t readableLines_ = 0;
    std::size_t shortLines_ = 0;

    // Row choice.
    bool seenFix_ = false;
    float previous_[3] = {0, 0, 0};       // latitude, longitude, speed of the last readable row
    float beforeDropOut_[3] = {0, 0, 0};  // the same of the readable row before the drop-out
    std::vector<HeldRow> held_;
    std::string fillText_;

    // Thinning: every emitted row is stored until the step is known.
    std::size_t emitted_ = 0;
    std::size_t step_ = 0;  // 0 while undecided
    bool haveTime_ = false;
    double lastTime_ = 0.0;
    double previousInterval_ = 0.0;
    double interval_ = 0.0;
    int repeats_ = 0;
    bool intervalSettled_ = false;
    bool traceRate_ = false;
    // The last emitted row when thinning did not store it: stored at the end, so the kept rows
    // always end with the section's last row and no crossing after the last kept step is lost.
    bool lastStored_ = true;
    // The row's text where it was read, until keepUnstored.
    std::string_view unstoredView_;
    std::string_view unstoredVideoIndexView_;
    bool unstoredHeld_ = false;
    std::string unstoredText_;
    double unstoredNumbers_[3] = {0, 0, 0};
    float unstoredSpeed_ = 0.0f;
    std::string unstoredVideoIndex_;
};
