// The few shapes in which the SQL Server driver sends SQL on one client: a batch for its effect, a
// batch for its first result's rows as JSON, a database switch, and a batch counted by its rows.
// Invariant: these helpers never drop or reopen the client; the caller that holds it applies the
// drop rule to their errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "db/mssql/client.hpp"
#include "db/mssql/values.hpp"

namespace morvex::db::mssql {

// Sends `sql` as one plain batch and reads every result and row count to its end, dropping them.
boost::asio::awaitable<ClientResult<void>> mssql_run_batch(MssqlClient &client, std::string sql);

// Sends `sql` as one plain batch and answers its first result set (an empty one when there is
// none) as JSON: column names from the first row, so no rows means no column names. A failure
// anywhere in the batch, also after the first result set, fails the call.
boost::asio::awaitable<ClientResult<MssqlRowSet>> mssql_query_rows(MssqlClient &client, std::string sql);

// "USE [name]" with "]" doubled, the name untrimmed; the empty text (nothing to send) when the name
// is blank after trimming. The switch stays in force on the connection.
std::string use_database_batch(std::string_view database);
boost::asio::awaitable<ClientResult<void>> mssql_use_database(MssqlClient &client, std::string database);

// The sum of the row counts the server reported for the statements of `sql`, run as one plain
// batch in the session's scope. (db-lib reports no row counts for the statements inside a
// procedure call, so the text cannot run inside sp_executesql and still be counted.)
boost::asio::awaitable<ClientResult<std::uint64_t>> mssql_execute_counted(MssqlClient &client, std::string sql);

}  // namespace morvex::db::mssql
