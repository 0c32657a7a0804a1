// The foreign keys a MySQL-family table holds: the key columns of KEY_COLUMN_USAGE joined on the
// client with the rules of REFERENTIAL_CONSTRAINTS by constraint name, one record per key column.
// Invariant: database and table reach the server only as bound parameters, and a key column whose
// constraint has no rule row still gets a record (with RESTRICT for both rules).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "records/catalog_results.hpp"

namespace morvex::db::mysql_common {

// The rule the catalog gives a constraint, and what counts when it gives none.
struct ReferentialRule {
    std::string on_delete = "RESTRICT";
    std::string on_update = "RESTRICT";
};

// The rules by exact constraint name; a later row of the same name replaces an earlier one.
using ReferentialRules = std::unordered_map<std::string, ReferentialRule>;

// Fills on_delete and on_update of each key column from its constraint's rule.
void attach_referential_rules(std::vector<records::ForeignKeyInfo> &key_columns, const ReferentialRules &rules);

}  // namespace morvex::db::mysql_common
