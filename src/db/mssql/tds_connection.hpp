// TdsConnection: one db-lib connection (DBPROCESS) and the worker thread that makes every db-lib
// call on it; the coroutines only await its jobs. Cancelling an awaiting job, or its request limit
// passing, asks db-lib, on the worker, to send the TDS attention (its interrupt check runs at least
// once a second while it waits for the server, and before every row read); the job then closes the
// connection itself. A SocketCutoff bounds what the attention cannot: the wait for an
// acknowledgement that never comes, and a login still going when the handshake bound passes.
// Invariant: the DBPROCESS is touched only on the worker and closed only there, by the job that
// owns it or by the destructor's last job after every other has returned.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "db/mssql/client.hpp"
#include "db/mssql/client_config.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

class TdsConnection final : public MssqlClient {
public:
    // Logs in with `config` (db-lib connects the socket itself). Fails with the whole message:
    // "TCP connect failed: {}" or "SQL Server login failed: {}" (connect.hpp gives the cases).
    static boost::asio::awaitable<Result<std::unique_ptr<TdsConnection>>> open(const ClientConfig &config);

    TdsConnection();
    ~TdsConnection() override;
    TdsConnection(const TdsConnection &) = delete;
    TdsConnection &operator=(const TdsConnection &) = delete;

    boost::asio::awaitable<ClientResult<BatchReply>> run_batch(std::string sql, KeptResults kept) override;
    boost::asio::awaitable<ClientResult<std::uint64_t>> execute_counted(std::string sql) override;
    boost::asio::awaitable<ClientResult<std::vector<CappedResultSet>>> run_collecting(std::string sql,
                                                                                      std::uint64_t row_cap) override;
    boost::asio::awaitable<ClientResult<RowBatch>> stream_batch(std::string sql, std::size_t max_rows) override;
    boost::asio::awaitable<ClientResult<RowBatch>> next_rows(std::size_t max_rows) override;
    boost::asio::awaitable<ClientResult<void>> run_executesql(std::string statement) override;

    struct State;

private:
    std::shared_ptr<State> state_;
    boost::asio::thread_pool worker_{1};
};

}  // namespace morvex::db::mssql
