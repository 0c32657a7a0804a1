// MssqlDriver's operations of the driver interface: the probe, the fixed answers, and one refusal
// for each operation whose SQL Server body is not part of the program yet.
// Invariant: the fixed answers and the refusals send nothing and never touch the client slot.
#include <fmt/format.h>

#include "db/mssql/driver.hpp"

namespace morvex::db::mssql {
namespace {

// Builds the failed task shared by most operations here. T appears only in the return type, so
// each caller has to name it. The operation is a view that the coroutine keeps without copying the
// text; the callers pass string literals, which live as long as the program, so the message can be
// formatted whenever the task runs.
template <class T>
Task<T> not_available_yet(std::string_view operation) {
    // The label opens the sentence, so it has to read as a subject: "Server activity" gives
    // "Server activity is not available for SQL Server connections yet".
    co_return make_error(fmt::format("{} is not available for SQL Server connections yet", operation));
}

}  // namespace

// A plain function, not a coroutine: it hands on the helper's task. The unnamed parameters are
// never read, so none of the caller's strings has to outlive the call.
Task<records::TableStats> MssqlDriver::get_table_stats(const std::string &, const std::string &, const std::string &) {
    return not_available_yet<records::TableStats>("Table statistics");
}

// Offset, limit, sort and filter are ignored, so even a page of zero rows is refused rather than
// answered empty.
Task<records::FetchRowsResult> MssqlDriver::fetch_rows(const std::string &, const std::string &, const std::string &,
                                                       std::uint64_t, std::uint64_t, std::vector<records::SortSpec>,
                                                       std::optional<std::string>) {
    return not_available_yet<records::FetchRowsResult>("Reading table rows");
}

Task<records::FetchRowsResult> MssqlDriver::fetch_rows_with_columns(const std::string &, const std::string &,
                                                                    const std::string &,
                                                                    const std::vector<records::ColumnInfo> &,
                                                                    std::uint64_t, std::uint64_t,
                                                                    std::vector<records::SortSpec>,
                                                                    std::optional<std::string>) {
    // Same label as fetch_rows, so the user reads one message whichever way the page was asked
    // for.
    return not_available_yet<records::FetchRowsResult>("Reading table rows");
}

Task<records::QueryResult> MssqlDriver::execute_query(const std::string &, const std::string &) {
    return not_available_yet<records::QueryResult>("Running queries");
}

// The sink is never called: it sees no result set start and no rows, and the caller learns of the
// refusal only from the task's error.
Task<void> MssqlDriver::stream_query(const std::string &, const std::string &, ExportSink &) {
    return not_available_yet<void>("Exporting query results");
}

// The token is dropped unread, since nothing is started that could be cancelled.
Task<records::QueryResult> MssqlDriver::execute_query_cancellable(const std::string &, const std::string &,
                                                                  runtime::CancellationToken) {
    return not_available_yet<records::QueryResult>("Running queries");
}

Task<records::ExplainResult> MssqlDriver::explain_query(const std::string &, const std::string &) {
    return not_available_yet<records::ExplainResult>("Query plans");
}

// The refusal is a failed task, not an empty optional: an empty optional is a successful answer
// without a validation error and would pass an unchecked query as valid.
Task<std::optional<records::ValidationError>> MssqlDriver::validate_query(const std::string &, const std::string &) {
    return not_available_yet<std::optional<records::ValidationError>>("Checking queries");
}

Task<std::string> MssqlDriver::get_ddl(const std::string &, const std::string &, const std::string &,
                                       const std::string &) {
    return not_available_yet<std::string>("Showing DDL");
}

// Fails even for an empty set of changes, so a caller cannot take the edits for saved.
Task<void> MssqlDriver::apply_changes(const records::DataChanges &) {
    return not_available_yet<void>("Saving data changes");
}

Task<void> MssqlDriver::create_table(const std::string &, const std::string &, const std::string &,
                                     const std::vector<records::ColumnDefinition> &) {
    return not_available_yet<void>("Creating tables");
}

Task<void> MssqlDriver::alter_table(const std::string &, const std::string &, const std::string &,
                                    const std::vector<records::AlterTableOperation> &) {
    return not_available_yet<void>("Altering tables");
}

Task<void> MssqlDriver::drop_object(const std::string &, const std::string &, const std::string &,
                                    const std::string &) {
    return not_available_yet<void>("Dropping objects");
}

Task<void> MssqlDriver::truncate_table(const std::string &, const std::string &, const std::string &) {
    return not_available_yet<void>("Truncating tables");
}

// An error rather than a count of 0, which would read as an import that ran and had no rows to
// add.
Task<std::uint64_t> MssqlDriver::import_data(const std::string &, const std::string &, const std::string &,
                                             const std::vector<std::string> &, const std::vector<Row> &) {
    return not_available_yet<std::uint64_t>("Importing data");
}

Task<std::vector<records::SessionInfo>> MssqlDriver::get_server_activity() {
    return not_available_yet<std::vector<records::SessionInfo>>("Server activity");
}

// This answer and the next two succeed with empty values instead of failing. A caller cannot tell
// them from a server that has nothing to report.
Task<records::DatabaseStats> MssqlDriver::get_database_stats() { co_return records::DatabaseStats{}; }

Task<std::vector<records::LockInfo>> MssqlDriver::get_locks() { co_return std::vector<records::LockInfo>{}; }

Task<std::vector<records::ServerSetting>> MssqlDriver::get_server_config() {
    co_return std::vector<records::ServerSetting>{};
}

// Unlike the database snapshot above, this one fails, so the caller gets a message and not empty
// statistics.
Task<records::QueryStats> MssqlDriver::get_query_stats() {
    return not_available_yet<records::QueryStats>("Query statistics");
}

Task<void> MssqlDriver::cancel_query(const std::string &) { return not_available_yet<void>("Cancelling sessions"); }

// The three role refusals are coroutines of their own because their wording does not fit the
// helper's sentence.
Task<void> MssqlDriver::create_role(const records::CreateRoleRequest &) {
    co_return make_error("Creating SQL Server logins from Morvex is not supported yet");
}

Task<void> MssqlDriver::drop_role(const std::string &) {
    co_return make_error("Dropping SQL Server logins from Morvex is not supported yet");
}

Task<void> MssqlDriver::alter_role(const records::AlterRoleRequest &) {
    co_return make_error("Altering SQL Server logins from Morvex is not supported yet");
}

// The outcome is either true or an error, never false, so a caller has to check the task's error
// and not just the bool. The rows of the reply are not looked at: that the statement ran is the
// whole proof.
Task<bool> MssqlDriver::test_connection() {
    auto probed = co_await query("SELECT 1");
    if (!probed) co_return std::move(probed).error();
    co_return true;
}

}  // namespace morvex::db::mssql
