// CassandraDriver's cancel of a listed session's query: Cassandra lists no sessions, so there is
// nothing to name. Invariant: the refusal sends nothing.
#include "db/cassandra/driver.hpp"

namespace morvex::db::cassandra {

Task<void> CassandraDriver::cancel_query(const records::CancelQueryRequest &) {
    co_return make_error("Query cancellation is not supported for Cassandra/ScyllaDB");
}

}  // namespace morvex::db::cassandra
