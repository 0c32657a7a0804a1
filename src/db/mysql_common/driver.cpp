#include "db/mysql_common/driver.hpp"

namespace morvex::db::mysql_common {

boost::asio::awaitable<Result<Pool>> MySqlFamilyDriver::open_pool(const records::ConnectionConfig &config,
                                                                   SslMode without_tls) {
    auto params = connect_params(config, ssl_mode_for(config, without_tls));
    if (!params) co_return std::move(params).error();
    co_return co_await Pool::connect(PoolFamily{std::move(params).value()}, mysql_pool_settings);
}

}  // namespace morvex::db::mysql_common
