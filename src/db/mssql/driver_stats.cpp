// MssqlDriver's statistics: a table's row count and sizes, the query statistics from the server's
// view, and an empty database snapshot. Invariant: a login that may not read the query view is told
// so rather than shown an error.
#include "db/mssql/driver.hpp"
#include "db/mssql/stats.hpp"

namespace morvex::db::mssql {

Task<records::TableStats> MssqlDriver::get_table_stats(const std::string &database, const std::string &schema,
                                                       const std::string &table) {
    auto count = co_await query(mssql_table_count_statement(database, schema, table));
    if (!count) co_return std::move(count).error();
    // A view has no allocation units and a failed size statement has no rows: both give 0 KB.
    auto sizes = co_await query(mssql_table_size_statement(database, schema, table));
    co_return mssql_table_stats(database, schema, table, *count, sizes ? *sizes : MssqlRowSet{});
}

Task<records::DatabaseStats> MssqlDriver::get_database_stats() { co_return records::DatabaseStats{}; }

Task<records::QueryStats> MssqlDriver::get_query_stats() {
    auto probe = co_await query(std::string(mssql_query_stats_probe));
    if (!probe) {
        if (lacks_view_server_state(probe.message())) co_return mssql_query_stats_without_permission();
        co_return std::move(probe).error();
    }
    auto rows = co_await query(std::string(mssql_query_stats_statement));
    if (!rows) co_return std::move(rows).error();
    co_return mssql_query_stats(*rows);
}

}  // namespace morvex::db::mssql
