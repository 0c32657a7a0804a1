// Restating a column's whole definition for MODIFY COLUMN and CHANGE COLUMN: the column's current
// attributes read from information_schema, one of them changed by the caller, the text written back.
// Invariant: every attribute the caller did not change comes back as the server has it (character
// set, collation, generated expression, nullability, default, ON UPDATE, AUTO_INCREMENT, INVISIBLE,
// comment, and MariaDB's column-level CHECK, which a restatement without it drops); MariaDB or
// MySQL rules are chosen from the version text, never from the driver's kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/literals.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

struct MySqlColumnDetails {
    std::string column_type;
    bool is_nullable = true;
    std::optional<std::string> column_default;  // an empty text is an empty default; none is no default
    std::string extra;
    std::string column_comment;
    std::optional<std::string> character_set_name;
    std::optional<std::string> collation_name;
    std::optional<std::string> generation_expression;
    std::optional<std::string> check_clause{};  // MariaDB's column-level CHECK, as the server prints it
};

// How a routine learns the server's version text; the tests put an older server's text in its place.
using VersionQuery = Result<std::string> (*)(Connection &connection);

// "SELECT VERSION() AS v": the text, or the empty text when the server sends none as text.
Result<std::string> server_version(Connection &connection);
// Whether the version text names MariaDB (any letter case).
bool is_mariadb_version(std::string_view version);
// The same for the server itself; false when the version cannot be read, so the MySQL rules apply.
bool is_mariadb_server(Connection &connection, VersionQuery version = server_version);

// The column's attributes in `database`.`table`; "Column <column> not found in table <table>" when
// the server lists no such column.
Result<MySqlColumnDetails> fetch_column_details(Connection &connection, const std::string &database,
                                                const std::string &table, const std::string &column);
Error column_not_found_error(std::string_view column, std::string_view table);

// MariaDB only: the column-level CHECK of the column, if it has one. MODIFY and CHANGE COLUMN drop
// such a constraint unless the definition restates it.
Result<std::optional<std::string>> fetch_column_check(Connection &connection, const std::string &database,
                                                      const std::string &table, const std::string &column);

// What follows the column name in MODIFY COLUMN / CHANGE COLUMN. Defaults and comments are written as
// literals for a session that reads backslashes as `backslashes` says.
std::string mysql_column_definition(const MySqlColumnDetails &details, bool is_mariadb, Backslashes backslashes);

// Expressions the server prints back are written as printed, and MariaDB always prints a backslash
// doubled: under NO_BACKSLASH_ESCAPES the restated text would store two. The error says so, naming
// the column; none when the definition restates the column unchanged.
std::optional<Error> restatement_refusal(const MySqlColumnDetails &details, bool is_mariadb, Backslashes backslashes,
                                         std::string_view column);

}  // namespace morvex::db::mysql_common
