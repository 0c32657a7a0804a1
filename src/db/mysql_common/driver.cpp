/*
 * Turns a connection configuration into a connected pool, then builds the driver on it, with a
 * second pool for monitoring made from the same family and executor.
 */
#include "db/mysql_common/driver.hpp"

namespace morvex::db::mysql_common {

boost::asio::awaitable<Result<Pool>> MySqlFamilyDriver::open_pool(const records::ConnectionConfig &config,
                                                                  SslMode without_tls) {
    auto params = connect_params(config, ssl_mode_for(config, without_tls));
    if (!params) co_return std::move(params).error();
    // Named first: g++ 12 destroys a temporary written inside a co_await expression twice.
    PoolFamily family{std::move(params).value()};
    auto connecting = Pool::connect(std::move(family), mysql_pool_settings);
    co_return co_await std::move(connecting);
}

// `monitoring_pool_` is built from `pool_`, not from the moved-from parameter, so `pool_` must
// stay declared first.
MySqlFamilyDriver::MySqlFamilyDriver(Pool pool)
    : pool_(std::move(pool)),
      monitoring_pool_(Pool::create(pool_.family(), monitoring_pool_settings, pool_.executor())) {}

}  // namespace morvex::db::mysql_common
