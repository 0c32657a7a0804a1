// PgDriver's explain and statement check, each on the pool of the database the caller names.
// Invariant: CockroachDB shares the check and overrides the explain, whose PostgreSQL form asks
// for the JSON plan.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/validate.hpp"
#include "db/postgres/explain.hpp"

namespace morvex::db::pg_common {

Task<records::ExplainResult> PgDriver::explain_query(const std::string &database, const std::string &sql) {
    return on_database(database, [sql](const Pool &pool) { return postgres::explain_query(pool, sql); });
}

Task<std::optional<records::ValidationError>> PgDriver::validate_query(const std::string &database,
                                                                       const std::string &sql) {
    return on_database(database, [sql](const Pool &pool) { return pg_common::validate_query(pool, sql); });
}

}  // namespace morvex::db::pg_common
