// Writing rows into a SQLite table: the data grid's change set (updates, then inserts, then
// deletes) and the import's multi-row INSERTs, each as one transaction on one connection.
// Invariant: a call either commits everything it was given or leaves the table as it was; no
// transaction is ever left open on the connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/data_changes.hpp"
#include "records/import_rows.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

class LockWait;

inline constexpr std::size_t import_chunk_rows = 500;

// Values are written by the columns' declared types, read inside the transaction; a changed or
// deleted row is found by the stored key its key values were read from. Every wait for another
// connection's lock comes out of one budget of `lock_wait`'s time-out, counted from the start.
Result<void> apply_changes(sqlite3 *db, LockWait &lock_wait, const records::DataChanges &changes);
// Inserts `rows` (values in the order of `columns`) in chunks of import_chunk_rows; answers the
// number of rows written. No rows: 0, and the database is not touched.
Result<std::uint64_t> import_rows(sqlite3 *db, const std::string &table, const std::vector<std::string> &columns,
                                  const records::ImportRows &rows);

}  // namespace morvex::db::sqlite
