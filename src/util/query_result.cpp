// Result assembly; see query_result.hpp. Invariant: pure apart from reading the clock.
#include "util/query_result.hpp"

#include <fmt/format.h>

#include "util/thousands.hpp"

namespace morvex::util {

// Turns the result sets collected for a statement into one QueryResult, with a notice for whatever
// is left out. build_query_result owns the sets it is given and moves the last one's columns and
// rows out. It then compares the rows kept with that set's total and calls row_cap_notice if some
// were cut. The execution time comes in as a plain number, such as one from elapsed_ms.
std::string row_cap_notice(std::uint64_t kept, std::uint64_t total) {
    return fmt::format(
        "Showing the first {} of {} rows. Add a LIMIT or filter to see the others, or use Export to write all of "
        "them to a file (it runs the query again).",
        format_thousands(kept), format_thousands(total));
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The cast drops the fraction, so 1.9 ms is reported as 1.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

records::QueryResult build_query_result(std::vector<CollectedResultSet> sets, bool returns_rows,
                                        std::vector<std::string> statement_columns, std::uint64_t rows_affected,
                                        std::uint64_t elapsed_ms) {
    records::QueryResult result;
    result.execution_time_ms = elapsed_ms;
    if (sets.size() > 1)
        result.notices.push_back(
            fmt::format("The query returned {} result sets; showing the last one.", format_thousands(sets.size())));
    if (sets.empty()) {
        // With no set collected, a row-returning statement still counts as a select, with its
        // column names and no rows.
        if (returns_rows) {
            result.columns = std::move(statement_columns);
            result.is_select = true;
        } else {
            result.rows_affected = rows_affected;
        }
        return result;
    }
    auto &last = sets.back();
    result.columns = std::move(last.columns);
    result.rows = std::move(last.rows);
    result.rows_affected = rows_affected;
    result.is_select = true;
    // total_rows is filled in only after a cut: 50,000 rows kept of 120,000 sets it to 120,000.
    if (result.rows.size() < last.total_rows) {
        result.notices.push_back(row_cap_notice(result.rows.size(), last.total_rows));
        result.total_rows = last.total_rows;
    }
    return result;
}

}  // namespace morvex::util
