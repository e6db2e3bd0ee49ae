#include "session/MVGLDRowReader.h"

#include "session/MVGLDFieldReaders.h"
#include "session/MVGLDFormat.h"
#include "session/MVHelperKeys.h"

#include "platform/PartRunner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Below this much text a block is read on the calling thread alone; a block is cut into parts of
// about this size (at most kPartsPerThread per thread). Small parts matter on a busy machine: the
// caller waits for every part a helper has taken, and a helper that loses its processor midway
// holds up the block by what is left of its part.
constexpr std::size_t kBytesPerPart = 16 * 1024;
constexpr std::size_t kLinesPerPart = 1024;
// Parts of a block per thread: whoever is free takes the next, so uneven parts and a thread
// that wakes late even out.
constexpr std::size_t kPartsPerThread = 4;

// Calls each(begin, end) for every element of `text` split at CR and LF, in order.
template <typename Each>
void forEachElement(std::string_view text, Each&& each) {
    const char* at = text.data();
    const char* const end = at + text.size();
    for (;;) {
        const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        const char* lineEnd = found ? static_cast<const char*>(found) : end;
        const char* from = at;
        for (;;) {
            const void* cr = std::memchr(from, '\r', static_cast<std::size_t>(lineEnd - from));
            if (!cr) break;
            each(from, static_cast<const char*>(cr));
            from = static_cast<const char*>(cr) + 1;
        }
        each(from, lineEnd);
        if (lineEnd == end) return;
        at = lineEnd + 1;
    }
}

}  // namespace

// One line as the workers read it.
struct ParsedLine {
    std::string_view line;
    std::size_t emptiesBefore = 0;
    bool readable = false;
    bool short_ = false;  // fewer fields than the header's kept channels need
    bool hasFix = false;
    float latitude = 0.0f;
    float longitude = 0.0f;
    float speed = 0.0f;
    float storedSpeed = 0.0f;  // MVGLDFormat::floatValue of the kept text
    double timeOfDay = 0.0;
    double numbers[3] = {0, 0, 0};  // time, latitude, longitude as MVGLDFormat::doubleValue
    std::uint32_t textBegin = 0;
    std::uint32_t textEnd = 0;
    // The same fields packed for the store (MVSampleRows::pack), in the part's packed text, when
    // packed while the lines were split.
    bool packed = false;
    std::uint32_t packedBegin = 0;
    std::uint32_t packedEnd = 0;
    // The video index field in the part's text.
    std::uint32_t videoIndexBegin = 0;
    std::uint32_t videoIndexEnd = 0;
};

// What one worker makes of its share of a block: its lines in order, and the kept fields of its
// readable lines as text (each field followed by a line feed) and, while every row read may be
// stored (no thinning), packed for the store, so the packing is done side by side too. Each part
// fills cache lines of its own: the parts of a block lie side by side and are written by
// different threads, and row choice writes beside whatever the allocator put next to them.
struct alignas(platform::kSharingBytes) MVGLDRowReader::Part {
    std::vector<ParsedLine> lines;
    std::string text;
    std::string packed;
    std::size_t emptiesAfter = 0;
    std::size_t elements = 0;
    std::vector<std::string_view> fields;
    std::string scratch;

    void clear() {
        lines.clear();
        text.clear();
        packed.clear();
        emptiesAfter = 0;
        elements = 0;
    }
};

std::optional<std::string> MVGLDRowReader::findColumns(const MVGLDHeader& header,
                                                       Columns& columns) {
    const auto kept = header.names.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                 header.fileColumns.size(), header.names.size()));
    const auto find = [&](const std::string& name, std::size_t& column) {
        const auto it = std::find(header.names.begin(), kept, name);
        column = static_cast<std::size_t>(it - header.names.begin());
        return it != kept;
    };
    const std::pair<const std::string*, std::size_t*> wanted[] = {
        {&MVHelper::Key_Satellites(), &columns.satellites},
        {&MVHelper::Key_Time(), &columns.time},
        {&MVHelper::Key_Latitude(), &columns.latitude},
        {&MVHelper::Key_Longitude(), &columns.longitude},
    };
    for (const auto& [name, column] : wanted) {
        if (!find(*name, *column)) return "The session file has no \"" + *name + "\" channel.";
    }
    if (std::size_t column = 0; find(MVHelper::Key_VideoIndex(), column)) {
        columns.videoIndex = column;
    }
    if (!find(MVHelper::Key_Speed(), columns.speed) || !(header.speedUnitScale > 0.0)) {
        return std::string(
            "The session file has no velocity channel in a known unit (\"velocity kmh\", "
            "\"velocity mph\", \"velocity knots\" or \"velocity m/s\").");
    }
    return std::nullopt;
}

MVGLDRowReader::MVGLDRowReader(const MVGLDHeader& header, const Columns& columns,
                               MVGLDReader::SpaceRuns runs, unsigned threads)
    : fileColumns_(
          header.fileColumns.begin(),
          header.fileColumns.begin() + static_cast<std::ptrdiff_t>(std::min(
                                           header.fileColumns.size(), header.names.size()))),
      columns_(columns),
      runs_(runs),
      threads_(threads == 0 ? platform::PartRunner::defaultThreads() : threads) {
    result_.rows.keepNumberColumns({columns.time, columns.latitude, columns.longitude},
                                   {columns.speed});
}

MVGLDRowReader::~MVGLDRowReader() = default;

void MVGLDRowReader::expectBytes(std::size_t bytes) {
    // Only address space: pages that no row reaches are never touched.
    result_.rows.reserve(bytes / 16 + 1, bytes);
}

void MVGLDRowReader::parseLine(std::string_view line, Part& part) const {
    using namespace MVGLDFieldReaders;
    ParsedLine parsed;
    parsed.line = line;
    parsed.emptiesBefore = part.emptiesAfter;
    part.emptiesAfter = 0;
    auto& fields = part.fields;
    auto& scratch = part.scratch;
    // Decimal commas are rare: a line without any needs no field rewritten.
    const bool commas = line.find(',') != std::string_view::npos;
    const auto points = [&](std::string_view field) {
        return commas ? withDecimalPoints(field, scratch) : field;
    };
    parsed.short_ = !splitFields(line, fileColumns_, fields, runs_);
    if (!parsed.short_) {
        double satellites = 0.0;
        double timeOfDay = 0.0;
        parsed.readable = readTime(points(fields[columns_.time]), timeOfDay, parsed.numbers[0]) &&
                          readNumber(points(fields[columns_.satellites]), satellites) &&
                          satellites >= 0.0 &&
                          readDoubleAndFloat(points(fields[columns_.latitude]), parsed.numbers[1],
                                             parsed.latitude) &&
                          readDoubleAndFloat(points(fields[columns_.longitude]), parsed.numbers[2],
                                             parsed.longitude);
        if (parsed.readable) {
            const std::string_view speed = points(fields[columns_.speed]);
            parsed.readable = readNumber(speed, parsed.speed);
            // The kept number is the field read whole; with a sign or blanks around it the
            // general reading may differ in the last place.
            const bool plain = !speed.empty() && speed.front() != '+' && !isBlank(speed.front()) &&
                               !isBlank(speed.back());
            parsed.storedSpeed = plain ? parsed.speed : MVGLDFormat::floatValue(speed);
        }
        if (parsed.readable) {
            parsed.timeOfDay = timeOfDay;
            // The count is read by its integer part: 0.5 satellites is no fix.
            parsed.hasFix = satellites >= 1.0;
            parsed.textBegin = static_cast<std::uint32_t>(part.text.size());
            appendFields(fields, commas, part, columns_.videoIndex.value_or(fields.size()),
                         parsed.videoIndexBegin, parsed.videoIndexEnd);
            parsed.textEnd = static_cast<std::uint32_t>(part.text.size());
            if (packWhileSplitting_.load(std::memory_order_relaxed)) {
                parsed.packed = true;
                parsed.packedBegin = static_cast<std::uint32_t>(part.packed.size());
                MVSampleRows::pack(std::string_view(part.text).substr(parsed.textBegin),
                                   part.packed);
                parsed.packedEnd = static_cast<std::uint32_t>(part.packed.size());
            }
        }
    }
    part.lines.push_back(parsed);
}

// The kept fields, each followed by a line feed. The common line, whose kept fields are its
// first ones with one space between each two and no decimal comma, is copied whole and its
// spaces made line feeds.
void MVGLDRowReader::appendFields(std::span<const std::string_view> fields, bool commas, Part& part,
                                  std::size_t marked, std::uint32_t& markBegin,
                                  std::uint32_t& markEnd) {
    if (fields.empty()) return;
    const char* const first = fields.front().data();
    const auto span = static_cast<std::size_t>(fields.back().data() + fields.back().size() - first);
    std::size_t lengths = fields.size() - 1;
    for (std::string_view field : fields) lengths += field.size();
    if (commas || span != lengths) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const std::string_view field =
                MVGLDFieldReaders::withDecimalPoints(fields[k], part.scratch);
            if (k == marked) {
                markBegin = static_cast<std::uint32_t>(part.text.size());
                markEnd = static_cast<std::uint32_t>(markBegin + field.size());
            }
            part.text.append(field);
            part.text.push_back('\n');
        }
        return;
    }
    const std::size_t at = part.text.size();
    if (marked < fields.size()) {
        markBegin = static_cast<std::uint32_t>(at + (fields[marked].data() - first));
        markEnd = static_cast<std::uint32_t>(markBegin + fields[marked].size());
    }
    part.text.append(first, span);
    part.text.push_back('\n');
    char* const copy = part.text.data() + at;
    for (std::size_t k = 0; k + 1 < fields.size(); ++k) {
        copy[fields[k].data() + fields[k].size() - first] = '\n';
    }
}

void MVGLDRowReader::runParts(std::size_t count,
                              const std::function<void(Part&, std::size_t)>& parse) {
    if (parts_.size() < count) parts_.resize(count);
    for (std::size_t p = 0; p < count; ++p) parts_[p].clear();
    if (count == 1) {
        parse(parts_[0], 0);
        consume(parts_[0]);
        return;
    }
    // The rows are chosen while later parts are still being split: whichever thread ends a part
    // consumes every part that is ready, in file order, unless another thread is consuming. That
    // one looks again after it lets go (every flag is sequentially consistent), so a part that
    // became ready meanwhile is never left waiting.
    std::unique_ptr<std::atomic<bool>[]> parsed(new std::atomic<bool>[count]);
    for (std::size_t p = 0; p < count; ++p) parsed[p].store(false);
    std::atomic<bool> consuming{false};
    std::size_t next = 0;  // the first part not yet consumed; read and written while consuming
    const auto consumeReady = [&] {
        while (!consuming.exchange(true)) {
            while (next < count && parsed[next].load()) consume(parts_[next++]);
            const std::size_t stop = next;
            consuming.store(false);
            if (stop >= count || !parsed[stop].load()) return;
        }
    };
    platform::PartRunner::runShared(
        count,
        [&](std::size_t p) {
            parse(parts_[p], p);
            parsed[p].store(true);
            consumeReady();
        },
        threads_);
    // Every part has been parsed and consumed by now; the loop is the guarantee.
    while (next < count) consume(parts_[next++]);
}

void MVGLDRowReader::readLines(std::span<const std::string_view> lines) {
    const std::size_t count =
        threads_ == 1
            ? 1
            : std::clamp<std::size_t>(lines.size() / kLinesPerPart, 1, kPartsPerThread * threads_);
    runParts(count, [&](Part& part, std::size_t p) {
        const std::size_t begin = lines.size() * p / count;
        const std::size_t end = lines.size() * (p + 1) / count;
        part.elements = end - begin;
        for (std::size_t i = begin; i < end; ++i) {
            if (lines[i].empty()) {
                ++part.emptiesAfter;
            } else {
                parseLine(lines[i], part);
            }
        }
    });
}

void MVGLDRowReader::readText(std::string_view text) {
    // Parts end at a line break, which belongs to neither side.
    const std::size_t wanted =
        threads_ == 1
            ? 1
            : std::clamp<std::size_t>(text.size() / kBytesPerPart, 1, kPartsPerThread * threads_);
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    for (std::size_t p = 1; p < wanted && begin < text.size(); ++p) {
        const std::size_t from = std::max(begin, text.size() * p / wanted);
        const std::size_t cut = text.find_first_of("\r\n", from);
        if (cut == std::string_view::npos) break;
        pieces.push_back(text.substr(begin, cut - begin));
        begin = cut + 1;
    }
    pieces.push_back(text.substr(begin));
    // Room made here, so the workers allocate nothing (a thread's first allocation would give it
    // a heap of its own).
    if (parts_.size() < pieces.size()) parts_.resize(pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        parts_[p].lines.reserve(pieces[p].size() / 32 + 16);
        parts_[p].text.reserve(pieces[p].size() + 256);
        // Half a byte a character, and up to half a byte a row to fill its last byte.
        parts_[p].packed.reserve(pieces[p].size() / 2 + pieces[p].size() / 16 + 256);
        parts_[p].fields.reserve(fileColumns_.size());
    }
    runParts(pieces.size(), [&](Part& part, std::size_t p) { parseText(pieces[p], part); });
}

void MVGLDRowReader::parseText(std::string_view text, Part& part) const {
    forEachElement(text, [&](const char* from, const char* to) {
        ++part.elements;
        if (from == to) {
            ++part.emptiesAfter;
        } else {
            parseLine(std::string_view(from, static_cast<std::size_t>(to - from)), part);
        }
    });
}

void MVGLDRowReader::readBlocks(unsigned workers, std::size_t blockBytes,
                                const std::function<bool(std::string&)>& nextBlock) {
    workers = std::clamp(workers, 1u, threads_);
    // Blocks split but not yet chosen from, at most four a thread: a thread that ends a block
    // while another (one that lost its processor) is still on a block before goes on with the
    // next ones. One thread chooses from each block before it reads the next: one at a time.
    const std::size_t window = workers == 1 ? 1 : 4 * workers;
    struct Slot {
        std::string text;
        Part part;
        // The number of the block whose rows the part holds, plus one; 0 while none.
        std::atomic<std::size_t> split{0};
    };
    const std::unique_ptr<Slot[]> slots(new Slot[window]);
    // Room made here, as in readText, so the threads allocate nothing for the common block.
    for (std::size_t s = 0; s < window; ++s) {
        Part& part = slots[s].part;
        slots[s].text.reserve(blockBytes + 4096);
        part.lines.reserve(blockBytes / 32 + 16);
        part.text.reserve(blockBytes + 256);
        part.packed.reserve(blockBytes / 2 + blockBytes / 16 + 256);
        part.fields.reserve(fileColumns_.size());
    }
    std::mutex mutex;
    std::condition_variable roomMade;
    std::size_t taken = 0;     // blocks handed out; under the mutex
    std::size_t consumed = 0;  // blocks whose rows are chosen; under the mutex
    bool ended = false;        // no block left, or a thread failed; under the mutex
    std::atomic<bool> consuming{false};
    std::size_t next = 0;  // the first block not yet consumed; read and written while consuming
    const auto ready = [&](std::size_t block) {
        return slots[block % window].split.load() == block + 1;
    };
    // As in runParts: whoever ends a block chooses from every block that is ready, in order,
    // unless another thread is doing so; that one looks again after it lets go.
    const auto consumeReady = [&] {
        while (!consuming.exchange(true)) {
            const std::size_t from = next;
            while (ready(next)) consume(slots[next++ % window].part);
            const std::size_t stop = next;
            consuming.store(false);
            if (stop != from) {
                {
                    const std::lock_guard lock(mutex);
                    consumed = std::max(consumed, stop);
                }
                roomMade.notify_all();
            }
            if (!ready(stop)) return;
        }
    };
    const auto work = [&](std::size_t) {
        try {
            for (;;) {
                std::size_t block = 0;
                {
                    std::unique_lock lock(mutex);
                    roomMade.wait(lock, [&] { return ended || taken - consumed < window; });
                    if (ended) return;
                    block = taken;
                    Slot& slot = slots[block % window];
                    slot.text.clear();
                    if (!nextBlock(slot.text)) {
                        ended = true;
                        lock.unlock();
                        roomMade.notify_all();
                        return;
                    }
                    ++taken;
                }
                Slot& slot = slots[block % window];
                slot.part.clear();
                parseText(slot.text, slot.part);
                slot.split.store(block + 1);
                consumeReady();
            }
        } catch (...) {
            {
                const std::lock_guard lock(mutex);
                ended = true;
            }
            roomMade.notify_all();
            throw;
        }
    };
    platform::PartRunner::runShared(workers, work, workers);
    // Every block handed out has been split and chosen from by now; the loop is the guarantee.
    while (next < taken && ready(next)) consume(slots[next++ % window].part);
}

void MVGLDRowReader::consume(const Part& part) {
    for (const ParsedLine& line : part.lines) {
        pendingEmpties_ += line.emptiesBefore;
        if (watcher_) watcher_->seeLine(line.line, pendingEmpties_);
        pendingEmpties_ = 0;
        if (!line.readable) {
            ++result_.skippedLines;
            if (line.short_) ++shortLines_;
            continue;
        }
        ++readableLines_;
        float before[3];
        std::copy(previous_, previous_ + 3, before);
        previous_[0] = line.latitude;
        previous_[1] = line.longitude;
        previous_[2] = line.speed;
        if (line.hasFix && line.speed == 0.0f) continue;  // stationary: never emitted
        const std::string_view text(part.text.data() + line.textBegin,
                                    line.textEnd - line.textBegin);
        const std::string_view packed(part.packed.data() + line.packedBegin,
                                      line.packedEnd - line.packedBegin);
        const std::string_view videoIndex(part.text.data() + line.videoIndexBegin,
                                          line.videoIndexEnd - line.videoIndexBegin);
        if (!seenFix_) {
            if (!line.hasFix) continue;
            seenFix_ = true;
        } else if (!line.hasFix) {
            if (held_.empty()) std::copy(before, before + 3, beforeDropOut_);
            hold(text, line.numbers, line.timeOfDay);
            continue;
        } else if (!held_.empty()) {
            fillDropOut(line.latitude, line.longitude, line.speed);
        }
        emit(text, line.packed ? &packed : nullptr, line.numbers, line.storedSpeed, line.timeOfDay,
             videoIndex);
    }
    keepUnstored();
    pendingEmpties_ += part.emptiesAfter;
    elements_ += part.elements;
}
