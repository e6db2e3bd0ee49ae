#pragma once

#include "ZevOzozid/ZevOzozid/Internals/Storage/ZVTDBStorage.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>

// Copies what can still be read of a damaged SQLite file into an open database: for every
// table of the schema, each row that can be read, with the schema's own columns and its row id,
// in one transaction. Rows behind a damaged page are skipped by seeking past it (a doubling
// step, then halving back, so no readable row after the damage is missed); a row the target
// refuses (a constraint, a value of the wrong kind) is left out. Stops early when the target is
// full. Runs on the caller's thread; never changes the damaged file's rows.
class ZVTDBSalvage {
  public:
    // The number of rows copied; `complete` (when given) is false when the target filled up (or
    // could not write) before every readable row was copied, or when the damaged file or one of
    // its tables could not be opened for a reason other than its content (no descriptor left, no
    // permission, no memory, a lock).
    static uint64_t copyReadableRows(const std::filesystem::path& damaged,
                                     const ZVTDBSchema& schema, sqlite3* target,
                                     bool* complete = nullptr);
    // The same for one table into a store that has rows of its own: each row gets a new row id
    // (the columns of `columns` are copied, which leave the id out), and only when `condition`
    // holds. The condition is SQL that may name the row's values as :c0, :c1, ... in the order
    // of `columns`, e.g. `NOT EXISTS (SELECT 1 FROM "t" WHERE "name" = :c0)`.
    static uint64_t copyReadableRowsAsNew(const std::filesystem::path& damaged,
                                          const std::string& table,
                                          const std::vector<ZVTDBColumn>& columns,
                                          const std::string& condition, sqlite3* target,
                                          bool* complete = nullptr);
};
