#include "db/tidb/explain.hpp"

#include <cctype>
#include <chrono>
#include <vector>

#include "db/mysql_common/plan.hpp"
#include "db/mysql_common/uncommitted.hpp"
#include "util/query_result.hpp"
#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::tidb {
namespace {

// Words that make the server run the statement it was asked to plan: EXPLAIN ANALYZE, and an inner
// EXPLAIN, DESC or DESCRIBE that may itself analyse.
const std::vector<std::string_view> executing_starts = {"ANALYZE", "EXPLAIN", "DESC"};

// A comment opened by "/*!" (MySQL) or "/*T!", "/*M!" (a flavour's own): the server reads what it
// holds as SQL. `comment` starts with "/*".
bool is_executable_comment(std::string_view comment) {
    if (comment.starts_with("/*!")) return true;
    return comment.size() >= 4 && std::isalpha(static_cast<unsigned char>(comment[2])) && comment[3] == '!';
}

struct Start {
    std::string_view rest;            // the text from its first word on
    bool executable_comment = false;  // the scan stopped at one
};

// The text after the blanks and comments the server skips before the first word; a "--" or "#"
// comment ends at the first of `line_ends`, a "/* */" comment at the first "*/" (no nesting).
Start first_word(std::string_view text, std::string_view line_ends) {
    for (;;) {
        text = util::sql::trim_start(text);
        if (text.starts_with("--") || text.starts_with('#')) {
            const auto end = text.find_first_of(line_ends);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        } else if (text.starts_with("/*")) {
            if (is_executable_comment(text)) return {text, true};
            text = text.substr(util::sql::block_comment_close(text, 0, false));
        } else {
            return {text, false};
        }
    }
}

}  // namespace

std::optional<std::string> explain_refusal(std::string_view sql) {
    // Whether a carriage return ends a line comment is read both ways: the refusal holds for either.
    for (std::string_view line_ends : {std::string_view("\n"), std::string_view("\r\n")}) {
        const Start start = first_word(sql, line_ends);
        if (start.executable_comment)
            return "This text cannot be explained safely: it begins with an executable comment (/*! ... */ or "
                   "/*T! ... */), whose content the server reads as part of the EXPLAIN and could make it run the "
                   "statement. Remove the comment and explain the statement itself.";
        if (util::sql::starts_with_any_keyword(start.rest, executing_starts))
            return "This text cannot be explained without running it: it begins with ANALYZE or an inner EXPLAIN, "
                   "which would make the server execute the statement. Explain the statement itself.";
    }
    return std::nullopt;
}

Task<records::ExplainResult> explain_query(const mysql_common::Pool &pool, std::string sql) {
    if (auto refused = explain_refusal(sql)) co_return make_error(std::move(*refused));
    const auto started = std::chrono::steady_clock::now();
    // TiDB takes START TRANSACTION READ ONLY only with its no-op functions switched on: the plan is
    // read in a plain transaction, never committed all the same.
    auto planning = mysql_common::query_uncommitted(pool, "EXPLAIN " + sql, false);
    auto rows = co_await std::move(planning);
    if (!rows) co_return std::move(rows).error();
    const auto execution_time_ms = util::elapsed_ms(started);
    auto result = mysql_common::read_table_plan(mysql_common::plan_table(*rows));
    result.execution_time_ms = execution_time_ms;
    co_return result;
}

}  // namespace morvex::db::tidb
