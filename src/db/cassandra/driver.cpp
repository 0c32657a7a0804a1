// CassandraDriver's construction, its probe, and the operations Cassandra has no counterpart for:
// fixed answers that send nothing and ignore their arguments.
#include "db/cassandra/driver.hpp"

#include <fmt/format.h>

#include "db/cassandra/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {

std::string contact_point_text(const records::ConnectionConfig &config) {
    const auto host = util::sql::trim(config.host);
    // An IPv6 address is written in brackets before its port; one already bracketed stays as it is.
    if (host.find(':') != std::string_view::npos && !host.starts_with('['))
        return fmt::format("[{}]:{}", host, config.port);
    return fmt::format("{}:{}", host, config.port);
}

cql::SessionOptions session_options(const records::ConnectionConfig &config) {
    cql::SessionOptions options;
    options.contact_point = contact_point_text(config);
    if (!config.user.empty()) options.credentials = cql::Credentials{config.user, config.password};
    return options;
}

Task<SharedDriver> CassandraDriver::connect(const records::ConnectionConfig &config) {
    auto connecting = connect_with(session_options(config));
    auto driver = co_await std::move(connecting);
    if (!driver) co_return std::move(driver).error();
    co_return SharedDriver(std::move(driver).value());
}

Task<std::shared_ptr<CassandraDriver>> CassandraDriver::connect_with(cql::SessionOptions options) {
    auto connecting = cql::CqlSession::connect(std::move(options));
    auto session = co_await std::move(connecting);
    if (!session) co_return std::move(session).error();
    co_return std::make_shared<CassandraDriver>(std::move(session).value());
}

Task<bool> CassandraDriver::test_connection() {
    auto probing = run_cql(*session_, "SELECT now() FROM system.local");
    auto probed = co_await std::move(probing);
    if (!probed) co_return std::move(probed).error();
    co_return true;
}

Task<std::vector<records::ForeignKeyInfo>> CassandraDriver::list_foreign_keys(const std::string &, const std::string &,
                                                                              const std::string &) {
    co_return std::vector<records::ForeignKeyInfo>{};
}

Task<std::vector<records::FunctionInfo>> CassandraDriver::list_functions(const std::string &, const std::string &) {
    co_return std::vector<records::FunctionInfo>{};
}

Task<std::vector<records::TriggerInfo>> CassandraDriver::list_triggers(const std::string &, const std::string &,
                                                                       const std::string &) {
    co_return std::vector<records::TriggerInfo>{};
}

Task<std::vector<records::SessionInfo>> CassandraDriver::get_server_activity() {
    co_return std::vector<records::SessionInfo>{};
}

Task<records::DatabaseStats> CassandraDriver::get_database_stats() { co_return records::DatabaseStats{}; }

Task<std::vector<records::LockInfo>> CassandraDriver::get_locks() { co_return std::vector<records::LockInfo>{}; }

Task<std::vector<records::ServerSetting>> CassandraDriver::get_server_config() {
    co_return std::vector<records::ServerSetting>{};
}

Task<records::QueryStats> CassandraDriver::get_query_stats() {
    records::QueryStats stats;
    stats.available = false;
    stats.kind = records::QueryStatsKind::EngineUnsupported;
    stats.message = "Query statistics are not available for Cassandra/ScyllaDB";
    co_return stats;
}

Task<void> CassandraDriver::cancel_query(const records::CancelQueryRequest &) {
    co_return make_error("Query cancellation is not supported for Cassandra/ScyllaDB");
}

}  // namespace morvex::db::cassandra
