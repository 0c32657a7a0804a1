// CockroachDbDriver's connection, on the PostgreSQL frame with CockroachDB's server kind, and the
// URL it shows. Invariant: its operations sit in the driver_<family>.cpp files beside this one.
#include "db/cockroachdb/driver.hpp"

namespace morvex::db::cockroachdb {

Task<SharedDriver> CockroachDbDriver::connect(const records::ConnectionConfig &config) {
    return pg_common::connect_driver<CockroachDbDriver>(cockroach_kind, config);
}

std::string cockroach_url(const records::ConnectionConfig &config, std::string_view database) {
    return pg_common::connection_url(config, database, pg_common::sslmode_for(config, cockroach_kind.without_tls));
}

}  // namespace morvex::db::cockroachdb
