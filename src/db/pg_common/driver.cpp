#include "db/pg_common/driver.hpp"

#include "util/redact.hpp"

namespace morvex::db::pg_common {
namespace {

constexpr const char *databases_query = "SELECT datname FROM pg_database WHERE datistemplate = false ORDER BY datname";
constexpr const char *schemas_query =
    "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN ('pg_catalog', "
    "'information_schema', 'pg_toast') ORDER BY schema_name";

// One record per row, in row order, named by the row's text in `column`.
template <class Info>
Result<std::vector<Info>> named_by_column(const Result<Rows> &rows, std::string_view column) {
    if (!rows) return rows.error();
    std::vector<Info> infos;
    infos.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        auto name = rows->get<std::string>(row, column);
        if (!name) return std::move(name).error();
        infos.push_back(Info{std::move(name).value()});
    }
    return infos;
}

}  // namespace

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

PgDriver::PgDriver(const ServerKind &kind, records::ConnectionConfig config, Pool main_pool)
    : kind_(kind),
      config_(std::move(config)),
      default_database_(pg_common::default_database(config_, kind.fallback_database)),
      sslmode_(sslmode_for(config_, kind.without_tls)),
      main_pool_(std::move(main_pool)),
      monitoring_pool_(Pool::create(main_pool_.family(), monitoring_pool_settings, main_pool_.executor())) {}

boost::asio::awaitable<Result<Pool>> PgDriver::pool_for_database(const std::string &database) {
    if (database.empty() || database == default_database_) co_return main_pool_;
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

Task<std::vector<records::DatabaseInfo>> PgDriver::list_databases() {
    auto listing = query_on(main_pool_, databases_query);
    auto rows = co_await std::move(listing);
    co_return named_by_column<records::DatabaseInfo>(rows, "datname");
}

Task<std::vector<records::SchemaInfo>> PgDriver::list_schemas(const std::string &database) {
    auto pool = co_await pool_for_database(database);
    if (!pool) co_return std::move(pool).error();
    auto listing = query_on(*pool, schemas_query);
    auto rows = co_await std::move(listing);
    co_return named_by_column<records::SchemaInfo>(rows, "schema_name");
}

Task<bool> PgDriver::test_connection() {
    auto probing = query_on(main_pool_, "SELECT 1");
    auto rows = co_await std::move(probing);
    if (!rows) co_return std::move(rows).error();
    co_return true;
}

}  // namespace morvex::db::pg_common
