// CassandraDriver's connection probe: one read of system.local on the session. Invariant: true only
// when that read came back; any failure is the session's own error.
#include "db/cassandra/driver.hpp"
#include "db/cassandra/statements.hpp"

namespace morvex::db::cassandra {

Task<bool> CassandraDriver::test_connection() {
    auto probing = run_cql(*session_, "SELECT now() FROM system.local");
    auto probed = co_await std::move(probing);
    if (!probed) co_return std::move(probed).error();
    co_return true;
}

}  // namespace morvex::db::cassandra
