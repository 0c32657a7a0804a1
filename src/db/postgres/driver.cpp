// PostgresDriver's connection, on the PostgreSQL frame with PostgreSQL's server kind, and the URL it
// shows. Invariant: its operations sit in the driver_<family>.cpp files beside this one.
#include "db/postgres/driver.hpp"

namespace morvex::db::postgres {

Task<SharedDriver> PostgresDriver::connect(const records::ConnectionConfig &config) {
    return pg_common::connect_driver<PostgresDriver>(postgres_kind, config);
}

std::string postgres_url(const records::ConnectionConfig &config, std::string_view database) {
    return pg_common::connection_url(config, database, pg_common::sslmode_for(config, postgres_kind.without_tls));
}

}  // namespace morvex::db::postgres
