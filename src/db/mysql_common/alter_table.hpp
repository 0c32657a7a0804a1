// Altering a MySQL-family table: one statement per operation, in list order, each committing on its
// own, so a refused statement leaves the earlier ones applied and the later ones unsent; its error
// then names the applied ones.
// Invariant: every typed type and default of the whole list is checked before the first statement
// is sent; the server's version text, not the driver's kind, picks RENAME COLUMN or CHANGE COLUMN
// and the rules of a restated column.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/column_rebuild.hpp"
#include "db/mysql_common/pool.hpp"
#include "records/alter_table_operation.hpp"

namespace morvex::db::mysql_common {

// The operations in list order; a table rename makes the later operations address the new name.
// The schema is not used: a database is its own schema.
Task<void> alter_table(const Pool &pool, const std::string &database, const std::string &table,
                       const std::vector<records::AlterTableOperation> &operations,
                       VersionQuery version = server_version);

// One operation on `connection`, with the queries it needs first (the version for a column rename,
// the column's current definition where the statement restates it).
Result<void> apply_alter_operation(Connection &connection, const std::string &database, const std::string &table,
                                   const records::AlterTableOperation &operation, VersionQuery version);

// Why alter_table refuses the list, judged in list order; absent when it accepts it.
std::optional<std::string> alter_table_rejection(const std::vector<records::AlterTableOperation> &operations);

// The column an operation restates and how: its current details with the operation's change applied
// by alter_statement, the server family's rules and the session's reading of backslashes.
struct ColumnRestatement {
    MySqlColumnDetails details;
    bool is_mariadb = false;
    Backslashes backslashes = Backslashes::escape;
};
// The statement of one operation on `database`.`table`. A change of type or nullability needs the
// restatement; a column rename uses CHANGE COLUMN when given one, RENAME COLUMN otherwise.
std::string alter_statement(std::string_view database, std::string_view table,
                            const records::AlterTableOperation &operation,
                            const std::optional<ColumnRestatement> &restatement);

// Whether the server of this version text renames a column with RENAME COLUMN (MySQL 8.0.3,
// MariaDB 10.5.2 and TiDB on); older servers restate the column with CHANGE COLUMN.
bool supports_rename_column(std::string_view version);

}  // namespace morvex::db::mysql_common
