// PostgresDriver's plan of a statement, in PostgreSQL's plan format, on the pool of the database
// the caller names. Invariant: validation is the shared frame's.
#include "db/postgres/driver.hpp"
#include "db/postgres/explain.hpp"

namespace morvex::db::postgres {

Task<records::ExplainResult> PostgresDriver::explain_query(const std::string &database, const std::string &sql) {
    return on_database(database, [sql](const pg_common::Pool &pool) { return postgres::explain_query(pool, sql); });
}

}  // namespace morvex::db::postgres
