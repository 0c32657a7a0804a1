// What a typed column type or default may be before table DDL holds it as written. T-SQL needs no
// ";" between statements, so a type is held to the type grammar and a default to one value that no
// statement can follow. Invariant: a text these accept cannot end its statement, comment out the
// rest of it or open a literal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::db::mssql {

// Absent when the type, trimmed, is a type name (plain or bracketed, optionally schema-qualified)
// with at most one parenthesised list of numbers or max and an optional COLLATE with a collation
// name. Otherwise "Invalid character in data type for column {}" for a text holding ";", "--",
// "/*", "*/" or "'", else "Invalid data type for column {}: ..." naming the form expected.
std::optional<std::string> mssql_type_rejection(std::string_view column, std::string_view type);

// Absent when the default is one value: "Invalid character in default value for column {}" for a
// text holding ";", "--", "/*" or "*/", else "Invalid default value for column {}: {}" with the
// reason of sql_server_statement_rejection.
std::optional<std::string> mssql_default_rejection(std::string_view column, std::string_view default_value);

// The type's rejection, else a present default's.
std::optional<std::string> mssql_column_text_rejection(std::string_view column, std::string_view type,
                                                       const std::optional<std::string> &default_value);

}  // namespace morvex::db::mssql
