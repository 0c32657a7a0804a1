// The schema changes of a SQLite database: CREATE TABLE from column definitions, the four ALTER
// TABLE changes SQLite has, DROP TABLE/VIEW and the row-deleting truncate.
// Invariant: names are always quoted identifiers; a typed data type or default reaches a statement
// only after the text checks passed, and nothing runs when one of them fails.
#pragma once

#include <string>
#include <vector>

#include "records/alter_table_operation.hpp"
#include "records/column_definition.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

Result<void> create_table(sqlite3 *db, const std::string &table, const std::vector<records::ColumnDefinition> &columns);
// Every change is checked before any statement runs (one SQLite's ALTER TABLE does not have is
// refused); the statements then run in list order inside one savepoint: all of them, or none.
Result<void> alter_table(sqlite3 *db, const std::string &table,
                         const std::vector<records::AlterTableOperation> &operations);
// The statement of one change on `table`, or the refusal of a change SQLite's ALTER TABLE does not
// have. A rename moves `table` on, so the later changes of the list address the new name.
Result<std::string> alter_statement(std::string &table, const records::AlterTableOperation &operation);
// DROP VIEW when the type is "view" in any case, else DROP TABLE; a missing object is no error.
Result<void> drop_object(sqlite3 *db, const std::string &name, const std::string &object_type);
// Deletes every row; the definition, indexes and triggers stay.
Result<void> truncate_table(sqlite3 *db, const std::string &table);

}  // namespace morvex::db::sqlite
