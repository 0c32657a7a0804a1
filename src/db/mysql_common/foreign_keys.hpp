// The foreign keys a MySQL-family table holds: the key columns of KEY_COLUMN_USAGE joined on the
// client with the rules of REFERENTIAL_CONSTRAINTS by constraint name, one record per key column.
// Invariant: database and table reach the server only as bound parameters, and a key column whose
// constraint has no rule row still gets a record (with RESTRICT for both rules).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/pool.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// By constraint name as the server sorts it, each key's columns in key order; the referenced
// table's database is not reported. An unknown table or database gives an empty list.
boost::asio::awaitable<Result<std::vector<records::ForeignKeyInfo>>> list_foreign_keys(const Pool &pool,
                                                                                       const std::string &database,
                                                                                       const std::string &schema,
                                                                                       const std::string &table);

// The rule the catalog gives a constraint, and what counts when it gives none.
struct ReferentialRule {
    std::string on_delete = "RESTRICT";
    std::string on_update = "RESTRICT";
};

// The rules by exact constraint name; a later row of the same name replaces an earlier one.
using ReferentialRules = std::unordered_map<std::string, ReferentialRule>;

// A key-column row, its rules still to attach; every column is required.
Result<records::ForeignKeyInfo> foreign_key_column_from_row(const Rows &rows, std::size_t row);
Result<ReferentialRules> referential_rules_from_rows(const Rows &rows);

// Fills on_delete and on_update of each key column from its constraint's rule.
void attach_referential_rules(std::vector<records::ForeignKeyInfo> &key_columns, const ReferentialRules &rules);

}  // namespace morvex::db::mysql_common
