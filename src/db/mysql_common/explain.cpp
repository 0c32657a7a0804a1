#include "db/mysql_common/explain.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "db/mysql_common/plan.hpp"
#include "db/mysql_common/uncommitted.hpp"
#include "util/sql/code_tokens.hpp"
#include "util/values.hpp"

namespace morvex::db::mysql_common {
namespace {

// The first column of the first row, which must be text.
Result<std::string> plan_text(const Rows &rows) {
    if (rows.empty() || rows.columns.empty())
        return make_error("no rows returned by a query that expected to return at least one row");
    if (auto text = rows.text(0, 0)) return std::move(*text);
    const ResultColumn &column = rows.columns.front();
    const auto *value = rows.raw(0, 0);
    const std::string problem = value == nullptr || !*value
                                    ? std::string("unexpected NULL")
                                    : fmt::format("expected text, the server sent {}", mysql_type_name(column.definition));
    return make_error(fmt::format("error occurred while decoding column \"{}\": {}", column.name, problem));
}

constexpr std::array<std::string_view, 4> data_changing_words = {"DELETE", "UPDATE", "INSERT", "REPLACE"};

// The server opens the target of a data-changing statement for writing even to plan it, which a
// read-only transaction refuses.
bool changes_data(std::string_view sql) {
    const std::string first = util::sql::CodeScanner(sql, util::sql::Reading::MySql).next();
    return std::find(data_changing_words.begin(), data_changing_words.end(), first) != data_changing_words.end();
}

}  // namespace

Task<records::ExplainResult> explain_query(const Pool &pool, std::string sql) {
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
