// Writing rows into a PostgreSQL-family table: the data grid's change set (updates, then inserts,
// then deletes) and the import's multi-row INSERTs (or a COPY where it stores the same rows), each
// as one transaction on one pooled connection, every value written as a literal (a date past the
// year 9999 as its column reads it back, a key's number quoted so that it is read as its column's
// type). Invariant: a call commits all it was given or nothing, its connection never goes back to
// the pool inside the transaction, nothing at all is sent when a name or value holds U+0000, and no
// statement is sent once the session would read backslashes as escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "records/data_changes.hpp"

namespace morvex::db::pg_common {

inline constexpr std::size_t import_chunk_rows = 500;

// One statement per edited cell, inserted row and deleted row; an update or delete that matches no
// row fails the whole change set. The types of the columns are read (one statement) only for a change
// set holding a value written by its type, and for the message of a key that matched no row.
boost::asio::awaitable<Result<void>> apply_changes(const Pool &pool, const records::DataChanges &changes);

// How an import may send its rows: always by INSERT (CockroachDB, whose COPY is not PostgreSQL's),
// or by COPY where that stores the same rows (import_copy.hpp).
enum class ImportWay { literal_inserts, copy_where_same };

// Inserts `rows` (values in the order of `columns`) in statements of import_chunk_rows rows and
// answers the rows the server reports inserted. No rows: 0, and nothing is sent. By COPY, the same
// rows are stored; a COPY that fails is rolled back whole and the INSERTs run instead, from the
// first row in a new transaction, so a failure's answer is always the INSERTs' own.
boost::asio::awaitable<Result<std::uint64_t>> import_data(const Pool &pool, const std::string &schema,
                                                          const std::string &table,
                                                          const std::vector<std::string> &columns,
                                                          const records::ImportRows &rows, ImportWay way);

}  // namespace morvex::db::pg_common
