#include "db/sqlite/explain.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "db/sqlite/single_statement.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::sqlite {
namespace {

constexpr int plan_detail_column = 3;  // id, parent, notused, detail

// Some pragmas take effect while they are compiled, not when they run (foreign_keys, query_only,
// temp_store ...). While user SQL is only being compiled, every pragma in it is made a no-op, so
// that a check or a plan cannot change the pooled connection.
class PragmasIgnored {
public:
    explicit PragmasIgnored(sqlite3 *db) : db_(db) { sqlite3_set_authorizer(db_, &ignore_pragma, nullptr); }
    ~PragmasIgnored() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    PragmasIgnored(const PragmasIgnored &) = delete;
    PragmasIgnored &operator=(const PragmasIgnored &) = delete;

private:
    static int ignore_pragma(void *, int action, const char *, const char *, const char *, const char *) {
        return action == SQLITE_PRAGMA ? SQLITE_IGNORE : SQLITE_OK;
    }
    sqlite3 *db_;
};

// The first statement that `sql` holds, compiled only; a null handle when it holds none.
Result<Statement> compile_first_statement(sqlite3 *db, std::string_view sql) {
    const PragmasIgnored guard(db);
    while (true) {
        std::string_view rest;
        auto statement = prepare(db, sql, &rest);
        if (!statement || *statement || util::sql::trim(rest).empty()) return statement;
        sql = rest;
    }
}

}  // namespace

Result<records::ExplainResult> explain_query(sqlite3 *db, const std::string &sql) {
    const auto start = std::chrono::steady_clock::now();
    auto plan = compile_first_statement(db, "EXPLAIN QUERY PLAN " + sql);
    if (!plan) return std::move(plan).error();
    std::vector<std::string> details;
    // Stepping a plan statement reports the plan; the statement it describes is not run.
    auto read = visit_rows(db, plan->get(),
                           [&](sqlite3_stmt *row) { details.push_back(column_text(row, plan_detail_column)); });
    if (!read) return std::move(read).error();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    records::ExplainResult result;
    result.execution_time_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    result.plan.node_type = details.empty() ? "Query Plan" : details.front();
    for (std::size_t i = 1; i < details.size(); ++i) {
        records::ExplainNode step;
        step.node_type = details[i];
        result.plan.children.push_back(std::move(step));
    }
    result.raw_text = fmt::format("{}", fmt::join(details, "\n"));
    return result;
}

std::optional<records::ValidationError> empty_query_error(std::string_view sql) {
    if (!util::sql::trim(sql).empty()) return std::nullopt;
    return records::ValidationError{"Empty query", std::nullopt};
}

std::optional<records::ValidationError> validate_query(sqlite3 *db, std::string_view sql) {
    if (auto empty = empty_query_error(sql)) return empty;
    auto compiled = compile_first_statement(db, sql);
    if (compiled) return std::nullopt;
    return records::ValidationError{std::move(compiled).error().message, std::nullopt};
}

}  // namespace morvex::db::sqlite
