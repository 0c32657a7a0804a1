// Running a script's statements on one SQLite connection, on that connection's worker thread:
// every statement but the last runs with its rows discarded, the last one's rows are kept up to
// the row cap and counted beyond it. Invariant: the token is looked at only between statements;
// inside a statement it is the progress handler that stops the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/query_results.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace morvex::db::sqlite {

// Statements that answer with rows by their first keyword.
bool row_returning_by_keyword(std::string_view statement);

// The engine's message of the connection's last failure.
std::string last_error(sqlite3 *db);

// The result column names of a compiled statement.
std::vector<std::string> column_names(sqlite3_stmt *statement);

// A compiled statement, finalized when dropped.
struct StatementDeleter {
    void operator()(sqlite3_stmt *statement) const noexcept;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

inline constexpr const char *nul_in_sql_message =
    "The SQL text contains a NUL character (U+0000), which SQLite would read as the end of the text; remove it.";

// Compiles the first statement of `sql`; an empty statement (only comments) gives a null handle.
// `rest` receives the text after it, which the engine did not look at.
Result<Statement> prepare(sqlite3 *db, std::string_view sql, std::string_view *rest = nullptr);
// Runs a statement that returns nothing the caller wants ("ROLLBACK", a PRAGMA switch).
Result<void> execute_plain(sqlite3 *db, std::string_view sql);

Result<records::QueryResult> execute_statements(sqlite3 *db, const std::vector<std::string> &statements,
                                                const runtime::CancellationToken &token,
                                                std::chrono::steady_clock::time_point start);

}  // namespace morvex::db::sqlite
