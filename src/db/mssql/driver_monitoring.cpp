// MssqlDriver's operations of the driver interface: the probe, table statistics, the server views
// and the fixed answers.
// Invariant: the fixed answers and the login refusals send nothing and never touch the client slot.
#include "db/mssql/activity.hpp"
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

Task<std::vector<records::SessionInfo>> MssqlDriver::get_server_activity() {
    // The view is advisory: a login that may not read the DMVs sees no activity rather than an error.
    auto rows = co_await query(std::string(mssql_server_activity_statement));
    if (!rows) co_return std::vector<records::SessionInfo>{};
    co_return session_infos_from_rows(*rows);
}

Task<records::DatabaseStats> MssqlDriver::get_database_stats() { co_return records::DatabaseStats{}; }

Task<std::vector<records::LockInfo>> MssqlDriver::get_locks() { co_return std::vector<records::LockInfo>{}; }

Task<std::vector<records::ServerSetting>> MssqlDriver::get_server_config() {
    co_return std::vector<records::ServerSetting>{};
}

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

Task<void> MssqlDriver::create_role(const records::CreateRoleRequest &) {
    co_return make_error("Creating SQL Server logins from Morvex is not supported yet");
}

Task<void> MssqlDriver::drop_role(const std::string &) {
    co_return make_error("Dropping SQL Server logins from Morvex is not supported yet");
}

Task<void> MssqlDriver::alter_role(const records::AlterRoleRequest &) {
    co_return make_error("Altering SQL Server logins from Morvex is not supported yet");
}

Task<bool> MssqlDriver::test_connection() {
    auto probed = co_await query("SELECT 1");
    if (!probed) co_return std::move(probed).error();
    co_return true;
}

}  // namespace morvex::db::mssql
