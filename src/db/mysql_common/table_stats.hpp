// A table's statistics for the MySQL family: its data and index lengths from the catalog and an
// exact row count, sizes written as readable texts.
// Invariant: the names reach the catalog only as bound parameters and the count only as quoted
// identifiers; a length or count that cannot be read is a missing value, never a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

inline constexpr const char *table_lengths_query =
    "SELECT CAST(TABLE_NAME AS CHAR) AS TABLE_NAME, DATA_LENGTH, INDEX_LENGTH FROM information_schema.TABLES "
    "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?";

// The size text of a byte count: "{} B", "{:.0} kB", then one decimal of MB, GB and TB, the unit
// chosen from the unrounded count in steps of 1,024; missing and negative counts are 0 B.
std::string format_bytes(std::optional<std::int64_t> count);

// The catalog row, then the count, each on its own pooled connection; table_not_found_error when
// the catalog does not list the table, the client's error when a statement fails. The count is a
// page's count (fetch_rows_page): a view's is read in a rolled-back transaction, read-only with
// `read_only_transaction`, and checked after.
Task<records::TableStats> get_table_stats(const Pool &pool, const std::string &database, const std::string &table,
                                          bool read_only_transaction);

}  // namespace morvex::db::mysql_common
