// PoolManager: the open connections by id (configuration, driver, tunnel) and the connect attempt
// bookkeeping, under one asynchronous read-write lock. Invariant: the lock is never held while a
// driver or tunnel is opened or used; a superseded or cancelled attempt releases what it opened.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/driver_factory.hpp"
#include "records/connection_config.hpp"

namespace morvex::db {

class PoolManager {
public:
    explicit PoolManager(DriverFactory factory = default_driver_factory());
    ~PoolManager();

    // Opens (through a tunnel when the configuration asks for one) and stores the connection under
    // its id, replacing any connection open under that id; answers the id.
    Task<std::string> connect(records::ConnectionConfig config);
    boost::asio::awaitable<void> disconnect(const std::string &connection_id);
    // Removes the connection and hands its configuration and driver to the caller.
    boost::asio::awaitable<std::optional<std::pair<records::ConnectionConfig, SharedDriver>>> take(
        const std::string &connection_id);
    // "Connection '{}' not found" when no connection is open under the id.
    Task<SharedDriver> get_driver(const std::string &connection_id);
    // "Config for '{}' not found" when no connection is open under the id.
    Task<records::ConnectionConfig> get_config(const std::string &connection_id);
    // Opens a temporary driver, runs its probe once and releases it; never stores anything.
    Task<bool> test_connection(const records::ConnectionConfig &config) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace morvex::db
