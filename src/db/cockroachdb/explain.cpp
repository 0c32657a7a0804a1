#include "db/cockroachdb/explain.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/query_result.hpp"
#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cockroachdb {
namespace {

// Words that make the server run the statement it was asked to plan: EXPLAIN ANALYZE in either
// spelling, an option list (which may name ANALYZE), and an inner EXPLAIN that may itself analyse.
const std::vector<std::string_view> executing_starts = {"ANALYZE", "ANALYSE", "(", "EXPLAIN"};

// The text after the blanks and comments that the server skips before the first word: "/* */"
// comments nest, and a "--" comment ends at the first of `line_ends`.
std::string_view after_comments(std::string_view text, std::string_view line_ends) {
    for (;;) {
        text = util::sql::trim_start(text);
        if (text.starts_with("--")) {
            const auto end = text.find_first_of(line_ends);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        } else if (text.starts_with("/*")) {
            text = text.substr(util::sql::block_comment_close(text, 0, true));
        } else {
            return text;
        }
    }
}

// Lexers disagree on whether "/* */" nests and whether a carriage return ends a "--" comment;
// a text is refused when any of those readings starts it with an executing word.
bool would_execute(std::string_view sql) {
    const std::string_view readings[] = {sql, after_comments(sql, "\n"), after_comments(sql, "\r\n")};
    return std::any_of(std::begin(readings), std::end(readings), [](std::string_view reading) {
        return util::sql::starts_with_any_keyword(reading, executing_starts);
    });
}

}  // namespace

Task<records::ExplainResult> explain_query(const pg_common::Pool &pool, std::string sql) {
    if (would_execute(sql))
        co_return make_error(
            "This text cannot be explained without running it: it begins with ANALYZE, ANALYSE, EXPLAIN or an "
            "option list in parentheses, which would make the server execute the statement. Explain the statement "
            "itself.");
    const auto started = std::chrono::steady_clock::now();
    auto planning = pg_common::query_on(pool, "EXPLAIN " + sql);
    auto rows = co_await std::move(planning);
    if (!rows) co_return std::move(rows).error();

    records::ExplainResult result;
    result.execution_time_ms = util::elapsed_ms(started);
    std::vector<std::string> lines;
    const auto columns = rows->column_names();
    for (int row = 0; !columns.empty() && row < rows->size(); ++row) {
        // A line that is NULL or not text is left out.
        if (auto line = rows->get_optional<std::string>(row, columns.front()); line && *line)
            lines.push_back(std::move(**line));
    }
    result.raw_text = fmt::format("{}", fmt::join(lines, "\n"));
    result.plan.node_type = "CockroachDB Plan";
    co_return result;
}

}  // namespace morvex::db::cockroachdb
