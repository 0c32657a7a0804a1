// SQL Server table and statement statistics; see stats.hpp.
#include "db/mssql/stats.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "db/mssql/identifiers.hpp"
#include "db/mssql/literals.hpp"
#include "db/mssql/values_records.hpp"
#include "records/json_read.hpp"
#include "util/ascii.hpp"

namespace morvex::db::mssql {
namespace {

// A JSON integer within the signed 64-bit range; texts and floats are not integers here.
std::optional<std::int64_t> json_integer(const Json &cell) {
    std::int64_t value = 0;
    if (!records::JsonReader<std::int64_t>::read(cell, value)) return std::nullopt;
    return value;
}

// An empty reply, a row that is too short and a cell that is no integer all give none, so the
// caller picks the fallback.
std::optional<std::int64_t> first_row_integer(const MssqlRowSet &result, std::size_t position) {
    // Emptiness is tested first because front() on an empty vector is undefined.
    if (result.rows.empty() || position >= result.rows.front().size()) return std::nullopt;
    return json_integer(result.rows.front()[position]);
}

std::string kilobytes(std::int64_t value) { return fmt::format("{} KB", value); }

}  // namespace

// COUNT_BIG returns a bigint, so a table of more than 2147483647 rows is still counted where COUNT
// would overflow.
std::string mssql_table_count_statement(std::string_view database, std::string_view schema, std::string_view table) {
    return fmt::format("SELECT COUNT_BIG(*) AS c FROM {}", mssql_qualified_name(database, schema, table));
}

// A page is 8 KB, hence the factor. Index ids 0 (heap) and 1 (clustered) hold the rows themselves,
// higher ids are the other indexes. With 12 pages reserved, 5 used by the clustered index and 3 by
// another, the row is 96, 40, 24: the total counts reserved pages, so it can exceed data plus
// index. A table that is not found still gives one row, of NULLs, since SUM runs without GROUP BY.
std::string mssql_table_size_statement(std::string_view database, std::string_view schema, std::string_view table) {
    // The quoted database prefixes each catalog view, so the sizes come from that database
    // whichever one is current.
    const auto db = quote_mssql_ident(database);
    return fmt::format(
        "SELECT\n"
        "               SUM(a.total_pages) * 8 AS total_kb,\n"
        "               SUM(CASE WHEN i.index_id <= 1 THEN a.used_pages * 8 ELSE 0 END) AS data_kb,\n"
        "               SUM(CASE WHEN i.index_id > 1 THEN a.used_pages * 8 ELSE 0 END) AS index_kb\n"
        "             FROM {0}.sys.tables t\n"
        "             INNER JOIN {0}.sys.schemas s ON t.schema_id = s.schema_id\n"
        "             INNER JOIN {0}.sys.indexes i ON t.object_id = i.object_id\n"
        "             INNER JOIN {0}.sys.partitions p ON i.object_id = p.object_id AND i.index_id = p.index_id\n"
        "             INNER JOIN {0}.sys.allocation_units a ON p.partition_id = a.container_id\n"
        "             WHERE s.name = {1} AND t.name = {2}",
        db, mssql_unicode_literal(schema), mssql_unicode_literal(table));
}

records::TableStats mssql_table_stats(std::string_view database, std::string_view schema, std::string_view table,
                                      const MssqlRowSet &count, const MssqlRowSet &sizes) {
    records::TableStats stats;
    stats.table_name = fmt::format("{}.{}.{}", database, schema, table);
    // -1 keeps an unknown count apart from the 0 of an empty table.
    stats.row_count = first_row_integer(count, 0).value_or(-1);
    // Cells are read by position: 0, 1 and 2 must stay in the order of total_kb, data_kb and
    // index_kb in the size statement.
    stats.total_size = kilobytes(first_row_integer(sizes, 0).value_or(0));
    stats.data_size = kilobytes(first_row_integer(sizes, 1).value_or(0));
    stats.index_size = kilobytes(first_row_integer(sizes, 2).value_or(0));
    return stats;
}

// Statement offsets count bytes of UTF-16 text from 0, while SUBSTRING counts characters from 1:
// start 20 and end 58 give position 11 and length 20. An end of -1 means the end of the batch.
// Worker times are microseconds of CPU time, divided by 1000.0 into milliseconds. NULLIF and the
// CASE avoid a division by zero; 90 logical and 10 physical reads give a ratio of 90. The aliases
// are the names mssql_query_stats() looks up, so change both together.
const std::string_view mssql_query_stats_statement =
    "SELECT TOP 200 SUBSTRING(t.text, (qs.statement_start_offset/2)+1, ((CASE qs.statement_end_offset WHEN -1 "
    "THEN DATALENGTH(t.text) ELSE qs.statement_end_offset END - qs.statement_start_offset)/2) + 1) AS query, "
    "CAST(qs.query_hash AS BIGINT)                AS queryid, "
    "qs.execution_count                           AS calls, "
    "(qs.total_worker_time / 1000.0)              AS total_exec_time_ms, "
    "((qs.total_worker_time * 1.0 / NULLIF(qs.execution_count, 0)) / 1000.0) AS mean_exec_time_ms, "
    "(qs.min_worker_time / 1000.0)                AS min_exec_time_ms, "
    "(qs.max_worker_time / 1000.0)                AS max_exec_time_ms, "
    "qs.total_rows                                AS rows_count, "
    "qs.total_logical_reads                       AS shared_blks_hit, "
    "qs.total_physical_reads                      AS shared_blks_read, "
    "CASE WHEN (qs.total_logical_reads + qs.total_physical_reads) > 0 THEN qs.total_logical_reads * 100.0 / "
    "(qs.total_logical_reads + qs.total_physical_reads) ELSE 0 END                              AS cache_hit_ratio "
    "FROM sys.dm_exec_query_stats qs CROSS APPLY sys.dm_exec_sql_text(qs.sql_handle) t "
    "ORDER BY qs.total_worker_time DESC";

// Either phrase is enough, in any ASCII letter case: a message that only says "permission" counts
// too.
bool lacks_view_server_state(std::string_view probe_error) {
    const auto lowered = util::ascii_lower(probe_error);
    return lowered.find("view server state") != std::string::npos || lowered.find("permission") != std::string::npos;
}

records::QueryStats mssql_query_stats_without_permission() {
    records::QueryStats stats;
    stats.available = false;
    stats.kind = records::QueryStatsKind::MssqlMissingViewServerState;
    // The blank before GRANT is an EM SPACE (U+2003).
    stats.message =
        "The connecting login does not have VIEW SERVER STATE.\n\nAsk a sysadmin to run:\n"
        "\u2003GRANT VIEW SERVER STATE TO [<your_login>];\n\nWithout it, sys.dm_exec_query_stats is not readable.";
    return stats;
}

// Column positions are looked up once and reused for each row. Entries keep the order of the rows,
// and a result without rows is still available, with no entries.
records::QueryStats mssql_query_stats(const MssqlRowSet &result) {
    const auto at = [&](std::string_view name) { return column_index_ignore_case(result.columns, name); };
    const QueryStatsColumns columns{
        .query = at("query"),
        .queryid = at("queryid"),
        .calls = at("calls"),
        .total_exec_time_ms = at("total_exec_time_ms"),
        .mean_exec_time_ms = at("mean_exec_time_ms"),
        .min_exec_time_ms = at("min_exec_time_ms"),
        .max_exec_time_ms = at("max_exec_time_ms"),
        .rows_count = at("rows_count"),
        .shared_blks_hit = at("shared_blks_hit"),
        .shared_blks_read = at("shared_blks_read"),
        .cache_hit_ratio = at("cache_hit_ratio"),
    };
    records::QueryStats stats;
    stats.available = true;
    stats.kind = records::QueryStatsKind::Available;
    stats.entries.reserve(result.rows.size());
    for (const auto &row : result.rows) stats.entries.push_back(query_stats_entry_from_row(row, columns));
    return stats;
}

}  // namespace morvex::db::mssql
