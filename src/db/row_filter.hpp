// The user's row filter of a table page, as every driver takes it: a blank filter is no filter,
// and any other is judged by row_filter_rejection before it may become a WHERE clause.
// Invariant: a filter reaches a statement only through used_row_filter after check_row_filter
// accepted it, or through trimmed_where_clause; the text used is the one that was judged.
#pragma once

#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "util/sql/dialect.hpp"

namespace morvex::db {

// The filter to write into the WHERE clause, or null when there is none (absent or blank).
const std::string *used_row_filter(const std::optional<std::string> &filter);

// "Filter rejected: {}" with the reason, for a filter that could break out of its WHERE clause.
Result<void> check_row_filter(const std::optional<std::string> &filter, util::sql::SqlDialect dialect);

// " WHERE " and the trimmed filter once row_filter_rejection accepted it, nothing for an absent or
// blank filter, or check_row_filter's refusal. A SQL Server filter is enclosed in parentheses: the
// check lets through only filters whose own parentheses pair, so nothing after the condition can
// close them and begin a statement of its own.
Result<std::string> trimmed_where_clause(const std::optional<std::string> &filter, util::sql::SqlDialect dialect);

}  // namespace morvex::db
