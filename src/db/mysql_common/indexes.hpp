// The indexes of one MySQL-family table: SHOW INDEX read whole and grouped on the client into one
// record per index, its key columns in the order the server lists them.
// Invariant: database and table reach the server only as quoted identifiers, and the grouping keeps
// each index's first row for its uniqueness and type.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/pool.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// Sorted by index name in byte order; the server's error (an unknown table among them) unchanged.
boost::asio::awaitable<Result<std::vector<records::IndexInfo>>> list_indexes(const Pool &pool,
                                                                             const std::string &database,
                                                                             const std::string &schema,
                                                                             const std::string &table);

// "SHOW INDEX FROM `database`.`table`".
std::string show_index_statement(std::string_view database, std::string_view table);

// One row of SHOW INDEX as the listing reads it.
struct IndexKeyPart {
    std::string key_name;
    std::string column_name;
    bool unique = false;     // Non_unique read as the signed integer 0
    std::string index_type;  // "BTREE" when the server sends none
};

// The key parts of SHOW INDEX rows in row order. Key_name is required; a part without a
// Column_name (MySQL's key part over an expression) has no column to list and is left out, so an
// index over expressions only is not listed. A Non_unique that is NULL or not a signed integer
// counts as not unique, an Index_type that is NULL or not text as "BTREE".
Result<std::vector<IndexKeyPart>> index_key_parts_from_rows(const Rows &rows);

// One record per key name (names compared byte for byte), its columns in row order and its
// uniqueness and type from its first row; sorted by name in byte order, so "PRIMARY" comes before
// "UQ_x" and both before "idx_a".
std::vector<records::IndexInfo> group_index_key_parts(std::vector<IndexKeyPart> parts);

}  // namespace morvex::db::mysql_common
