// Creating, dropping and emptying a MySQL-family table: one statement each, on a connection the pool
// hands out for it, every name quoted and qualified by the database.
// Invariant: a typed type or default reaches a statement only after the checks here passed for every
// column of the request, so a refused request sends nothing at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"
#include "records/column_definition.hpp"

namespace morvex::db::mysql_common {

// One CREATE TABLE with an item per column and the key columns in a trailing PRIMARY KEY item.
Task<void> create_table(const Pool &pool, const std::string &database, const std::string &table_name,
                        const std::vector<records::ColumnDefinition> &columns);
// DROP VIEW for the type "VIEW" (any letter case), DROP TABLE for any other; IF EXISTS, so a
// missing object is no error.
Task<void> drop_object(const Pool &pool, const std::string &database, const std::string &object_name,
                       const std::string &object_type);
Task<void> truncate_table(const Pool &pool, const std::string &database, const std::string &table_name);

// The statement create_table sends for columns that passed create_table_rejection.
std::string create_table_statement(std::string_view database, std::string_view table_name,
                                   const std::vector<records::ColumnDefinition> &columns);
// Why create_table refuses the columns, judged in list order; absent when it accepts them.
std::optional<std::string> create_table_rejection(const std::vector<records::ColumnDefinition> &columns);

// Shared with the alter-table and column-rebuild bodies.
// `database`.`name`
std::string table_reference(std::string_view database, std::string_view name);
// A typed type may not end the statement, comment out its rest ("--", "/* */", "#") or open a
// literal; nor hold a NUL, where the server stops reading the statement.
bool is_unsafe_type_text(std::string_view type);
// A typed default may hold quoted texts, but neither a statement end, a comment nor a NUL; a "#"
// counts only outside quotes, read with and without backslash escapes, so '#ffffff' passes in
// either mode.
bool is_unsafe_default_text(std::string_view default_value);
// "Invalid character in data type for column <name>" or "... in default value for column <name>",
// the type judged first; absent when both may be written. An empty default is no default.
std::optional<std::string> column_text_rejection(const records::ColumnDefinition &column);
// The text of column `column` of the first row, when the server sent one there as text; otherwise
// the error a decoding client reports.
Result<std::string> first_row_text(const Rows &rows, std::size_t column);

}  // namespace morvex::db::mysql_common
