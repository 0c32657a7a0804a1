// Result sets of the last statement and the query result made of them; see result_collector.hpp.
// Invariant: only the newest set ever grows, and the affected-row sum saturates instead of wrapping.
#include "db/pg_common/result_collector.hpp"

#include <limits>
#include <utility>

#include "db/pg_common/result.hpp"
#include "util/query_result.hpp"
#include "util/sql/statements.hpp"

namespace morvex::db::pg_common {
namespace {

constexpr std::uint64_t most_rows = std::numeric_limits<std::uint64_t>::max();

}  // namespace

bool row_returning_by_keyword(std::string_view statement) {
    static const std::vector<std::string_view> keywords{"SELECT", "WITH", "SHOW", "EXPLAIN", "VALUES", "TABLE"};
    return util::sql::starts_with_any_keyword(statement, keywords);
}

// Rows are added before the completion is looked at, because one PGRES_TUPLES_OK reply can both
// carry rows and end their set. In single-row mode the rows come first, one per reply, and a
// PGRES_TUPLES_OK without rows ends them.
void ResultCollector::add(const PGresult *reply) {
    const ExecStatusType status = PQresultStatus(reply);
    if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
        const int rows = PQntuples(reply);
        for (int row = 0; row < rows; ++row) add_row(reply, row);
    }
    // Set even when the reply has no rows: an empty SELECT opens no set, and this flag is then the
    // one sign that the statement returns rows.
    if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) rows_described_ = true;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return;
    // PQcmdStatus and PQcmdTuples only read the reply, although their declarations do not say so.
    auto *completion = const_cast<PGresult *>(reply);
    if (counts_affected_rows(status, PQcmdStatus(completion))) {
        add_completion(PQcmdTuples(completion));
    } else {
        // A SELECT's count is not added, but its set still has to close, or the next result's rows
        // would join it under the wrong columns.
        set_open_ = false;
    }
}

// sets_ and kept_rows_ grow together, so the same index in both means the same set; finish()
// relies on that.
void ResultCollector::add_row(const PGresult *reply, int row) {
    if (!set_open_) {
        util::CollectedResultSet set;
        const int columns = PQnfields(reply);
        set.columns.reserve(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) set.columns.emplace_back(PQfname(reply, column));
        set.rows = records::ResultRows(set.columns.size());
        kept_rows_.emplace_back(set.columns.size());
        sets_.push_back(std::move(set));
        set_open_ = true;
    }
    ++sets_.back().total_rows;
    if (kept_rows_.back().size() < util::row_cap) kept_rows_.back().append(*reply, row);
}

void ResultCollector::add_completion(std::string_view affected_rows) {
    const std::uint64_t count = affected_count(affected_rows);
    // Comparing with the room left avoids the overflow itself: with 2 left below the maximum and a
    // count of 3, the sum becomes the maximum.
    rows_affected_ = count > most_rows - rows_affected_ ? most_rows : rows_affected_ + count;
    set_open_ = false;
}

// Moves the sets and rows out, so the collector is spent afterwards.
records::QueryResult ResultCollector::finish(std::vector<std::string> described_columns,
                                             std::chrono::steady_clock::time_point start) && {
    for (std::size_t set = 0; set < sets_.size(); ++set) sets_[set].rows = std::move(kept_rows_[set]).finish();
    const bool returns_rows = rows_described_ || !described_columns.empty();
    return util::build_query_result(std::move(sets_), returns_rows, std::move(described_columns), rows_affected_,
                                    util::elapsed_ms(start));
}

bool counts_affected_rows(ExecStatusType status, std::string_view command_tag) {
    if (status == PGRES_COMMAND_OK) return true;
    // The command is the tag up to its first space: "INSERT 0 5" gives INSERT. A tag without a
    // space is taken whole, as substr accepts npos.
    const std::string_view command = command_tag.substr(0, command_tag.find(' '));
    return command == "INSERT" || command == "UPDATE" || command == "DELETE" || command == "MERGE";
}

}  // namespace morvex::db::pg_common
