// PgDriver's statement check, on the pool of the database the caller names. Invariant: both kinds
// share the check; each plans a statement its own way (its driver's explain_query).
#include "db/pg_common/driver.hpp"
#include "db/pg_common/validate.hpp"

namespace morvex::db::pg_common {

Task<std::optional<records::ValidationError>> PgDriver::validate_query(const std::string &database,
                                                                       const std::string &sql) {
    return on_database(database, [sql](const Pool &pool) { return pg_common::validate_query(pool, sql); });
}

}  // namespace morvex::db::pg_common
