// Creating and altering a table of a PostgreSQL-family database from the interface's column
// definitions and alteration list, one DDL statement per column change.
// Invariant: names always go through quote_pg_ident; a typed type or default reaches a statement
// only after every check of the request passed, so a refused request sends nothing at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "records/alter_table_operation.hpp"
#include "records/column_definition.hpp"

namespace morvex::db::pg_common {

// One CREATE TABLE with a line per column and the key as a trailing PRIMARY KEY line.
Task<void> create_table(const Pool &pool, const std::string &schema, const std::string &table_name,
                        const std::vector<records::ColumnDefinition> &columns);
// How the statements of an alter-table list commit: all in one transaction, so a refused one
// leaves the table as it was, or each on its own (CockroachDB, whose schema changes inside a
// transaction are limited), where the ones before a refused statement stay applied and its error
// names them.
enum class AlterScope { one_transaction, per_statement };

// The operations in list order, one statement each; the ones after a refused statement are never
// sent. A table rename makes the later operations address the new name.
Task<void> alter_table(const Pool &pool, const std::string &schema, const std::string &table_name,
                       const std::vector<records::AlterTableOperation> &operations, AlterScope scope);

// The statement of one operation on `table`, the qualified name the table has by then.
std::string alter_statement(const std::string &table, const records::AlterTableOperation &operation);

// Shared with the other DDL bodies.
// One statement over the extended protocol on a connection taken for it; no rows are kept.
Task<void> run_ddl_statement(const Pool &pool, std::string sql);
// Refuses a name or typed text holding U+0000 before anything is sent, saying which one it is.
Result<void> refuse_nul(std::string_view text, std::string_view what);
// "schema"."name"
std::string qualified_name(std::string_view schema, std::string_view name);

}  // namespace morvex::db::pg_common
