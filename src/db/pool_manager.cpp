// The pool manager's bookkeeping: entries and attempt records under one async read-write lock, and
// the opening of drivers outside it. Invariant: the lock is held only for map operations and the
// counter; opening, probing and releasing drivers happen after the guard has gone.
#include "db/pool_manager.hpp"

#include <cstdint>
#include <map>

#include <fmt/format.h>

#include "db/ssh_tunnel/ssh_tunnel.hpp"
#include "runtime/async_rw_lock.hpp"
#include "util/log.hpp"

namespace morvex::db {

namespace {

constexpr std::string_view log_target = "morvex_lib::db::pool";

// Released in reverse declaration order: the driver reference first, then the configuration, then
// the tunnel (which stops accepting at once, so the driver never outlives its way out).
struct ConnectionEntry {
    std::optional<SshTunnel> tunnel;
    records::ConnectionConfig config;
    SharedDriver driver;
};

enum class AttemptOutcome { Committed, Superseded, Cancelled };

struct Members {
    std::map<std::string, ConnectionEntry, std::less<>> connections;
    std::map<std::string, std::uint64_t, std::less<>> connect_attempts;
    std::uint64_t next_attempt = 0;
};

// The entry of an open connection, or null; the caller holds the state's lock.
const ConnectionEntry *find_entry(const Members &members, const std::string &id) {
    const auto found = members.connections.find(id);
    return found == members.connections.end() ? nullptr : &found->second;
}

std::optional<ConnectionEntry> remove_entry(Members &members, const std::string &id) {
    auto node = members.connections.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

// Committed carries the entry it replaced; Superseded and Cancelled hand the new entry back.
std::pair<AttemptOutcome, std::optional<ConnectionEntry>> commit_attempt(Members &members, const std::string &id,
                                                                         std::uint64_t attempt, ConnectionEntry entry) {
    const auto record = members.connect_attempts.find(id);
    if (record == members.connect_attempts.end()) return {AttemptOutcome::Cancelled, std::move(entry)};
    if (record->second != attempt) return {AttemptOutcome::Superseded, std::move(entry)};
    auto replaced = remove_entry(members, id);
    members.connections.emplace(id, std::move(entry));
    return {AttemptOutcome::Committed, std::move(replaced)};
}

// A failed attempt clears its own record, never a newer attempt's.
std::optional<ConnectionEntry> abandon_attempt(Members &members, const std::string &id, std::uint64_t attempt) {
    const auto record = members.connect_attempts.find(id);
    if (record == members.connect_attempts.end() || record->second != attempt) return std::nullopt;
    members.connect_attempts.erase(record);
    return remove_entry(members, id);
}

// A driver with the tunnel it connects through, if any; the tunnel is declared first, so it is
// released after the driver.
struct OpenedDriver {
    std::optional<SshTunnel> tunnel;
    SharedDriver driver;
};

// Opens the tunnel the configuration asks for, then the driver, with no lock held. Through a
// tunnel the driver connects to its local end; the caller's configuration is left as it was.
Task<OpenedDriver> open_driver(const DriverFactory &factory, const records::ConnectionConfig &config) {
    OpenedDriver opened;
    records::ConnectionConfig effective = config;
    if (config.ssh_enabled && !config.ssh_host.empty()) {
        auto tunnel = co_await SshTunnel::open(config);
        if (!tunnel) co_return std::move(tunnel).error();
        effective.host = "127.0.0.1";
        effective.port = tunnel->local_port();
        opened.tunnel.emplace(std::move(tunnel).value());
    }
    auto opening = factory(effective);
    auto driver = co_await std::move(opening);
    if (!driver) co_return std::move(driver).error();
    opened.driver = std::move(driver).value();
    co_return opened;
}

}  // namespace

struct PoolManager::State {
    explicit State(DriverFactory factory) : factory(std::move(factory)) {}

    const DriverFactory factory;
    runtime::AsyncRwLock lock;
    Members members;  // only while `lock` is held
};

PoolManager::PoolManager(DriverFactory factory) : state_(std::make_shared<State>(std::move(factory))) {}

PoolManager::~PoolManager() = default;

Task<std::string> PoolManager::connect(records::ConnectionConfig config) {
    const auto state = state_;
    const std::string id = config.id;
    std::uint64_t attempt = 0;
    {
        std::optional<ConnectionEntry> replaced;  // released after the guard below
        auto guard = co_await state->lock.write();
        attempt = ++state->members.next_attempt;
        state->members.connect_attempts.insert_or_assign(id, attempt);
        replaced = remove_entry(state->members, id);
    }

    auto opening = open_driver(state->factory, config);
    auto opened = co_await std::move(opening);
    if (!opened) {
        std::optional<ConnectionEntry> cleared;
        {
            auto guard = co_await state->lock.write();
            cleared = abandon_attempt(state->members, id, attempt);
        }
        co_return std::move(opened).error();
    }

    std::pair<AttemptOutcome, std::optional<ConnectionEntry>> outcome;
    {
        ConnectionEntry entry{std::move(opened->tunnel), std::move(config), std::move(opened->driver)};
        auto guard = co_await state->lock.write();
        outcome = commit_attempt(state->members, id, attempt, std::move(entry));
    }
    outcome.second.reset();
    switch (outcome.first) {
    case AttemptOutcome::Committed: break;
    case AttemptOutcome::Superseded:
        util::log::debug(log_target, "connect attempt {} of '{}' was overtaken by a newer one", attempt, id);
        break;
    case AttemptOutcome::Cancelled:
        co_return make_error("Connection attempt was cancelled because the connection was closed");
    }
    co_return id;
}

boost::asio::awaitable<void> PoolManager::disconnect(const std::string &connection_id) {
    const auto state = state_;
    std::optional<ConnectionEntry> removed;  // released after the guard below
    auto guard = co_await state->lock.write();
    state->members.connect_attempts.erase(connection_id);
    removed = remove_entry(state->members, connection_id);
}

boost::asio::awaitable<std::optional<std::pair<records::ConnectionConfig, SharedDriver>>> PoolManager::take(
    const std::string &connection_id) {
    const auto state = state_;
    std::optional<ConnectionEntry> removed;
    {
        auto guard = co_await state->lock.write();
        state->members.connect_attempts.erase(connection_id);
        removed = remove_entry(state->members, connection_id);
    }
    if (!removed) co_return std::nullopt;
    co_return std::pair{std::move(removed->config), std::move(removed->driver)};
}

Task<SharedDriver> PoolManager::get_driver(const std::string &connection_id) {
    const auto state = state_;
    auto guard = co_await state->lock.read();
    const auto *entry = find_entry(state->members, connection_id);
    if (entry == nullptr) co_return make_error(fmt::format("Connection '{}' not found", connection_id));
    co_return entry->driver;
}

Task<records::ConnectionConfig> PoolManager::get_config(const std::string &connection_id) {
    const auto state = state_;
    auto guard = co_await state->lock.read();
    const auto *entry = find_entry(state->members, connection_id);
    if (entry == nullptr) co_return make_error(fmt::format("Config for '{}' not found", connection_id));
    co_return entry->config;
}

Task<bool> PoolManager::test_connection(const records::ConnectionConfig &config) const {
    const auto state = state_;
    auto opening = open_driver(state->factory, config);
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::move(opened).error();
    auto probe = opened->driver->test_connection();
    co_return co_await std::move(probe);
}

}  // namespace morvex::db
