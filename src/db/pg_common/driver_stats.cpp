// PgDriver's statistics as PostgreSQL gives them: the database snapshot on the main pool (so its
// counters are those of the connection's own database), a table's figures on the pool of the
// database the request names. Invariant: CockroachDB overrides both with its reduced forms.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/stats.hpp"
#include "db/postgres/table_stats.hpp"

namespace morvex::db::pg_common {

Task<records::DatabaseStats> PgDriver::get_database_stats() {
    return database_snapshot(main_pool_, DatabaseCounters::Read);
}

Task<records::TableStats> PgDriver::get_table_stats(const std::string &database, const std::string &schema,
                                                    const std::string &table) {
    return on_database(database, [schema, table](const Pool &pool) {
        return postgres::get_table_stats(pool, schema, table);
    });
}

}  // namespace morvex::db::pg_common
