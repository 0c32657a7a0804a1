// Writing rows into a MySQL-family table: the data grid's change set (updates, then inserts, then
// deletes) and the one-transaction write that the row import shares with it. Invariant: a write
// commits all it was given or nothing, and every literal is written on the session's worker for the
// backslash mode the session reports at that moment, so a value can never end its quotes early.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/change_errors.hpp"
#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/literals.hpp"
#include "db/mysql_common/pool.hpp"
#include "records/data_changes.hpp"

namespace morvex::db::mysql_common {

// Column name, ASCII lower-cased, to the catalog's COLUMN_TYPE ("int(11) unsigned", "varbinary(16)").
using ColumnTypes = std::unordered_map<std::string, std::string>;

// The type of `column`, named in any ASCII case as the server matches column names; none when the
// table has no such column.
std::optional<std::string_view> column_type(const ColumnTypes &types, std::string_view column);

// The map from the rows of the column-type query (columns "n" and "t"); a row where either is not
// a text is skipped, and a later row of the same name wins.
ColumnTypes column_types_from_rows(const Rows &rows);

// The column types of `database`.`table`, read on a connection of their own outside any transaction.
boost::asio::awaitable<Result<ColumnTypes>> fetch_column_types(const Pool &pool, std::string database,
                                                               std::string table);

// "`c` = literal" for each pair, in order, each value typed by its column (for a FLOAT column,
// "CAST(literal AS FLOAT)"); the first literal error.
Result<std::vector<std::string>> key_conditions(const db::KeyPairs &pairs, const ColumnTypes &types,
                                                Backslashes backslashes);
// The literal of each pair's value typed by its column, in order; the first literal error.
Result<std::vector<std::string>> insert_value_literals(const db::KeyPairs &pairs, const ColumnTypes &types,
                                                       Backslashes backslashes);

// Runs `sql` on `connection` and answers the rows it affected (the sum over its replies).
Result<std::uint64_t> affected_rows_of(Connection &connection, std::string_view sql);

// The statements of one write, run on the session's worker inside its transaction; answers a count.
using WriteBody = std::function<Result<std::uint64_t>(Connection &)>;

// START TRANSACTION, `body`, COMMIT on one connection of `pool`; the first failure rolls back all
// that ran and is the answer. A session left inside the transaction is closed by the pool, never reused.
boost::asio::awaitable<Result<std::uint64_t>> write_in_transaction(const Pool &pool, WriteBody body);

// One statement per edited cell, inserted row and deleted row, in one transaction; an update or
// delete that matches no row (or, by a FLOAT key, whose key is shown like other rows too), or a
// change set whose column types cannot be read, saves nothing.
boost::asio::awaitable<Result<void>> apply_changes(const Pool &pool, const records::DataChanges &changes);

}  // namespace morvex::db::mysql_common
