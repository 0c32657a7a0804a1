/*
 * Reads the switch variable first and queries the statement summary only when it is on, both on
 * the given pool. A switch that is off gives a successful answer carrying instructions, while a
 * failed statement or an unreadable value is an error.
 */
#include "db/tidb/query_stats.hpp"

#include <utility>

#include "db/mysql_common/query_stats.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::tidb {
namespace {

// Has to match the alias in stmt_summary_query, since the rows are read by this name.
constexpr std::string_view rows_returned_column = "rows_returned";

records::QueryStats summary_disabled() {
    return records::QueryStats{
        false, records::QueryStatsKind::TidbStmtSummaryDisabled, stmt_summary_disabled_message, {}};
}

// The probe's one value as text, or why it cannot be read.
Result<std::string> probe_value(const mysql_common::Rows &rows) {
    // NULL is tested before the text is read, so it gets its own message. Row 0 must exist: the
    // caller rules out an empty result first.
    if (rows.raw(0, 0) == nullptr) return make_error("error occurred while decoding column 0: unexpected NULL");
    auto text = rows.text(0, 0);
    if (!text) return make_error("error occurred while decoding column 0: expected a character string");
    return std::move(*text);
}

}  // namespace

bool stmt_summary_enabled(std::string_view value) {
    const auto trimmed = util::sql::trim(value);
    // " On " counts as on; "true" or an empty text counts as off.
    return trimmed == "1" || util::ascii_iequals(trimmed, "on");
}

records::QueryStatsEntry tidb_query_stats_entry_from_row(const mysql_common::Rows &rows, std::size_t row) {
    return mysql_common::digest_entry_from_row(rows, row, rows_returned_column);
}

Task<records::QueryStats> get_query_stats(const mysql_common::Pool &pool) {
    auto probing = mysql_common::query_on(pool, stmt_summary_probe_query);
    auto probe = co_await std::move(probing);
    if (!probe) co_return std::move(probe).error();
    // A probe without rows is answered as switched off, not as an error.
    if (probe->empty()) co_return summary_disabled();
    auto value = probe_value(*probe);
    if (!value) co_return std::move(value).error();
    if (!stmt_summary_enabled(*value)) co_return summary_disabled();

    auto reading = mysql_common::query_on(pool, stmt_summary_query);
    auto statements = co_await std::move(reading);
    if (!statements) co_return std::move(statements).error();
    co_return mysql_common::available_query_stats(*statements, rows_returned_column);
}

}  // namespace morvex::db::tidb
