// The response of a script's last statement collected into result sets and turned into the query
// result: a row opens a set when none is open, an end of result closes it and adds its affected
// rows, and each set keeps its first 50,000 rows converted while counting all of them.
// Invariant: a row past the cap is only counted, never converted, so a huge result costs no memory.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/values.hpp"
#include "records/query_results.hpp"
#include "util/values.hpp"

namespace morvex::db::mysql_common {

// a + b, or the largest count where that would wrap.
constexpr std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

class ResultCollector final : public ResponseReader {
public:
    void result_set(std::span<const ResultColumn> columns) override;
    void row(const RowCells &cells) override;
    void end_of_result(std::uint64_t affected_rows) override;

    // Whether a row opened a set.
    bool opened_a_set() const { return !sets_.empty(); }
    // The column names of the last result set that ended without a row (an empty SELECT's own).
    const std::optional<std::vector<std::string>> &rowless_columns() const { return rowless_columns_; }
    // Every end of result's count, summed and saturating.
    std::uint64_t affected_rows() const { return affected_rows_; }

    // The query result: `is_select` by the statement's keyword, `empty_columns` the names an empty
    // row-returning statement shows when no set was opened.
    records::QueryResult finish(bool is_select, std::vector<std::string> empty_columns,
                                std::uint64_t elapsed_ms) &&;

private:
    std::vector<util::CollectedResultSet> sets_;
    // The result set the server announced last: its names and how its cells are read.
    std::vector<std::string> names_;
    std::vector<CellRule> rules_;
    bool announced_ = false;
    bool set_open_ = false;
    std::optional<std::vector<std::string>> rowless_columns_;
    std::uint64_t affected_rows_ = 0;
};

}  // namespace morvex::db::mysql_common
