#pragma once

#include "platform/Memory.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One sample row as separate strings: how rows are written by hand (tests, tools) and handed to
// MVSampleRows::push_back. Field k belongs to channel k of the session's channel list.
using MVSampleRow = std::vector<std::string>;

// A row of an MVSampleRows store: the row's fields as text, unpacked from the store when the row
// is taken, so it stays valid whatever becomes of the store. Fields are read as text views into
// this object (valid as long as it lives); `at` copies (and checks). Cheap to copy for rows of up
// to kInlineBytes of text, which every row of a common session is.
class MVSampleRowView {
  public:
    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const;
        const_iterator& operator++();
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

      private:
        friend class MVSampleRowView;
        explicit const_iterator(const char* at) : at_(at) {}
        const char* at_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;

    // Rows of up to this much text are held in the view itself.
    static constexpr std::size_t kInlineBytes = 240;

    MVSampleRowView() = default;
    MVSampleRowView(const MVSampleRowView& other) { assign(other.text()); }
    MVSampleRowView& operator=(const MVSampleRowView& other) {
        if (this != &other) assign(other.text());
        return *this;
    }

    std::size_t size() const;
    bool empty() const { return size_ == 0; }
    // Field k (k < size()); an empty view past the end. The field lives in this view: of a
    // row taken for one expression (rows[i][k]) it is valid to the end of that expression only.
    std::string_view operator[](std::size_t k) const;
    // Field k as a string; throws std::out_of_range past the end, as a vector would.
    std::string at(std::size_t k) const;
    const_iterator begin() const { return const_iterator(data()); }
    const_iterator end() const { return const_iterator(data() + size_); }
    // The fields as separate strings.
    MVSampleRow fields() const;

    bool operator==(const MVSampleRowView& other) const { return text() == other.text(); }
    bool operator==(const MVSampleRow& other) const;

  private:
    friend class MVSampleRows;
    // The row whose packed form (see MVSampleRows) is the `bytes` bytes at `packed`.
    MVSampleRowView(const char* packed, std::size_t bytes);
    void assign(std::string_view text);
    const char* data() const { return size_ <= kInlineBytes ? inline_ : spill_.data(); }
    // Every field followed by '\n' (no field holds a line break).
    std::string_view text() const { return std::string_view(data(), size_); }

    std::size_t size_ = 0;
    char inline_[kInlineBytes];
    std::string spill_;  // the text of a longer row
};

std::ostream& operator<<(std::ostream& out, const MVSampleRowView& row);

// All kept sample rows of a session, in file order, stored compactly: the text of every field
// once, in one buffer, each field ended by a line feed, and the start of each row in that buffer.
// The text is packed two characters to a byte (see pack): a session's rows are mostly digits,
// points, signs and field ends, so a row takes about half the bytes of its line in the file.
// Besides the text the store can keep a few columns as numbers, read once when the rows are
// added, so the readers that walk a whole column (speeds, times, positions) parse nothing again;
// a cached number is exactly the value MVGLDFormat::doubleValue or ::floatValue gives for the
// field's text. The loading pipeline gives the columns up once it has made a session's series
// and plane points, so a loaded session holds only the text. Rows are appended only; a filled store
// is read from any thread without locks.
class MVSampleRows {
  public:
    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MVSampleRowView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MVSampleRowView;

        const_iterator() = default;
        MVSampleRowView operator*() const { return (*rows_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

      private:
        friend class MVSampleRows;
        const_iterator(const MVSampleRows* rows, std::size_t at) : rows_(rows), at_(at) {}
        const MVSampleRows* rows_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = const_iterator;
    using value_type = MVSampleRowView;

    MVSampleRows() = default;
    MVSampleRows(std::initializer_list<MVSampleRow> rows);

    std::size_t size() const { return wide_ ? wideStarts_.size() : narrowStarts_.size(); }
    bool empty() const { return size() == 0; }
    MVSampleRowView operator[](std::size_t row) const;
    // Throws std::out_of_range past the end.
    MVSampleRowView at(std::size_t row) const;
    MVSampleRowView front() const { return (*this)[0]; }
    MVSampleRowView back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // Column `column` of every row as MVGLDFormat::doubleValue (or ::floatValue) of its text,
    // when the store keeps that column as numbers; null otherwise. A row without that field
    // counts 0.
    const std::vector<double>* doubleColumn(std::size_t column) const;
    const std::vector<float>* floatColumn(std::size_t column) const;

    // Filling. Columns to keep as numbers are named before the first row is added.
    void keepNumberColumns(std::vector<std::size_t> doubleColumns,
                           std::vector<std::size_t> floatColumns);
    void reserve(std::size_t rows, std::size_t textBytes);
    void push_back(const MVSampleRow& row);
    // A row field by field: beginRow, appendField for each field in order, endRow.
    void beginRow();
    void appendField(std::string_view field);
    void endRow();
    // A whole row at once: `fields` is the text of its fields, each followed by a line feed, and
    // the numbers of the kept columns in the order they were named (doubles, then floats), each
    // exactly what MVGLDFormat::doubleValue or ::floatValue gives for that field.
    void appendRow(std::string_view fields, std::span<const double> doubles,
                   std::span<const float> floats);
    // The same with the row's text already packed (pack).
    void appendPackedRow(std::string_view packed, std::span<const double> doubles,
                         std::span<const float> floats);
    // Appends `text` (a row's fields, each followed by a line feed) to `out` in the store's
    // packed form: four bits a character for the digits, ".", "-", "+" and the line feed, twelve
    // for any other byte, the last byte filled up when the count is odd. Safe from any thread.
    static void pack(std::string_view text, std::string& out);
    // Keeps rows 0, step, 2 step, ... and drops the others, in place; with `keepLast` the last
    // row is kept as well.
    void keepEvery(std::size_t step, bool keepLast = false);
    // Releases the spare capacity of the row starts once the last row is in (the text and the
    // number columns keep theirs: see the definition).
    void shrinkToFit();
    // Gives up the number columns once the walks over whole columns are done: a session keeps
    // only the text, from which every reader gets the very same numbers.
    void dropNumberColumns();
    // Gives up the numbers of column `column` alone, once its walks are done.
    void dropNumberColumn(std::size_t column);

    // Bytes in use (text, row starts, number columns), for memory figures.
    std::size_t byteSize() const;

    // Row starts are kept as 32-bit offsets into the text while the text is no longer than
    // this many bytes, and as 64-bit ones beyond (the store switches once, when a row starts
    // past it, or at once when more text than that is reserved). The process-wide limit is
    // 2^32 - 1; tests lower it to read stores of either layout without gigabytes of text.
    static std::size_t narrowStartLimit();
    // Sets the limit for rows added from now on (0: back to 2^32 - 1) and answers the one it
    // replaced. Safe from any thread.
    static std::size_t setNarrowStartLimit(std::size_t bytes);
    // Whether this store keeps its row starts as 64-bit offsets.
    bool hasWideStarts() const { return wide_; }

    bool operator==(const MVSampleRows& other) const;

  private:
    // Each column fills cache lines of its own: its end is written for every row added, by the
    // thread that fills the store while others read the next rows beside it, and the allocator
    // may put what those threads write right next to the list of columns. Where it put the
    // session read's first block there, adding the numbers took five times as long.
    template <typename T>
    struct alignas(platform::kSharingBytes) NumberColumn {
        std::size_t column = 0;
        std::vector<T> values;
    };
    void cacheRowNumbers(std::size_t row);
    void appendNumbers(std::span<const double> doubles, std::span<const float> floats);
    std::size_t startOf(std::size_t row) const {
        return wide_ ? static_cast<std::size_t>(wideStarts_[row]) : narrowStarts_[row];
    }
    // Notes that a row starts at the text's present end.
    void startRow();
    void widenStarts();

    // The packed text of every row, one after another.
    std::string text_;
    // The text of the row being added field by field.
    std::string openRow_;
    // The start of each row in the text: one of the two lists is in use (wide_ says which).
    std::vector<std::uint32_t> narrowStarts_;
    std::vector<std::uint64_t> wideStarts_;
    bool wide_ = false;
    std::vector<NumberColumn<double>> doubles_;
    std::vector<NumberColumn<float>> floats_;
};

std::ostream& operator<<(std::ostream& out, const MVSampleRows& rows);
