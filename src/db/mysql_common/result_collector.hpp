// The response of a script's last statement collected into result sets and turned into the query
// result: a row opens a set when none is open, an end of result closes it and adds its affected
// rows, and each set keeps its first 50,000 rows converted while counting all of them.
// Invariant: a row past the cap is only counted, never converted, so a huge result costs no memory;
// a result is a select exactly when rows or a row description came back.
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
#include "util/query_result.hpp"

namespace morvex::db::mysql_common {

// a + b, or the largest count where that would wrap.
constexpr std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Where a statement's affected rows come from.
enum class AffectedCount : std::uint8_t {
    none,                // a statement that only reads
    server,              // the counts of its ends of result
    server_or_returned,  // a write: MariaDB's ... RETURNING ends its rows with no count, so the rows
                         // it returned are the rows it wrote
};

class ResultCollector final : public ResponseReader {
public:
    void result_set(std::span<const ResultColumn> columns) override;
    void row(const RowCells &cells) override;
    void end_of_result(std::uint64_t affected_rows) override;

    // Whether a row opened a set.
    bool opened_a_set() const { return !sets_.empty(); }
    // The column names of the last result set that ended without a row (an empty SELECT's own).
    const std::optional<std::vector<std::string>> &rowless_columns() const { return rowless_columns_; }
    // Whether rows or a row description came back.
    bool returned_rows() const { return opened_a_set() || rowless_columns_.has_value(); }
    // Every end of result's count, summed and saturating.
    std::uint64_t affected_rows() const { return affected_rows_; }

    // The query result: a select when rows or a row description came back (an empty one shows the
    // description's names), its affected rows counted as `count` says.
    records::QueryResult finish(AffectedCount count, std::uint64_t elapsed_ms) &&;

private:
    std::uint64_t written_rows(AffectedCount count) const;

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
