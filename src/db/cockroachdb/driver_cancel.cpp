// CockroachDbDriver's cancel of a listed session's query, on the monitoring pool. Invariant:
// CockroachDB names sessions by id, so the cancel reaches the session's statements, not one run.
#include "db/cockroachdb/activity.hpp"
#include "db/cockroachdb/driver.hpp"

namespace morvex::db::cockroachdb {

Task<void> CockroachDbDriver::cancel_query(const records::CancelQueryRequest &request) {
    return cockroachdb::cancel_session_statements(monitoring_pool(), request.pid);
}

}  // namespace morvex::db::cockroachdb
