// The operations of the MySQL-family frame that this build does not carry out yet: each answers the
// same refusal, and touches neither the pool nor the server. Invariant: an operation is removed from
// here in the same change that gives it a body of its own.
#include "db/mysql_common/driver.hpp"

namespace morvex::db::mysql_common {
namespace {

Error not_yet_available() { return make_error("This operation is not available yet for MySQL, MariaDB and TiDB connections"); }

}  // namespace

// Pending: catalog (listings, indexes, foreign keys).
Task<std::vector<records::DatabaseInfo>> MySqlFamilyDriver::list_databases() { co_return not_yet_available(); }
Task<std::vector<records::SchemaInfo>> MySqlFamilyDriver::list_schemas(const std::string &) { co_return not_yet_available(); }
Task<std::vector<records::TableInfo>> MySqlFamilyDriver::list_tables(const std::string &, const std::string &) {
    co_return not_yet_available();
}
Task<std::vector<records::ColumnInfo>> MySqlFamilyDriver::list_columns(const std::string &, const std::string &,
                                                                       const std::string &) {
    co_return not_yet_available();
}
Task<std::vector<records::IndexInfo>> MySqlFamilyDriver::list_indexes(const std::string &, const std::string &,
                                                                      const std::string &) {
    co_return not_yet_available();
}
Task<std::vector<records::ForeignKeyInfo>> MySqlFamilyDriver::list_foreign_keys(const std::string &,
                                                                                const std::string &,
                                                                                const std::string &) {
    co_return not_yet_available();
}

// Pending: row paging.
Task<records::FetchRowsResult> MySqlFamilyDriver::fetch_rows(const std::string &, const std::string &,
                                                             const std::string &, std::uint64_t, std::uint64_t,
                                                             std::vector<records::SortSpec>,
                                                             std::optional<std::string>) {
    co_return not_yet_available();
}
Task<records::FetchRowsResult> MySqlFamilyDriver::fetch_rows_with_columns(const std::string &, const std::string &,
                                                                          const std::string &,
                                                                          const std::vector<records::ColumnInfo> &,
                                                                          std::uint64_t, std::uint64_t,
                                                                          std::vector<records::SortSpec>,
                                                                          std::optional<std::string>) {
    co_return not_yet_available();
}

// Pending: statement execution.
Task<records::QueryResult> MySqlFamilyDriver::execute_query(const std::string &, const std::string &) {
    co_return not_yet_available();
}
Task<records::QueryResult> MySqlFamilyDriver::execute_query_cancellable(const std::string &, const std::string &,
                                                                        runtime::CancellationToken) {
    co_return not_yet_available();
}

// Pending: plans, validation, the probe and roles.
Task<records::ExplainResult> MySqlFamilyDriver::explain_query(const std::string &, const std::string &) {
    co_return not_yet_available();
}
Task<std::optional<records::ValidationError>> MySqlFamilyDriver::validate_query(const std::string &,
                                                                                const std::string &) {
    co_return not_yet_available();
}
Task<std::vector<records::RoleInfo>> MySqlFamilyDriver::list_roles() { co_return not_yet_available(); }
Task<void> MySqlFamilyDriver::create_role(const records::CreateRoleRequest &) { co_return not_yet_available(); }
Task<void> MySqlFamilyDriver::drop_role(const std::string &) { co_return not_yet_available(); }
Task<void> MySqlFamilyDriver::alter_role(const records::AlterRoleRequest &) { co_return not_yet_available(); }
Task<bool> MySqlFamilyDriver::test_connection() { co_return not_yet_available(); }

// Pending: data changes, DDL, export and import.
Task<void> MySqlFamilyDriver::stream_query(const std::string &, const std::string &, ExportSink &) {
    co_return not_yet_available();
}
Task<std::string> MySqlFamilyDriver::get_ddl(const std::string &, const std::string &, const std::string &,
                                             const std::string &) {
    co_return not_yet_available();
}
Task<void> MySqlFamilyDriver::apply_changes(const records::DataChanges &) { co_return not_yet_available(); }
Task<void> MySqlFamilyDriver::create_table(const std::string &, const std::string &, const std::string &,
                                           const std::vector<records::ColumnDefinition> &) {
    co_return not_yet_available();
}
Task<void> MySqlFamilyDriver::alter_table(const std::string &, const std::string &, const std::string &,
                                          const std::vector<records::AlterTableOperation> &) {
    co_return not_yet_available();
}
Task<void> MySqlFamilyDriver::drop_object(const std::string &, const std::string &, const std::string &,
                                          const std::string &) {
    co_return not_yet_available();
}
Task<void> MySqlFamilyDriver::truncate_table(const std::string &, const std::string &, const std::string &) {
    co_return not_yet_available();
}
Task<std::uint64_t> MySqlFamilyDriver::import_data(const std::string &, const std::string &, const std::string &,
                                                   const std::vector<std::string> &, const std::vector<Row> &) {
    co_return not_yet_available();
}

// Pending: statistics and configuration.
Task<records::TableStats> MySqlFamilyDriver::get_table_stats(const std::string &, const std::string &,
                                                             const std::string &) {
    co_return not_yet_available();
}
Task<records::DatabaseStats> MySqlFamilyDriver::get_database_stats() { co_return not_yet_available(); }
Task<std::vector<records::ServerSetting>> MySqlFamilyDriver::get_server_config() { co_return not_yet_available(); }
Task<records::QueryStats> MySqlFamilyDriver::get_query_stats() { co_return not_yet_available(); }

}  // namespace morvex::db::mysql_common
