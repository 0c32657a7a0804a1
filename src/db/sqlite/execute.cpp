/*
 * Compiles and runs SQL text on one sqlite3 handle, for plain commands and for console scripts.
 * prepare() compiles one engine statement and reports the unread tail, and run_leading_statements
 * follows that tail until only blanks and comments are left. execute_statements runs the earlier
 * texts for their change counts, then steps the last statement itself to collect its rows. Counts
 * come from comparing the connection's running total before and after a statement, so nothing else
 * may use the handle in between. The first error ends the sequence.
 */
#include "db/sqlite/execute.hpp"

#include <limits>
#include <optional>

#include <sqlite3.h>

#include "db/cancel.hpp"
#include "db/sqlite/values.hpp"
#include "util/query_result.hpp"
#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::sqlite {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Tests against the room left, because a + b itself would wrap: with a two below the maximum
    // and b = 5, the room is 2, so the result is the maximum.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Rows this statement changed. DDL leaves sqlite3_changes at the previous statement's count, so
// it is believed only when the connection's running total moved.
std::uint64_t changed_rows(sqlite3 *db, sqlite3_int64 total_before) {
    // An unchanged total also covers an UPDATE that matched no row.
    if (sqlite3_total_changes64(db) == total_before) return 0;
    return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

// True when the engine would find no statement in `text`: blanks, ";" and comments only.
bool nothing_left(std::string_view text) {
    while (true) {
        text = util::sql::trim_start(text);
        if (text.empty()) return true;
        if (text.front() == ';') {
            text.remove_prefix(1);
        } else if (text.starts_with("--")) {
            const auto end = text.find('\n');
            if (end == std::string_view::npos) return true;
            text.remove_prefix(end + 1);
        } else if (text.starts_with("/*")) {
            const auto end = text.find("*/", 2);
            // An unclosed comment runs to the end of the text, as it does for the engine.
            if (end == std::string_view::npos) return true;
            text.remove_prefix(end + 2);
        } else {
            return false;
        }
    }
}

// Runs the engine statements of `sql` up to the last one, which is left compiled in `*last` (the
// splitter and the engine can disagree where a statement ends; nothing typed is silently skipped).
Result<std::uint64_t> run_leading_statements(sqlite3 *db, std::string_view sql, Statement *last) {
    std::uint64_t changes = 0;
    while (true) {
        std::string_view rest;
        auto statement = prepare(db, sql, &rest);
        if (!statement) return std::move(statement).error();
        const bool final_piece = nothing_left(rest);
        // With `last` given, the final statement is handed over unstepped and its changes are not
        // counted here; with null it runs like the others.
        if (final_piece && last != nullptr) {
            *last = std::move(*statement);
            return changes;
        }
        // The statement is null when the piece held just a comment or a semicolon, and there is
        // nothing to step.
        if (*statement) {
            const sqlite3_int64 before = sqlite3_total_changes64(db);
            int rc;
            // Rows are dropped, but stepping must go on to SQLITE_DONE for the statement to finish
            // its work.
            while ((rc = sqlite3_step(statement->get())) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) return make_error(last_error(db));
            changes = saturating_add(changes, changed_rows(db, before));
        }
        if (final_piece) return changes;
        sql = rest;
    }
}

Result<std::uint64_t> run_discarding_rows(sqlite3 *db, std::string_view sql) {
    return run_leading_statements(db, sql, nullptr);
}

}  // namespace

// Looks at the leading keyword alone, so INSERT ... RETURNING gives false although it can yield
// rows.
bool row_returning_by_keyword(std::string_view statement) {
    static const std::vector<std::string_view> keywords{"SELECT", "WITH", "PRAGMA", "EXPLAIN", "VALUES"};
    return util::sql::starts_with_any_keyword(statement, keywords);
}

// Copies the message, since the engine may overwrite its buffer on the next call with this handle.
std::string last_error(sqlite3 *db) { return sqlite3_errmsg(db); }

std::vector<std::string> column_names(sqlite3_stmt *statement) {
    std::vector<std::string> names;
    const int count = sqlite3_column_count(statement);
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char *name = sqlite3_column_name(statement, i);
        // A null name, which the engine gives when it runs out of memory, becomes an empty one so
        // that positions still match the columns.
        names.emplace_back(name == nullptr ? "" : name);
    }
    return names;
}

void StatementDeleter::operator()(sqlite3_stmt *statement) const noexcept { sqlite3_finalize(statement); }

Result<Statement> prepare(sqlite3 *db, std::string_view sql, std::string_view *rest) {
    // The engine ends its text at the first NUL: what follows would be silently dropped (a WHERE, a
    // LIMIT), and a tail starting with NUL would never be consumed.
    if (sql.find('\0') != std::string_view::npos) return make_error(nul_in_sql_message);
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return make_error(last_error(db));
    }
    // The tail points into `sql`, so `rest` is a view of the same text and lives no longer than
    // it. "SELECT 1; SELECT 2" has its tail at offset 9, leaving " SELECT 2".
    if (rest != nullptr)
        *rest = tail == nullptr ? std::string_view{} : sql.substr(static_cast<std::size_t>(tail - sql.data()));
    return Statement(raw);
}

Result<void> execute_plain(sqlite3 *db, std::string_view sql) {
    auto ran = run_discarding_rows(db, sql);
    if (!ran) return std::move(ran).error();
    return runtime::ok();
}

// `statements` must not be empty, as the last one is taken unconditionally.
Result<records::QueryResult> execute_statements(sqlite3 *db, const std::vector<std::string> &statements,
                                                const runtime::CancellationToken &token,
                                                std::chrono::steady_clock::time_point start) {
    std::uint64_t earlier_changes = 0;
    for (std::size_t i = 0; i + 1 < statements.size(); ++i) {
        // The token is looked at between statements; changes made by earlier ones are not undone
        // here.
        if (token.is_cancelled()) return query_cancelled();
        auto changed = run_discarding_rows(db, statements[i]);
        if (!changed) return std::move(changed).error();
        earlier_changes = saturating_add(earlier_changes, *changed);
    }

    if (token.is_cancelled()) return query_cancelled();
    const std::string &last = statements.back();
    const bool by_keyword = row_returning_by_keyword(last);
    Statement statement;
    // The last text may still hold several engine statements. Those before the final one run now,
    // and their changes join the earlier count.
    auto leading = run_leading_statements(db, last, &statement);
    if (!leading) return std::move(leading).error();
    earlier_changes = saturating_add(earlier_changes, *leading);

    std::vector<util::CollectedResultSet> sets;
    std::vector<std::string> names_without_rows;
    std::uint64_t own_changes = 0;
    if (statement) {
        sqlite3_stmt *handle = statement.get();
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        std::optional<util::CollectedResultSet> collected;
        std::optional<RowReader> reader;
        int rc;
        while ((rc = sqlite3_step(handle)) == SQLITE_ROW) {
            // Columns are read on the first row, not before stepping, because sqlite3_step may
            // recompile the statement after a schema change.
            if (!collected) {
                collected.emplace();
                collected->columns = column_names(handle);
                collected->rows = records::ResultRows(collected->columns.size());
                reader.emplace(handle);
            }
            ++collected->total_rows;
            // Rows past the cap are counted but not stored, so total_rows still gives the full
            // number.
            if (collected->rows.size() < util::row_cap) reader->read(handle, collected->rows);
        }
        if (rc != SQLITE_DONE) return make_error(last_error(db));
        own_changes = changed_rows(db, before);
        if (collected) {
            sets.push_back(std::move(*collected));
        } else {
            // A SELECT that found nothing still has headers to show; an UPDATE without RETURNING
            // has no columns and leaves the list empty.
            names_without_rows = column_names(handle);
        }
    }

    const bool returns_rows = by_keyword || !names_without_rows.empty();
    // A row-returning result reports 0. Otherwise the counts add up: 2 rows changed earlier and 3
    // by the last statement give 5.
    const std::uint64_t affected = returns_rows ? 0 : saturating_add(earlier_changes, own_changes);
    return util::build_query_result(std::move(sets), returns_rows, std::move(names_without_rows), affected,
                                    util::elapsed_ms(start));
}

}  // namespace morvex::db::sqlite
