// PostgresDriver's table figures (row estimate, sizes, maintenance state) on the pool of the
// database the caller names. Invariant: the database snapshot is the shared frame's.
#include "db/postgres/driver.hpp"
#include "db/postgres/table_stats.hpp"

namespace morvex::db::postgres {

Task<records::TableStats> PostgresDriver::get_table_stats(const std::string &database, const std::string &schema,
                                                          const std::string &table) {
    return on_database(database, [schema, table](const pg_common::Pool &pool) {
        return postgres::get_table_stats(pool, schema, table);
    });
}

}  // namespace morvex::db::postgres
