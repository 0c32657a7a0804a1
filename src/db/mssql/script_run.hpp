// The query console's run of one script on the shared client: the switch to the requested
// database, each statement text as a batch of its own, then a probe of the row count and the open
// transactions, and the rollback of a transaction the script left open, which fails the run.
// Invariant: the runner never drops or reopens the client and sends nothing after a failure that
// left the connection unusable; its caller applies the drop rule to the error it answers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mssql/client.hpp"
#include "records/query_results.hpp"
#include "util/query_result.hpp"
#include "util/sql/sql_server_batches.hpp"

namespace morvex::db::mssql {

inline constexpr std::string_view script_probe = "SELECT @@ROWCOUNT, @@TRANCOUNT";
inline constexpr std::string_view script_rollback = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION";
inline constexpr std::string_view open_transaction_message =
    "The script left a transaction open; it was rolled back. Include COMMIT (or ROLLBACK) in the same run.";
inline constexpr std::string_view empty_script_message = "Query is empty";

// Whether a split script has no text to send (it held only blank lines and GO lines, say).
bool holds_no_statement(const std::vector<util::sql::SqlServerBatchGroup> &statements);

// Runs `statements` (each group's texts in order, the group `repeat` times) after switching to
// `database` (nothing when blank). The answer shows the last result set of the script, each set
// kept to the row cap; a failed statement stops the run and is its answer, unless the rollback
// that follows it fails too. A failed rollback is reported as leaving the connection unusable
// (whatever its own kind), so the transaction it left open dies with the connection.
boost::asio::awaitable<ClientResult<records::QueryResult>> mssql_run_script(
    MssqlClient &client, std::string database, std::vector<util::sql::SqlServerBatchGroup> statements);

// mssql_run_script in its two parts, for a caller that treats them apart: the switch and the
// statements, then the probe, the rollback and the answer. The first part answers a failure of the
// switch, and one that left the connection unusable; it keeps any other failure of a statement,
// which ends the statements, for the second. The second takes the result sets out of `run` only
// for the answer it builds from them, so a caller that abandons it still holds them.
struct StatementsRun {
    std::chrono::steady_clock::time_point start;
    std::vector<util::CollectedResultSet> result_sets{};
    std::optional<ClientError> statement_error{};
    // Set by the second part when every statement completed but the probe after them failed and
    // left the connection closed: what they did stands, and the probe's failure says why nothing
    // more is known.
    std::optional<ClientError> probe_failure{};
};
boost::asio::awaitable<ClientResult<StatementsRun>> mssql_run_statements(
    MssqlClient &client, std::string database, std::vector<util::sql::SqlServerBatchGroup> statements);
boost::asio::awaitable<ClientResult<records::QueryResult>> mssql_finish_run(MssqlClient &client, StatementsRun &run);

}  // namespace morvex::db::mssql
