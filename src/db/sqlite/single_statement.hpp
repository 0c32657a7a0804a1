// Running one statement that this driver built itself (catalog reads, row changes, DDL) on a
// connection's worker thread: "?" placeholders bound as texts, rows visited in order.
// Invariant: only the first statement of a text is compiled and run; whatever follows it never is.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/sqlite/execute.hpp"
#include "runtime/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace morvex::db::sqlite {

// Compiles the first statement of `sql` and binds `texts` to its placeholders in order. A text
// without a statement (only comments) gives a null handle.
Result<Statement> prepare_with_texts(sqlite3 *db, std::string_view sql,
                                     std::initializer_list<std::string_view> texts = {});

// Steps once: true when a row is ready, false when the statement is done.
Result<bool> next_row(sqlite3 *db, sqlite3_stmt *statement);

// Steps a compiled statement to its end, calling visit(sqlite3_stmt *) for every row; a null
// handle has no rows.
template <class Visit>
Result<void> visit_rows(sqlite3 *db, sqlite3_stmt *statement, Visit &&visit) {
    while (statement != nullptr) {
        auto row = next_row(db, statement);
        if (!row) return std::move(row).error();
        if (!*row) break;
        visit(statement);
    }
    return runtime::ok();
}

// Calls visit(sqlite3_stmt *) for every row of the first statement of `sql`.
template <class Visit>
Result<void> for_each_row(sqlite3 *db, std::string_view sql, std::initializer_list<std::string_view> texts,
                          Visit &&visit) {
    auto statement = prepare_with_texts(db, sql, texts);
    if (!statement) return std::move(statement).error();
    return visit_rows(db, statement->get(), visit);
}

// Runs the first statement of `sql` to its end; rows it returns are dropped.
Result<void> run_statement(sqlite3 *db, std::string_view sql);
// Runs an INSERT, UPDATE or DELETE and answers the rows it changed itself (triggers not counted).
Result<std::uint64_t> run_change(sqlite3 *db, std::string_view sql);

// A text cell; NULL reads as the empty text.
std::string column_text(sqlite3_stmt *row, int index);
// A text cell; NULL reads as none.
std::optional<std::string> column_optional_text(sqlite3_stmt *row, int index);

}  // namespace morvex::db::sqlite
