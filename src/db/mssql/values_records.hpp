// Reading records out of SQL Server result rows of JSON cells: one integer reader, the columns of
// the statement-statistics query found by name, and the index records of a grouped catalog listing.
// Invariant: no reader fails; a missing or unexpected value gives its field's default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/catalog_results.hpp"
#include "records/server_results.hpp"

namespace morvex::db::mssql {

using Json = nlohmann::json;

// An integer number (unsigned ones above 2^63 - 1 saturate), a float cut toward zero and saturated
// (NaN gives 0), or a text of an optional sign and digits only within range; none for the rest.
std::optional<std::int64_t> json_as_i64(const Json &value);

// The position of the first name equal to `name` ignoring ASCII case.
std::optional<std::size_t> column_index_ignore_case(std::span<const std::string> columns, std::string_view name);

// Where each column of the statement-statistics query stands in its result; none when absent.
struct QueryStatsColumns {
    std::optional<std::size_t> query, queryid, calls, total_exec_time_ms, mean_exec_time_ms, min_exec_time_ms,
        max_exec_time_ms, rows_count, shared_blks_hit, shared_blks_read, cache_hit_ratio;
};
records::QueryStatsEntry query_stats_entry_from_row(std::span<const Json> row, const QueryStatsColumns &columns);

// One index of a catalog listing while its rows are being gathered.
struct MssqlIndexEntry {
    std::vector<std::string> columns;
    bool is_unique = false;
    std::string index_type;
};
// The indexes in name order, empty column names dropped.
std::vector<records::IndexInfo> collect_mssql_index_infos(const std::map<std::string, MssqlIndexEntry> &indexes);

}  // namespace morvex::db::mssql
