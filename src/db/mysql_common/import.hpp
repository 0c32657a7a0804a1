// Writing a batch of imported rows into a MySQL-family table: multi-row INSERTs of at most
// import_chunk_rows rows, all in one transaction, on MariaDB a chunk of texts and nulls with its
// values bound. Invariant: the import commits every row or none, either way of sending a chunk
// answers alike, and only one chunk's statement or values exist at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

inline constexpr std::size_t import_chunk_rows = 500;

// Inserts `rows` (values in the order of `columns`) into `database`.`table` and answers the rows the
// server reports written. No rows: 0, and nothing is sent. `schema` is not used: the database
// qualifies the table. The table's column types are read first (their failure writes nothing), so
// a BIT value given as digits is written as its number, and a binary or spatial value given as "0x"
// and hexadecimal digits (as it is exported and fetched) as those bytes. The server judges every row
// as given (a value count that does not match the columns is its refusal, which rolls back the
// whole import); a "0x" with an odd number of digits for such a column is refused the same way.
boost::asio::awaitable<Result<std::uint64_t>> import_data(const Pool &pool, const std::string &database,
                                                          const std::string &schema, const std::string &table,
                                                          const std::vector<std::string> &columns,
                                                          const records::ImportRows &rows);

}  // namespace morvex::db::mysql_common
