// CockroachDbDriver's plan of a statement, in CockroachDB's own plan format, on the pool of the
// database the caller names. Invariant: validation is the shared frame's.
#include "db/cockroachdb/driver.hpp"
#include "db/cockroachdb/explain.hpp"

namespace morvex::db::cockroachdb {

Task<records::ExplainResult> CockroachDbDriver::explain_query(const std::string &database, const std::string &sql) {
    return on_database(database, [sql](const pg_common::Pool &pool) { return cockroachdb::explain_query(pool, sql); });
}

}  // namespace morvex::db::cockroachdb
