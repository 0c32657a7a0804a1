/*
 * Opens the pools behind a driver and picks one per database. The main pool is opened before the
 * driver exists and handed to the constructor, which derives the monitoring pool from it; pools of
 * other databases are made on demand. Connection errors are stripped of passwords before they
 * leave.
 */
#include "db/pg_common/driver.hpp"

#include "util/redact.hpp"

namespace morvex::db::pg_common {

boost::asio::awaitable<Result<Pool>> PgDriver::open_main_pool(const ServerKind &kind,
                                                              const records::ConnectionConfig &config) {
    const auto database = pg_common::default_database(config, kind.fallback_database);
    auto params = connect_params(config, database, sslmode_for(config, kind.without_tls));
    if (!params) co_return std::move(params).error();
    auto connecting = Pool::connect(PoolFamily{std::move(params).value()}, main_pool_settings);
    auto pool = co_await std::move(connecting);
    if (!pool) co_return make_error(util::redact_passwords(pool.message(), config));
    co_return pool;
}

// Members are initialised in declaration order, and later ones read config_ and main_pool_, so
// those must stay declared ahead of them. The kind is kept as a reference and has to outlive the
// driver.
PgDriver::PgDriver(const ServerKind &kind, records::ConnectionConfig config, Pool main_pool)
    : kind_(kind),
      config_(std::move(config)),
      default_database_(pg_common::default_database(config_, kind.fallback_database)),
      sslmode_(sslmode_for(config_, kind.without_tls)),
      main_pool_(std::move(main_pool)),
      monitoring_pool_(Pool::create(main_pool_.family(), monitoring_pool_settings, main_pool_.executor())) {}

boost::asio::awaitable<Result<Pool>> PgDriver::pool_for_database(const std::string &database) {
    if (database.empty() || database == default_database_) co_return main_pool_;
    // Captures this, so the driver must outlive the pool's creation.
    auto make_family = [this, database]() -> Result<PoolFamily> {
        auto params = connect_params(config_, database, sslmode_);
        if (!params) return std::move(params).error();
        return PoolFamily{std::move(params).value()};
    };
    auto creating = database_pools_.get_or_create(database, make_family);
    auto pool = co_await std::move(creating);
    if (!pool) co_return without_password(pool.error());
    co_return pool;
}

Error PgDriver::without_password(const Error &error) const {
    return make_error(util::redact_passwords(error.message, config_));
}

}  // namespace morvex::db::pg_common
