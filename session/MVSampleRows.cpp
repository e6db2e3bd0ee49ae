#include "session/MVSampleRows.h"

#include "session/MVGLDFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace {

constexpr char kFieldEnd = '\n';

constexpr std::size_t kLargestNarrowStart = std::numeric_limits<std::uint32_t>::max();

std::atomic<std::size_t>& narrowLimit() {
    static std::atomic<std::size_t> limit{kLargestNarrowStart};
    return limit;
}

const char* fieldEndAt(const char* at, const char* last) {
    const void* found = std::memchr(at, kFieldEnd, static_cast<std::size_t>(last - at));
    return found ? static_cast<const char*>(found) : last;
}

// The packed form of a row's text: one four-bit code a character, two to a byte, high half first.
// The digits, the line feed, "+", "-" and "." have codes of their own: each its low four bits.
// Any other byte is kEscape and its own eight bits in the next two codes; kFill ends a row whose
// count of codes is odd.
constexpr unsigned kFill = 12;
constexpr unsigned kEscape = 15;
constexpr char kCharOfCode[16] = {'0', '1', '2',       '3', '4', '5', '6', '7',
                                  '8', '9', kFieldEnd, '+', 0,   '-', '.', 0};

constexpr bool isCharacterCode(unsigned code) {
    return code != kFill && code != kEscape;
}

struct CodeTables {
    // The code of each byte; kEscape for those without one.
    unsigned char codeOfChar[256];
    // For each byte whose two halves are character codes, those two characters.
    char pairOfByte[256][2];
    bool plainByte[256];
};

constexpr CodeTables makeTables() {
    CodeTables t{};
    for (unsigned c = 0; c < 256; ++c) t.codeOfChar[c] = kEscape;
    for (unsigned code = 0; code < 16; ++code) {
        if (isCharacterCode(code)) {
            t.codeOfChar[static_cast<unsigned char>(kCharOfCode[code])] =
                static_cast<unsigned char>(code);
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        t.plainByte[b] = isCharacterCode(b >> 4) && isCharacterCode(b & 15u);
        if (t.plainByte[b]) {
            t.pairOfByte[b][0] = kCharOfCode[b >> 4];
            t.pairOfByte[b][1] = kCharOfCode[b & 15u];
        }
    }
    return t;
}

constexpr CodeTables kTables = makeTables();

// The byte of each pair of characters that both have codes (first character in the high eight
// bits of the index), and kNoPair for any other pair: no such byte has kEscape in its high half.
constexpr unsigned char kNoPair = 0xff;
struct PairTable {
    unsigned char byteOfPair[1 << 16];
};

constexpr PairTable makePairTable() {
    PairTable t{};
    for (unsigned i = 0; i < (1u << 16); ++i) {
        const unsigned a = kTables.codeOfChar[i >> 8];
        const unsigned b = kTables.codeOfChar[i & 0xffu];
        t.byteOfPair[i] = isCharacterCode(a) && isCharacterCode(b)
                              ? static_cast<unsigned char>(a << 4 | b)
                              : kNoPair;
    }
    return t;
}

constexpr PairTable kPairs = makePairTable();

#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define MV_PACK_SIXTEEN 1
// Sixteen characters, and the same as eight pairs (first character in the low byte).
typedef unsigned char Chars16 __attribute__((vector_size(16)));
typedef unsigned short Pairs8 __attribute__((vector_size(16)));
typedef unsigned char Bytes8 __attribute__((vector_size(8)));

// Packs the 16 characters at `c` into the 8 bytes at `at` when every one has a code of its own
// (its low four bits); answers whether it did.
bool packSixteen(const char* c, unsigned char* at) {
    Chars16 v;
    std::memcpy(&v, c, sizeof v);
    const auto coded = ((v >= '0') & (v <= '9')) | (v == static_cast<unsigned char>(kFieldEnd)) |
                       (v == '+') | (v == '-') | (v == '.');
    std::uint64_t halves[2];
    std::memcpy(halves, &coded, sizeof halves);
    if ((halves[0] & halves[1]) != ~std::uint64_t{0}) return false;
    Pairs8 pairs;
    const Chars16 codes = v & 0x0f;
    std::memcpy(&pairs, &codes, sizeof pairs);
    const Bytes8 bytes = __builtin_convertvector((pairs & 0x00ff) << 4 | pairs >> 8, Bytes8);
    std::memcpy(at, &bytes, sizeof bytes);
    return true;
}
#endif

// Writes the codes of `text` at `out` (room for 3 * text.size() / 2 + 1 bytes); answers the bytes
// written.
std::size_t packText(std::string_view text, unsigned char* out) {
    unsigned char* at = out;
    unsigned half = 0;
    bool halfPending = false;
    const auto put = [&](unsigned code) {
        if (halfPending) {
            *at++ = static_cast<unsigned char>(half << 4 | code);
        } else {
            half = code;
        }
        halfPending = !halfPending;
    };
    const char* c = text.data();
    const char* const end = c + text.size();
    while (c < end) {
        // Two characters with codes of their own make one byte: the common case.
        if (!halfPending) {
#ifdef MV_PACK_SIXTEEN
            for (; end - c >= 16 && packSixteen(c, at); c += 16) at += 8;
#endif
            for (; end - c >= 2; c += 2) {
                const unsigned char pair = kPairs.byteOfPair[static_cast<unsigned char>(c[0]) << 8 |
                                                             static_cast<unsigned char>(c[1])];
                if (pair == kNoPair) break;
                *at++ = pair;
            }
            if (c == end) break;
        }
        const auto byte = static_cast<unsigned char>(*c++);
        const unsigned code = kTables.codeOfChar[byte];
        if (isCharacterCode(code)) {
            put(code);
        } else {
            put(kEscape);
            put(byte >> 4);
            put(byte & 15u);
        }
    }
    if (halfPending) put(kFill);
    return static_cast<std::size_t>(at - out);
}

// Writes the text of the packed row `packed` at `out` (room for 2 * packed.size() bytes);
// answers the characters written.
std::size_t unpackText(std::string_view packed, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(packed.data());
    const std::size_t codes = 2 * packed.size();
    const auto codeAt = [&](std::size_t k) -> unsigned {
        return k & 1 ? in[k >> 1] & 15u : in[k >> 1] >> 4;
    };
    char* at = out;
    std::size_t k = 0;
    while (k < codes) {
        if (!(k & 1) && kTables.plainByte[in[k >> 1]]) {
            std::memcpy(at, kTables.pairOfByte[in[k >> 1]], 2);
            at += 2;
            k += 2;
            continue;
        }
        const unsigned code = codeAt(k++);
        if (isCharacterCode(code)) {
            *at++ = kCharOfCode[code];
        } else if (code == kEscape && k + 2 <= codes) {
            *at++ = static_cast<char>(codeAt(k) << 4 | codeAt(k + 1));
            k += 2;
        } else {
            break;  // the fill
        }
    }
    return static_cast<std::size_t>(at - out);
}

}  // namespace

// ---- MVSampleRowView --------------------------------------------------------------------------

MVSampleRowView::MVSampleRowView(const char* packedBytes, std::size_t bytes) {
    const std::string_view packed(packedBytes, bytes);
    if (2 * packed.size() <= kInlineBytes) {
        size_ = unpackText(packed, inline_);
        return;
    }
    spill_.resize(2 * packed.size());
    size_ = unpackText(packed, spill_.data());
    spill_.resize(size_);
    if (size_ <= kInlineBytes) {
        std::memcpy(inline_, spill_.data(), size_);
        spill_ = {};
    }
}

void MVSampleRowView::assign(std::string_view text) {
    if (text.size() <= kInlineBytes) {
        std::memcpy(inline_, text.data(), text.size());
        spill_.clear();
    } else {
        spill_.assign(text);
    }
    size_ = text.size();
}

std::string_view MVSampleRowView::const_iterator::operator*() const {
    const char* end = at_;
    while (*end != kFieldEnd) ++end;
    return std::string_view(at_, static_cast<std::size_t>(end - at_));
}

MVSampleRowView::const_iterator& MVSampleRowView::const_iterator::operator++() {
    while (*at_ != kFieldEnd) ++at_;
    ++at_;
    return *this;
}

std::size_t MVSampleRowView::size() const {
    const std::string_view fields = text();
    return static_cast<std::size_t>(std::count(fields.begin(), fields.end(), kFieldEnd));
}

std::string_view MVSampleRowView::operator[](std::size_t k) const {
    const char* at = data();
    const char* last = at + size_;
    for (; k > 0 && at < last; --k) at = fieldEndAt(at, last) + 1;
    if (at >= last) return {};
    return std::string_view(at, static_cast<std::size_t>(fieldEndAt(at, last) - at));
}

std::string MVSampleRowView::at(std::size_t k) const {
    if (k >= size()) throw std::out_of_range("MVSampleRowView::at");
    return std::string((*this)[k]);
}

MVSampleRow MVSampleRowView::fields() const {
    MVSampleRow row;
    for (std::string_view field : *this) row.emplace_back(field);
    return row;
}

bool MVSampleRowView::operator==(const MVSampleRow& other) const {
    auto it = begin();
    for (const std::string& field : other) {
        if (it == end() || *it != field) return false;
        ++it;
    }
    return it == end();
}

std::ostream& operator<<(std::ostream& out, const MVSampleRowView& row) {
    out << "{";
    bool first = true;
    for (std::string_view field : row) {
        out << (first ? "\"" : ", \"") << field << "\"";
        first = false;
    }
    return out << "}";
}

// ---- MVSampleRows -----------------------------------------------------------------------------

MVSampleRows::MVSampleRows(std::initializer_list<MVSampleRow> rows) {
    for (const MVSampleRow& row : rows) push_back(row);
}

std::size_t MVSampleRows::narrowStartLimit() {
    return narrowLimit().load(std::memory_order_relaxed);
}

std::size_t MVSampleRows::setNarrowStartLimit(std::size_t bytes) {
    return narrowLimit().exchange(
        bytes == 0 ? kLargestNarrowStart : std::min(bytes, kLargestNarrowStart),
        std::memory_order_relaxed);
}

MVSampleRowView MVSampleRows::operator[](std::size_t row) const {
    const std::size_t start = startOf(row);
    const std::size_t end = row + 1 < size() ? startOf(row + 1) : text_.size();
    return MVSampleRowView(text_.data() + start, end - start);
}

void MVSampleRows::pack(std::string_view text, std::string& out) {
    // A row's codes go to a buffer on the stack first: the store's text is never grown by more
    // than the row takes.
    constexpr std::size_t kStackText = 1024;
    const std::size_t room = text.size() + text.size() / 2 + 1;
    if (text.size() <= kStackText) {
        unsigned char codes[kStackText + kStackText / 2 + 1];
        out.append(reinterpret_cast<const char*>(codes), packText(text, codes));
        return;
    }
    std::string codes(room, '\0');
    codes.resize(packText(text, reinterpret_cast<unsigned char*>(codes.data())));
    out.append(codes);
}

MVSampleRowView MVSampleRows::at(std::size_t row) const {
    if (row >= size()) throw std::out_of_range("MVSampleRows::at");
    return (*this)[row];
}

const std::vector<double>* MVSampleRows::doubleColumn(std::size_t column) const {
    for (const auto& c : doubles_) {
        if (c.column == column) return &c.values;
    }
    return nullptr;
}

const std::vector<float>* MVSampleRows::floatColumn(std::size_t column) const {
    for (const auto& c : floats_) {
        if (c.column == column) return &c.values;
    }
    return nullptr;
}

void MVSampleRows::keepNumberColumns(std::vector<std::size_t> doubleColumns,
                                     std::vector<std::size_t> floatColumns) {
    doubles_.clear();
    floats_.clear();
    for (std::size_t column : doubleColumns) doubles_.push_back({column, {}});
    for (std::size_t column : floatColumns) floats_.push_back({column, {}});
    for (std::size_t row = 0; row < size(); ++row) cacheRowNumbers(row);
}

void MVSampleRows::widenStarts() {
    if (wide_) return;
    std::vector<std::uint64_t> wide;
    wide.reserve(std::max(narrowStarts_.capacity(), narrowStarts_.size() + 1));
    wide.assign(narrowStarts_.begin(), narrowStarts_.end());
    wideStarts_ = std::move(wide);
    narrowStarts_ = {};
    wide_ = true;
}

void MVSampleRows::startRow() {
    const std::size_t at = text_.size();
    if (!wide_ && at > narrowStartLimit()) widenStarts();
    if (wide_) {
        wideStarts_.push_back(at);
    } else {
        narrowStarts_.push_back(static_cast<std::uint32_t>(at));
    }
}

void MVSampleRows::reserve(std::size_t rows, std::size_t textBytes) {
    // Text past the limit would switch the layout on the way: take the wide one at once.
    if (text_.size() + textBytes > narrowStartLimit()) widenStarts();
    if (wide_) {
        wideStarts_.reserve(rows);
    } else {
        narrowStarts_.reserve(rows);
    }
    text_.reserve(textBytes);
    for (auto& c : doubles_) c.values.reserve(rows);
    for (auto& c : floats_) c.values.reserve(rows);
}

void MVSampleRows::push_back(const MVSampleRow& row) {
    beginRow();
    for (const std::string& field : row) appendField(field);
    endRow();
}

void MVSampleRows::beginRow() {
    startRow();
    openRow_.clear();
}

void MVSampleRows::appendField(std::string_view field) {
    openRow_.append(field);
    openRow_.push_back(kFieldEnd);
}

void MVSampleRows::endRow() {
    pack(openRow_, text_);
    openRow_.clear();
    cacheRowNumbers(size() - 1);
}

void MVSampleRows::appendRow(std::string_view fields, std::span<const double> doubles,
                             std::span<const float> floats) {
    startRow();
    pack(fields, text_);
    appendNumbers(doubles, floats);
}

void MVSampleRows::appendPackedRow(std::string_view packed, std::span<const double> doubles,
                                   std::span<const float> floats) {
    startRow();
    text_.append(packed);
    appendNumbers(doubles, floats);
}

void MVSampleRows::appendNumbers(std::span<const double> doubles, std::span<const float> floats) {
    for (std::size_t k = 0; k < doubles_.size() && k < doubles.size(); ++k) {
        doubles_[k].values.push_back(doubles[k]);
    }
    for (std::size_t k = 0; k < floats_.size() && k < floats.size(); ++k) {
        floats_[k].values.push_back(floats[k]);
    }
}

void MVSampleRows::keepEvery(std::size_t step, bool keepLast) {
    if (step <= 1 || empty()) return;
    const std::size_t last = size() - 1;
    const bool lastToo = keepLast && last % step != 0;
    const std::size_t kept = (size() + step - 1) / step + (lastToo ? 1 : 0);
    std::size_t textEnd = 0;
    for (std::size_t to = 0; to < kept; ++to) {
        const std::size_t from = lastToo && to + 1 == kept ? last : to * step;
        const std::size_t start = startOf(from);
        const std::size_t end = from + 1 < size() ? startOf(from + 1) : text_.size();
        // Rows only move towards the front, so the text of a later row is never overwritten
        // before it is moved.
        std::memmove(text_.data() + textEnd, text_.data() + start, end - start);
        if (wide_) {
            wideStarts_[to] = textEnd;
        } else {
            narrowStarts_[to] = static_cast<std::uint32_t>(textEnd);
        }
        textEnd += end - start;
        for (auto& c : doubles_) c.values[to] = c.values[from];
        for (auto& c : floats_) c.values[to] = c.values[from];
    }
    text_.resize(textEnd);
    narrowStarts_.resize(wide_ ? 0 : kept);
    wideStarts_.resize(wide_ ? kept : 0);
    for (auto& c : doubles_) c.values.resize(kept);
    for (auto& c : floats_) c.values.resize(kept);
}

void MVSampleRows::cacheRowNumbers(std::size_t row) {
    if (doubles_.empty() && floats_.empty()) return;
    const MVSampleRowView view = (*this)[row];
    for (auto& c : doubles_) c.values.push_back(MVGLDFormat::doubleValue(view[c.column]));
    for (auto& c : floats_) c.values.push_back(MVGLDFormat::floatValue(view[c.column]));
}

void MVSampleRows::shrinkToFit() {
    // The text keeps its room: copying it would cost time and a second buffer for a moment, and
    // room that no row reached was never touched, so it takes address space only. So do the
    // number columns, which are given up once the series are made: a copy of each would be
    // memory handed back to the allocator, not to the system, while a column in the room it
    // was read into goes back to the system when it is given up.
    narrowStarts_.shrink_to_fit();
    wideStarts_.shrink_to_fit();
}

void MVSampleRows::dropNumberColumns() {
    doubles_ = {};
    floats_ = {};
}

void MVSampleRows::dropNumberColumn(std::size_t column) {
    std::erase_if(doubles_, [&](const NumberColumn<double>& c) { return c.column == column; });
    std::erase_if(floats_, [&](const NumberColumn<float>& c) { return c.column == column; });
}

std::size_t MVSampleRows::byteSize() const {
    // The text's spare room is address space that no row has touched: not counted.
    std::size_t bytes = text_.size() + narrowStarts_.capacity() * sizeof(std::uint32_t) +
                        wideStarts_.capacity() * sizeof(std::uint64_t);
    for (const auto& c : doubles_) bytes += c.values.capacity() * sizeof(double);
    for (const auto& c : floats_) bytes += c.values.capacity() * sizeof(float);
    return bytes;
}

bool MVSampleRows::operator==(const MVSampleRows& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        if (!((*this)[i] == other[i])) return false;
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const MVSampleRows& rows) {
    out << "{";
    for (std::size_t i = 0; i < rows.size(); ++i) out << (i ? ", " : "") << rows[i];
    return out << "}";
}
