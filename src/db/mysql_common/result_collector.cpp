// Result sets of the last statement and the query result made of them; see result_collector.hpp.
// Invariant: only the newest set ever grows, and the affected-row sum saturates instead of wrapping.
#include "db/mysql_common/result_collector.hpp"
#include "util/query_result.hpp"

#include <utility>

namespace morvex::db::mysql_common {

// Only stores the description and opens no set, so a result that ends without rows never reaches
// sets_. names_ and rules_ are filled in step, so index i in both means the same column.
void ResultCollector::result_set(std::span<const ResultColumn> columns) {
    names_.clear();
    rules_.clear();
    for (const ResultColumn &column : columns) {
        names_.push_back(column.name);
        rules_.push_back(cell_rule(column.definition));
    }
    announced_ = true;
}

void ResultCollector::row(const RowCells &cells) {
    // The set is made at the first row, from a copy of names_, because the next announcement
    // clears that list. end_of_result drops set_open_, so the rows of a later result start a set
    // of their own.
    if (!set_open_) {
        util::CollectedResultSet set;
        set.columns = names_;
        set.rows = records::ResultRows(names_.size());
        sets_.push_back(std::move(set));
        set_open_ = true;
    }
    auto &set = sets_.back();
    // Counted before the cap is tested: once the set holds util::row_cap rows, the next one raises
    // total_rows but leaves rows as it is.
    ++set.total_rows;
    if (set.rows.size() < util::row_cap) mysql_row_to_json(set.rows, rules_, cells);
}

void ResultCollector::end_of_result(std::uint64_t affected_rows) {
    affected_rows_ = saturating_sum(affected_rows_, affected_rows);
    // Needs both flags as the result left them, so it runs before they are reset. If announced_
    // stayed true, a later end without a description would record these old names as an empty
    // result.
    if (announced_ && !set_open_) rowless_columns_ = names_;
    announced_ = false;
    set_open_ = false;
}

std::uint64_t ResultCollector::written_rows(AffectedCount count) const {
    switch (count) {
    case AffectedCount::none: return 0;
    case AffectedCount::server: return affected_rows_;
    case AffectedCount::server_or_returned: break;
    }
    // Without any set the server's count is used; otherwise total_rows is summed, which includes
    // rows past the cap.
    if (sets_.empty()) return affected_rows_;
    std::uint64_t returned = 0;
    for (const auto &set : sets_) returned = saturating_sum(returned, set.total_rows);
    return returned;
}

records::QueryResult ResultCollector::finish(AffectedCount count, std::uint64_t elapsed_ms) && {
    // Both values are read from sets_, so they must be computed before it is moved into
    // build_query_result.
    const bool is_select = returned_rows();
    const std::uint64_t written = written_rows(count);
    return util::build_query_result(std::move(sets_), is_select, rowless_columns_.value_or(std::vector<std::string>{}),
                                    written, elapsed_ms);
}

}  // namespace morvex::db::mysql_common
