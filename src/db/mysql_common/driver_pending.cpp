// The operations of the MySQL-family frame that this build does not carry out yet: each answers the
// same refusal, and touches neither the pool nor the server. Invariant: an operation is removed from
// here in the same change that gives it a body of its own.
#include "db/mysql_common/driver.hpp"

namespace morvex::db::mysql_common {
namespace {

// Builds a new Error at each call. It carries no result type, so the same helper can be
// co_returned from tasks of a list, an optional, a string or void. The caller sees a failed result
// once it awaits the task, and passes the text on with error().
Error not_yet_available() { return make_error("This operation is not available yet for MySQL, MariaDB and TiDB connections"); }

}  // namespace

// Pending: catalog (listings, indexes, foreign keys).
Task<std::vector<records::DatabaseInfo>> MySqlFamilyDriver::list_databases() { co_return not_yet_available(); }
// The co_return makes this body a coroutine: with a plain return the Error itself would have to
// convert to a Task. The database name is left unnamed because nothing here reads it, so an
// unknown or empty name gets the same answer as a real one.
Task<std::vector<records::SchemaInfo>> MySqlFamilyDriver::list_schemas(const std::string &) { co_return not_yet_available(); }
Task<std::vector<records::TableInfo>> MySqlFamilyDriver::list_tables(const std::string &, const std::string &) {
    co_return not_yet_available();
}
// fetch_rows in driver_rows.cpp awaits the driver's own list_columns before it builds the page.
// Where a driver has no listing of its own, this refusal therefore becomes the error of fetch_rows
// too, while fetch_rows_with_columns, which is handed its columns, does not depend on it.
Task<std::vector<records::ColumnInfo>> MySqlFamilyDriver::list_columns(const std::string &, const std::string &,
                                                                       const std::string &) {
    co_return not_yet_available();
}
// An empty vector would be a successful answer and read as a table without indexes. The error
// keeps "not answered" apart from "none found", and the same holds for the other listings.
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
    // The text is not looked at, so an empty statement gets this refusal too, not the empty-query
    // error that execute_statement gives for an empty list.
    co_return not_yet_available();
}
// The token is not consulted: a run whose token is already cancelled still ends with the refusal,
// not with the cancellation error, so a caller cannot take this answer for a cancelled run.
Task<records::QueryResult> MySqlFamilyDriver::execute_query_cancellable(const std::string &, const std::string &,
                                                                        runtime::CancellationToken) {
    co_return not_yet_available();
}

// Pending: plans, validation, the probe and roles.
Task<records::ExplainResult> MySqlFamilyDriver::explain_query(const std::string &, const std::string &) {
    // Inside a member, an unqualified explain_query finds the member before the free function of
    // the same name. A body that forwards must write mysql_common::explain_query, as the other
    // driver files do for theirs, or it would name itself.
    co_return not_yet_available();
}
// The result has two layers: the outer one says whether the check ran, the optional holds what it
// found. The refusal goes in the outer layer, since an empty optional would be a success that
// reports no ValidationError.
Task<std::optional<records::ValidationError>> MySqlFamilyDriver::validate_query(const std::string &,
                                                                                const std::string &) {
    co_return not_yet_available();
}
Task<std::vector<records::RoleInfo>> MySqlFamilyDriver::list_roles() { co_return not_yet_available(); }
Task<void> MySqlFamilyDriver::create_role(const records::CreateRoleRequest &) { co_return not_yet_available(); }
Task<void> MySqlFamilyDriver::drop_role(const std::string &) { co_return not_yet_available(); }
Task<void> MySqlFamilyDriver::alter_role(const records::AlterRoleRequest &) { co_return not_yet_available(); }
Task<bool> MySqlFamilyDriver::test_connection() { co_return not_yet_available(); }

// Pending: DDL.
Task<std::string> MySqlFamilyDriver::get_ddl(const std::string &, const std::string &, const std::string &,
                                             const std::string &) {
    co_return not_yet_available();
}
// Success of a Task<void> carries no value, so the error is the caller's one sign that no table
// was created. An ignored result would look the same as a finished change.
Task<void> MySqlFamilyDriver::create_table(const std::string &, const std::string &, const std::string &,
                                           const std::vector<records::ColumnDefinition> &) {
    co_return not_yet_available();
}
// The operations are refused as one list: none is applied and none is inspected, so there is no
// partly altered table to undo. An empty list is refused as well and does not count as a change
// with nothing to do.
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

// Pending: statistics, monitoring, configuration, triggers and routines.
Task<std::vector<records::FunctionInfo>> MySqlFamilyDriver::list_functions(const std::string &,
                                                                           const std::string &) {
    co_return not_yet_available();
}
Task<std::vector<records::TriggerInfo>> MySqlFamilyDriver::list_triggers(const std::string &, const std::string &,
                                                                         const std::string &) {
    co_return not_yet_available();
}
Task<records::TableStats> MySqlFamilyDriver::get_table_stats(const std::string &, const std::string &,
                                                             const std::string &) {
    co_return not_yet_available();
}
Task<std::vector<records::SessionInfo>> MySqlFamilyDriver::get_server_activity() { co_return not_yet_available(); }
Task<records::DatabaseStats> MySqlFamilyDriver::get_database_stats() { co_return not_yet_available(); }
Task<std::vector<records::LockInfo>> MySqlFamilyDriver::get_locks() { co_return not_yet_available(); }
Task<std::vector<records::ServerSetting>> MySqlFamilyDriver::get_server_config() { co_return not_yet_available(); }
Task<records::QueryStats> MySqlFamilyDriver::get_query_stats() { co_return not_yet_available(); }
// Nothing is stopped on the server. A caller that gets this error has to treat the statement as
// still running.
Task<void> MySqlFamilyDriver::cancel_query(const std::string &) { co_return not_yet_available(); }

}  // namespace morvex::db::mysql_common
