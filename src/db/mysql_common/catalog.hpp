// The catalog listings of the MySQL family: databases, the one schema of a database, the tables and
// views of a database and the columns of a table. A database is its own single schema, so the
// listings select by the database and never read the schema argument.
// Invariant: names reach the server only as bound parameters, and every row becomes one record in
// the order the server sent the rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/catalog_results.hpp"

namespace morvex::db::mysql_common {

// The database itself, unchecked and without asking the server.
std::vector<records::SchemaInfo> list_schemas(const std::string &database);

// Whether EXTRA marks a column the server fills: "auto_increment", "VIRTUAL GENERATED" or
// "STORED GENERATED" anywhere in it, written in exactly that letter case.
bool is_auto_generated_extra(std::string_view extra);

}  // namespace morvex::db::mysql_common
