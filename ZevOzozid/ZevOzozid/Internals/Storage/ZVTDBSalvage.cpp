#include "ZevOzozid/ZevOzozid/Internals/Storage/ZVTDBSalvage.h"

#include <limits>
#include <string>
#include <vector>

namespace {

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement prepare(sqlite3* db, const std::string& sql, int* result = nullptr) {
    sqlite3_stmt* statement = nullptr;
    const int rc =
        sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    if (result) *result = rc;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// A failure that says something about the damaged file's content (its schema or pages cannot be
// read, a table is not in it), as opposed to one of the moment (no descriptor, no permission, no
// memory, a lock): after the first the copy has given all it can; after the second it has not.
bool isAboutTheContent(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR;
}

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// One table: reads rows in row-id order from a lower bound, copying each.
class TableCopy {
  public:
    // Keeps each row's id, or (with a condition) gives each a new one and copies only the rows
    // the condition lets through.
    TableCopy(sqlite3* source, sqlite3* target, const std::string& table,
              const std::vector<ZVTDBColumn>& columns, const std::string* condition = nullptr) {
        std::string names, marks, named;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) {
                names += ", ";
                marks += ", ";
                named += ", ";
            }
            names += quoted(columns[i].name);
            marks += "?";
            named += ":c" + std::to_string(i);
        }
        columnCount_ = static_cast<int>(columns.size());
        int readResult = SQLITE_OK;
        read_ = prepare(source,
                        "SELECT rowid, " + names + " FROM " + quoted(table) +
                            " WHERE rowid >= ? ORDER BY rowid",
                        &readResult);
        unreadable_ = !read_ && !isAboutTheContent(readResult);
        if (condition) {
            newIds_ = true;
            write_ = prepare(target, "INSERT INTO " + quoted(table) + " (" + names + ") SELECT " +
                                         named + " WHERE " + *condition);
        } else {
            write_ = prepare(target, "INSERT OR IGNORE INTO " + quoted(table) + " (rowid, " +
                                         names + ") VALUES (?, " + marks + ")");
        }
    }

    bool usable() const { return read_ && write_; }
    // Whether the copy's table could not be read for a reason of the moment, or the target
    // refused the copying statement: its rows are still to be copied.
    bool unfinished() const { return unreadable_ || (read_ && !write_); }
    bool full() const { return full_; }
    bool failed() const { return failed_; }
    uint64_t copied() const { return copied_; }

    // Reads from `from` on. False when not even the first step succeeds (the seek lands on a
    // damaged page); otherwise `last` is the last row id read (or unchanged when there was none)
    // and `finished` tells whether the scan reached the end cleanly.
    bool scanFrom(int64_t from, int64_t& last, bool& finished) {
        sqlite3_reset(read_.get());
        sqlite3_bind_int64(read_.get(), 1, from);
        finished = false;
        bool first = true;
        while (!full_) {
            const int rc = sqlite3_step(read_.get());
            if (rc == SQLITE_DONE) {
                finished = true;
                return true;
            }
            if (rc != SQLITE_ROW) return !first;
            const int64_t rowid = sqlite3_column_int64(read_.get(), 0);
            // Damage can show as rows out of order: treat it as the end of the readable run.
            if (rowid < from || (!first && rowid <= last)) return !first;
            first = false;
            last = rowid;
            copy();
        }
        return true;
    }

    // Whether a scan from `from` can take its first step.
    bool seeksFrom(int64_t from) {
        sqlite3_reset(read_.get());
        sqlite3_bind_int64(read_.get(), 1, from);
        const int rc = sqlite3_step(read_.get());
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

  private:
    void copy() {
        sqlite3_stmt* w = write_.get();
        sqlite3_reset(w);
        sqlite3_clear_bindings(w);
        if (newIds_) {
            for (int i = 0; i < columnCount_; ++i) {
                const std::string name = ":c" + std::to_string(i);
                const int index = sqlite3_bind_parameter_index(w, name.c_str());
                if (index > 0)
                    sqlite3_bind_value(w, index, sqlite3_column_value(read_.get(), i + 1));
            }
        } else {
            for (int i = 0; i <= columnCount_; ++i) {
                sqlite3_bind_value(w, i + 1, sqlite3_column_value(read_.get(), i));
            }
        }
        const int rc = sqlite3_step(w);
        if (rc == SQLITE_DONE && sqlite3_changes(sqlite3_db_handle(w)) > 0) ++copied_;
        // A row the target refuses for what it holds is left out; one it has no room or no
        // disk for stops the copy.
        if (isDiskTrouble(rc)) full_ = true;
        if ((rc & 0xff) == SQLITE_IOERR) failed_ = true;
    }

    Statement read_, write_;
    int columnCount_ = 0;
    uint64_t copied_ = 0;
    bool newIds_ = false;
    bool unreadable_ = false;
    bool full_ = false;
    bool failed_ = false;
};

// The smallest lower bound after `after` from which a scan can start: doubling steps until one
// can, then halving back between the last bound that could not and the first that could.
// Nothing when no bound up to the largest row id can.
std::optional<int64_t> nextReadableBound(TableCopy& copy, int64_t after) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t failing = after;
    int64_t step = 1;
    int64_t bound = 0;
    while (true) {
        if (failing > kMax - step) return std::nullopt;
        bound = failing + step;
        if (copy.seeksFrom(bound)) break;
        failing = bound;
        if (step < kMax / 2) step *= 2;
    }
    while (bound - failing > 1) {
        const int64_t middle = failing + (bound - failing) / 2;
        if (copy.seeksFrom(middle))
            bound = middle;
        else
            failing = middle;
    }
    return bound;
}

}  // namespace

namespace {

// Copies the readable rows of each (table, columns) of `tables` from the damaged file.
template <typename MakeCopy>
uint64_t salvage(const std::filesystem::path& damaged, size_t tables, sqlite3* target,
                 bool* complete, MakeCopy makeCopy) {
    // A copy that cannot be opened (no descriptor left, no permission) has given nothing yet.
    if (complete) *complete = false;
    sqlite3* source = nullptr;
    if (sqlite3_open_v2(damaged.c_str(), &source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(source);
        return 0;
    }
    // Lets SQLite read a file shorter than its header says (a truncated file) up to its end
    // instead of refusing it whole. Nothing is written through this connection.
    sqlite3_exec(source, "PRAGMA writable_schema = ON;", nullptr, nullptr, nullptr);
    uint64_t copied = 0;
    bool whole = true;
    sqlite3_exec(target, "BEGIN;", nullptr, nullptr, nullptr);
    for (size_t t = 0; t < tables; ++t) {
        TableCopy copy = makeCopy(source, t);
        if (!copy.usable()) {
            if (copy.unfinished()) whole = false;
            continue;
        }
        int64_t last = std::numeric_limits<int64_t>::min();
        bool finished = false;
        std::optional<int64_t> from = last;
        while (from && !copy.full()) {
            const int64_t before = last;
            if (!copy.scanFrom(*from, last, finished) || last == before) {
                if (finished) break;
                from = nextReadableBound(copy, std::max(*from, before));
                continue;
            }
            if (finished) break;
            from = nextReadableBound(copy, last);
        }
        if (copy.full()) whole = false;
        copied += copy.copied();
    }
    if (sqlite3_exec(target, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(target, "ROLLBACK;", nullptr, nullptr, nullptr);
        copied = 0;
        whole = false;
    }
    sqlite3_close_v2(source);
    if (complete) *complete = whole;
    return copied;
}

}  // namespace

uint64_t ZVTDBSalvage::copyReadableRows(const std::filesystem::path& damaged,
                                        const ZVTDBSchema& schema, sqlite3* target,
                                        bool* complete) {
    return salvage(damaged, schema.size(), target, complete, [&](sqlite3* source, size_t t) {
        return TableCopy(source, target, schema[t].first, schema[t].second);
    });
}

uint64_t ZVTDBSalvage::copyReadableRowsAsNew(const std::filesystem::path& damaged,
                                             const std::string& table,
                                             const std::vector<ZVTDBColumn>& columns,
                                             const std::string& condition, sqlite3* target,
                                             bool* complete) {
    return salvage(damaged, 1, target, complete, [&](sqlite3* source, size_t) {
        return TableCopy(source, target, table, columns, &condition);
    });
}
