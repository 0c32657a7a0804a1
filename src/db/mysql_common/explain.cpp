/*
 * Gets a statement's plan as JSON, after judging whether planning it would make the server run
 * code. For a data-changing statement, explain_query first has the functions and views listed on
 * the pool and the text's tokens scanned against them; a match ends the call with the refusal.
 * Otherwise the text is sent behind EXPLAIN FORMAT=JSON in an uncommitted transaction, and the
 * reply's first cell is decoded and parsed. The check and the transaction's mode both rest on
 * changes_data, so the two must keep agreeing: what is not scanned is planned read-only.
 */
#include "db/mysql_common/explain.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/plan.hpp"
#include "db/mysql_common/uncommitted.hpp"
#include "util/ascii.hpp"
#include "util/query_result.hpp"
#include "util/sql/code_tokens.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

// The first column of the first row, which must be text.
Result<std::string> plan_text(const Rows &rows) {
    // Has to come first, because the lines below read cell (0, 0) and the front column.
    if (rows.empty() || rows.columns.empty())
        return make_error("no rows returned by a query that expected to return at least one row");
    if (auto text = rows.text(0, 0)) return std::move(*text);
    const ResultColumn &column = rows.columns.front();
    const auto *value = rows.raw(0, 0);
    // No value pointer and a pointer to an empty value both count as NULL; a value of another type
    // is reported by the type of its column.
    const std::string problem = value == nullptr || !*value ? std::string("unexpected NULL")
                                                            : fmt::format("expected text, the server sent {}",
                                                                          mysql_type_name(column.definition));
    return make_error(fmt::format("error occurred while decoding column \"{}\": {}", column.name, problem));
}

constexpr std::array<std::string_view, 4> data_changing_words = {"DELETE", "UPDATE", "INSERT", "REPLACE"};

// The server opens the target of a data-changing statement for writing even to plan it, which a
// read-only transaction refuses.
bool changes_data(std::string_view sql) {
    // Only the first token counts. "WITH c AS (...) DELETE ..." starts with WITH, so it is not
    // scanned and its plan is read inside a read-only transaction.
    const std::string first = util::sql::CodeScanner(sql, util::sql::Reading::MySql).next();
    return std::find(data_changing_words.begin(), data_changing_words.end(), first) != data_changing_words.end();
}

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N> &choices) {
    return std::find(choices.begin(), choices.end(), word) != choices.end();
}

// The words after which "(" opens a table of its own rather than a value: FROM (SELECT ...) d,
// JOIN (...), a second table after a comma, a WITH's AS (...), LATERAL (...).
constexpr std::array<std::string_view, 7> table_openers = {"FROM", "JOIN", "USING", ",", "(", "AS", "LATERAL"};
// These tell a query in parentheses from other uses of them: "JOIN (SELECT" opens a derived table,
// "JOIN (a, b)" does not.
constexpr std::array<std::string_view, 4> query_starts = {"SELECT", "WITH", "VALUES", "TABLE"};
constexpr std::array<std::string_view, 2> sequence_steps = {"NEXTVAL", "SETVAL"};

bool is_name(const util::sql::CodeToken &token) {
    return token.kind == util::sql::CodeToken::Kind::Word || token.kind == util::sql::CodeToken::Kind::Name;
}

bool names_one_of(const util::sql::CodeToken &token, const std::vector<std::string> &upper_names) {
    if (!is_name(token)) return false;
    return std::any_of(upper_names.begin(), upper_names.end(),
                       [&token](const std::string &name) { return util::sql::names(token.text, name); });
}

// The name a word or quoted name token stands for, ASCII upper-cased.
std::string upper_name(const util::sql::CodeToken &token) {
    // A word's text is already in upper case; a quoted name must first lose its quotes, or it
    // would never equal a listed name.
    return token.kind == util::sql::CodeToken::Kind::Name ? util::ascii_upper(util::sql::literal_text(token.text))
                                                          : token.text;
}

// The planned code with every name ASCII upper-cased, as the scan compares them.
PlannedCode upper_cased(const PlannedCode &code) {
    PlannedCode upper;
    for (const auto &name : code.stored_functions) upper.stored_functions.push_back(util::ascii_upper(name));
    for (const auto &view : code.views)
        upper.views.push_back({util::ascii_upper(view.schema), util::ascii_upper(view.name)});
    if (code.default_database) upper.default_database = util::ascii_upper(*code.default_database);
    return upper;
}

// The token names one of the views: after "schema." that of its database, else in the default one.
bool names_a_view(const util::sql::CodeToken &token, const std::optional<util::sql::CodeToken> &previous,
                  const std::optional<util::sql::CodeToken> &before, const PlannedCode &upper) {
    if (!is_name(token)) return false;
    const std::string name = upper_name(token);
    // For "app.v" the scan stands at v with "." and app behind it, so only a view v of app
    // matches. An unqualified v is looked up in the default database, or in every database when
    // there is none.
    const bool qualified = previous && previous->text == "." && before && is_name(*before);
    const std::optional<std::string> schema = qualified ? upper_name(*before) : upper.default_database;
    return std::any_of(upper.views.begin(), upper.views.end(), [&](const SchemaName &view) {
        return view.name == name && (!schema || view.schema == *schema);
    });
}

// Slides a window of three tokens over the code: before, previous and the current one. In "UPDATE
// t JOIN (SELECT ..." it holds JOIN, "(" and SELECT, which returns true; in "WHERE id IN (SELECT
// ..." before is IN, no table opener, so the scan goes on.
bool scanner_runs_code(util::sql::CodeScanner &scanner, const PlannedCode &upper) {
    std::optional<util::sql::CodeToken> before;
    std::optional<util::sql::CodeToken> previous;
    for (auto token = scanner.next_token(); token; token = scanner.next_token()) {
        if (token->kind == util::sql::CodeToken::Kind::Literal) {
            // A literal is never matched itself, but still enters the window, so the tokens on its
            // two sides are not taken for neighbours.
            before = std::exchange(previous, std::move(token));
            continue;
        }
        if (previous && previous->text == "(" && is_one_of(token->text, query_starts) && before &&
            is_one_of(before->text, table_openers)) {
            return true;
        }
        // Only the name directly before "(" is compared, so "app.f(" and "f(" both match a stored
        // function f, whichever database holds it.
        if (token->text == "(" && previous &&
            (is_one_of(previous->text, sequence_steps) || names_one_of(*previous, upper.stored_functions))) {
            return true;
        }
        if (token->text == "FOR" && previous && previous->text == "VALUE" && before && before->text == "NEXT")
            return true;
        if (names_a_view(*token, previous, before, upper)) return true;
        before = std::exchange(previous, std::move(token));
    }
    return false;
}

// The listing of planned_code_query.
Result<PlannedCode> planned_code(const Rows &rows) {
    PlannedCode code;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto kind = rows.text(row, 0);
        auto schema = rows.text(row, 1);
        auto name = rows.text(row, 2);
        // Handled before the check for missing cells, because its schema is NULL when the pool has
        // no default database; default_database then stays empty.
        if (kind == "DATABASE") {
            code.default_database = std::move(schema);
            continue;
        }
        // One unreadable row fails the whole listing: skipping it would let a call of that
        // function or view pass the scan unnoticed.
        if (!kind || !schema || !name) return make_error("The names of the database's functions could not be read");
        if (*kind == "FUNCTION") code.stored_functions.push_back(std::move(*name));
        else code.views.push_back({std::move(*schema), std::move(*name)});
    }
    return code;
}

}  // namespace

bool explain_would_run_code(std::string_view sql, const PlannedCode &code) {
    const PlannedCode upper = upper_cased(code);
    return util::sql::in_any_mysql_reading(
        sql, [&](util::sql::CodeScanner &scanner) { return scanner_runs_code(scanner, upper); });
}

// The text is only borrowed, and is read again after the listing has been awaited, so the caller
// must keep it alive until this task ends.
boost::asio::awaitable<Result<void>> refuse_explain_that_runs_code(const Pool &pool, std::string_view sql) {
    // A read-only transaction refuses every plan of a statement that changes data, so nothing would
    // stop what such a plan runs from writing to a table no transaction covers, or a sequence.
    if (!changes_data(sql)) co_return runtime::ok();
    auto listing = query_on(pool, planned_code_query);
    auto listed = co_await std::move(listing);
    if (!listed) co_return std::move(listed).error();
    auto code = planned_code(*listed);
    if (!code) co_return std::move(code).error();
    if (explain_would_run_code(sql, *code)) co_return make_error(explain_runs_code_refusal);
    co_return runtime::ok();
}

// Takes the text by value so that the coroutine owns it across its awaits; the check above holds a
// view into it. The pool is borrowed and must outlive the task.
Task<records::ExplainResult> explain_query(const Pool &pool, std::string sql) {
    auto judging = refuse_explain_that_runs_code(pool, sql);
    if (auto accepted = co_await std::move(judging); !accepted) co_return std::move(accepted).error();
    // Started after the check and read before the decoding, so the reported time covers neither
    // the listing nor the parsing of the plan.
    const auto started = std::chrono::steady_clock::now();
    const bool read_only = !changes_data(sql);
    auto planning = query_uncommitted(pool, "EXPLAIN FORMAT=JSON " + sql, read_only);
    auto rows = co_await std::move(planning);
    if (!rows) co_return std::move(rows).error();
    const auto execution_time_ms = util::elapsed_ms(started);
    auto text = plan_text(*rows);
    if (!text) co_return std::move(text).error();
    auto result = read_json_plan_text(*text);
    if (!result) co_return std::move(result).error();
    result->execution_time_ms = execution_time_ms;
    co_return result;
}

}  // namespace morvex::db::mysql_common
