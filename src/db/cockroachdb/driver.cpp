#include "db/cockroachdb/driver.hpp"

#include "db/cockroachdb/triggers.hpp"

namespace morvex::db::cockroachdb {

Task<SharedDriver> CockroachDbDriver::connect(const records::ConnectionConfig &config) {
    return pg_common::connect_driver<CockroachDbDriver>(cockroach_kind, config);
}

Task<std::vector<records::TriggerInfo>> CockroachDbDriver::list_triggers(const std::string &, const std::string &,
                                                                         const std::string &) {
    return cockroachdb::list_triggers();
}

std::string cockroach_url(const records::ConnectionConfig &config, std::string_view database) {
    return pg_common::connection_url(config, database, pg_common::sslmode_for(config, cockroach_kind.without_tls));
}

}  // namespace morvex::db::cockroachdb
