// The export of a query's every row on SQL Server: the text is refused unless it is one query;
// the query then runs again on a client of its own, inside a transaction that is never committed
// (closing the client rolls back whatever the statement changed), and its rows go to the sink a
// batch at a time as they arrive.
// Invariant: the driver's shared client and its lock are never touched, and nothing is sent
// before the text is known to be a single SELECT or WITH.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "db/mssql/client_config.hpp"
#include "db/mssql/connect.hpp"
#include "db/stream.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

inline constexpr std::string_view export_transaction = "BEGIN TRANSACTION";

// Fails with the refusal of the text, the open error, or the client's or the sink's error.
boost::asio::awaitable<Result<void>> mssql_stream_query(ClientConfig config, ClientConnector connect,
                                                        std::string database, std::string sql, ExportSink &sink);

}  // namespace morvex::db::mssql
