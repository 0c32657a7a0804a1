// Judgements about user-typed SQL: did a script change session or transaction state, may a row
// filter be pasted into a query, may a column type or default be pasted into DDL.
// Invariant: these are a second line of defence; callers still quote identifiers and bind values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/sql/dialect.hpp"

namespace morvex::util::sql {

enum class TransactionState : std::uint8_t { NotSeen = 0, Closed = 1, Open = 2 };

bool changes_session_state(const std::vector<std::string> &statements);
bool sql_server_changes_session_state(std::string_view script);
TransactionState transaction_state_after(const std::vector<std::string> &statements);
// One of the five fixed reason texts, or absent when the filter is accepted. In `Cql` the comment
// reason names CQL's markers, and "//" has a reason of its own; `SqlServer` also asks
// sql_server_statement_rejection.
std::optional<std::string_view> row_filter_rejection(std::string_view filter, SqlDialect dialect);
// Why a T-SQL condition or value could let a second statement follow it, since T-SQL needs no ";"
// between statements: "unterminated quoted string" for a literal or quoted name that does not
// close, "statement keyword or unbalanced parenthesis outside quotes" for a ")" outside quotes that
// closes more than the text opened, a "(" left open, or a reserved statement word (DELETE, EXEC,
// WAITFOR, SELECT, ...) at the text's top level. Absent when the text is one condition or value
// within its parentheses. Comments are refused before it is asked.
std::optional<std::string_view> sql_server_statement_rejection(std::string_view text);
// Whether a typed type text could end the statement, comment out its rest or open a literal.
bool has_unsafe_sql_chars(std::string_view text);
// The same for a typed default expression, which may hold quotes: it often is a text literal.
bool has_unsafe_default_chars(std::string_view text);
// Why a column to create may not have its type or default written into DDL as typed, the type
// judged first: "Invalid character in data type for column <name>" or "... in default value for
// column <name>"; absent when both may be. An empty default is no default and is not judged.
std::optional<std::string> column_text_rejection(std::string_view column, std::string_view data_type,
                                                 const std::optional<std::string> &default_value);

}  // namespace morvex::util::sql
