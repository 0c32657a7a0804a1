/*
 * Screens a query's text before a check and shapes the outcome of an explain for display. The
 * screening walks the text's code tokens and yields a message when a SET would turn a guarded
 * option off. Success and failure of the explain both become a result with a single plan node, so
 * a caller can show either in the same way.
 */
#include "db/mssql/explain.hpp"

#include <utility>

#include <fmt/format.h>

#include "records/json_writer.hpp"
#include "util/sql/code_tokens.hpp"

namespace morvex::db::mssql {
namespace {

// Compares with upper case only, so it relies on the scanner to deliver words in upper case.
bool is_guarded_setting(std::string_view option) { return option == "PARSEONLY" || option == "SHOWPLAN_XML"; }

// Both time fields hold the caller's elapsed time for the exchange, not a figure from the plan.
records::ExplainResult single_node_plan(std::string node_type, std::optional<std::string> filter, std::string raw_text,
                                        std::uint64_t elapsed_ms) {
    records::ExplainResult result;
    result.plan.node_type = std::move(node_type);
    result.plan.actual_time_ms = static_cast<double>(elapsed_ms);
    result.plan.filter = std::move(filter);
    result.raw_text = std::move(raw_text);
    result.execution_time_ms = elapsed_ms;
    return result;
}

}  // namespace

std::optional<std::string> plan_setting_refusal(std::string_view sql) {
    util::sql::CodeScanner scanner(sql, util::sql::Reading::SqlServer);
    for (std::string token = scanner.next(); !token.empty();) {
        if (token != "SET") {
            token = scanner.next();
            continue;
        }
        // One SET may name several options before their ON or OFF: SET PARSEONLY, NOCOUNT OFF.
        std::optional<std::string> switched;
        // For SET NOCOUNT, SHOWPLAN_XML OFF the comma brings a second pass, which records
        // SHOWPLAN_XML and leaves OFF in token. With ON nothing is refused, and the outer loop
        // goes on from that same token, so a SET directly after an option is not skipped.
        do {
            std::string option = scanner.next();
            if (is_guarded_setting(option) && !switched) switched = std::move(option);
            token = scanner.next();
        } while (token == ",");
        if (switched && token == "OFF") {
            return fmt::format(
                "The query turns {0} off itself (SET {0} OFF), after which the server would run its statements "
                "instead of only checking them; it was not sent. Remove that statement and try again.",
                *switched);
        }
    }
    return std::nullopt;
}

records::ExplainResult showplan_result(const MssqlRowSet &rows, std::uint64_t elapsed_ms) {
    std::optional<std::string> first_column;
    if (!rows.columns.empty()) first_column = rows.columns.front();
    std::string plan = "(no plan output)";
    if (!rows.rows.empty() && !rows.rows.front().empty()) {
        const Json &cell = rows.rows.front().front();
        if (cell.is_string()) {
            plan = cell.get<std::string>();
        } else {
            // Removes the fallback text before the writer fills the same string.
            plan.clear();
            records::JsonWriter(plan).value(cell);
        }
    }
    return single_node_plan("SQL Server SHOWPLAN_XML", std::move(first_column), std::move(plan), elapsed_ms);
}

// Returns an ordinary result, not an error: the failure shows only in the raw text.
records::ExplainResult showplan_failure(std::string sql, std::string_view error, std::uint64_t elapsed_ms) {
    return single_node_plan("Explain", std::move(sql), fmt::format("Could not run SHOWPLAN_XML: {}", error),
                            elapsed_ms);
}

}  // namespace morvex::db::mssql
