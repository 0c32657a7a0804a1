// MssqlDriver's construction and its access to the shared client: the lock with the reopen, the
// drop rule, and the three exchanges the operations build on.
#include "db/mssql/driver.hpp"

#include <utility>

#include "db/mssql/batch.hpp"
#include "db/mssql/connect.hpp"
#include "runtime/detached_work.hpp"

namespace morvex::db::mssql {

namespace {

// The open with its own copies: it may run on after the driver that asked for it is gone.
boost::asio::awaitable<Result<OpenedClient>> open_client(ClientConnector connector, ClientConfig config) {
    co_return co_await connector(config);
}

}  // namespace

Task<SharedDriver> MssqlDriver::connect(const records::ConnectionConfig &config) {
    auto driver = co_await connect_with(mssql_client_config(config), connect_client);
    if (!driver) co_return std::move(driver).error();
    co_return SharedDriver(std::move(driver).value());
}

Task<std::shared_ptr<MssqlDriver>> MssqlDriver::connect_with(ClientConfig config, ClientConnector connector) {
    auto first = co_await connector(config);
    if (!first) co_return std::move(first).error();
    co_return std::make_shared<MssqlDriver>(std::move(config), std::move(connector), std::move(first).value());
}

MssqlDriver::MssqlDriver(ClientConfig config, ClientConnector connector, OpenedClient first)
    : config_(std::move(config)), connector_(std::move(connector)) {
    slot_.client = std::move(first.client);
    slot_.session = std::move(first.session);
}

void MssqlDriver::LockedClient::drop() const {
    slot_->session.reset();
    slot_->client.reset();
}

void MssqlDriver::LockedClient::drop_if_broken(const ClientError &error) const {
    if (mssql_connection_broken(error)) drop();
}

void MssqlDriver::LockedClient::drop_if_broken(const Error &error) const {
    if (mssql_connection_broken(error)) drop();
}

boost::asio::awaitable<Result<MssqlDriver::LockedClient>> MssqlDriver::lock_client() {
    auto guard = co_await client_lock_.lock();
    if (!slot_.client) {
        // Still holding the lock: the operations behind this one wait for the reopen.
        // The login cannot be interrupted: a caller that gives up stops waiting for it at once,
        // and a client that opens after that is dropped unstored.
        auto opening = runtime::abandonable(open_client(connector_, config_));
        auto opened = co_await std::move(opening);
        if (!opened) co_return std::move(opened).error();
        auto fresh = std::move(opened).value();
        slot_.client = std::move(fresh.client);
        slot_.session = std::move(fresh.session);
    }
    co_return LockedClient(std::move(guard), slot_);
}

boost::asio::awaitable<Result<MssqlDriver::LockedClient>> MssqlDriver::lock_client_in(std::string database) {
    auto locked = co_await lock_client();
    if (!locked) co_return std::move(locked).error();
    auto switched = co_await mssql_use_database(locked->client(), std::move(database));
    if (!switched) {
        locked->drop_if_broken(switched.error());
        co_return std::move(switched).error().to_error();
    }
    co_return std::move(locked);
}

Task<MssqlRowSet> MssqlDriver::query(std::string sql) { return query_in("", std::move(sql)); }

Task<void> MssqlDriver::execute_in(std::string database, std::string sql) {
    auto locked = co_await lock_client_in(std::move(database));
    if (!locked) co_return std::move(locked).error();
    auto ran = co_await mssql_run_batch(locked->client(), std::move(sql));
    if (!ran) locked->drop_if_broken(ran.error());
    co_return std::move(ran).to_result();
}

Task<MssqlRowSet> MssqlDriver::query_in(std::string database, std::string sql) {
    auto locked = co_await lock_client_in(std::move(database));
    if (!locked) co_return std::move(locked).error();
    auto rows = co_await mssql_query_rows(locked->client(), std::move(sql));
    if (!rows) locked->drop_if_broken(rows.error());
    co_return std::move(rows).to_result();
}

}  // namespace morvex::db::mssql
