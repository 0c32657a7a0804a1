// PgDriver's cancel of a listed session's query, on the monitoring pool. Invariant: the run is found
// by its exact start, so a run that has ended is not cancelled; CockroachDB overrides it.
#include "db/pg_common/cancel.hpp"
#include "db/pg_common/driver.hpp"

namespace morvex::db::pg_common {

Task<void> PgDriver::cancel_query(const records::CancelQueryRequest &request) {
    return pg_common::cancel_query(monitoring_pool_, request.pid, request.query_start);
}

}  // namespace morvex::db::pg_common
