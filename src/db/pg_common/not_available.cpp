// The operations of the PostgreSQL-protocol drivers that are not built yet: each fails at once,
// naming the kind and the operation, and touches no pool. Invariant: an operation leaves this file
// when its real body is written; none of these ever reaches the server.
#include <fmt/format.h>

#include "db/pg_common/driver.hpp"

namespace morvex::db::pg_common {

template <class T>
Task<T> PgDriver::not_available(std::string_view operation) const {
    co_return make_error(fmt::format("Not available for {} yet: {}", kind_.display_name, operation));
}

Task<std::vector<records::SessionInfo>> PgDriver::get_server_activity() {
    return not_available<std::vector<records::SessionInfo>>("get_server_activity");
}

Task<std::vector<records::LockInfo>> PgDriver::get_locks() {
    return not_available<std::vector<records::LockInfo>>("get_locks");
}

Task<std::vector<records::ServerSetting>> PgDriver::get_server_config() {
    return not_available<std::vector<records::ServerSetting>>("get_server_config");
}

Task<records::QueryStats> PgDriver::get_query_stats() { return not_available<records::QueryStats>("get_query_stats"); }

Task<void> PgDriver::cancel_query(const std::string &) { return not_available<void>("cancel_query"); }

}  // namespace morvex::db::pg_common
