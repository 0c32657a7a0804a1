// PgDriver's row import: the pool of the requested database, then the body both kinds share.
// Invariant: the pool comes first, so its failure is reported before anything about the data.
#include "db/pg_common/changes.hpp"
#include "db/pg_common/driver.hpp"

namespace morvex::db::pg_common {

Task<std::uint64_t> PgDriver::import_data(const std::string &database, const std::string &schema,
                                          const std::string &table, const std::vector<std::string> &columns,
                                          const records::ImportRows &rows) {
    // The rows stay the caller's, who holds them until the call ends: an import may be large.
    const auto way = kind_.session == PgSessionKind::Postgres ? ImportWay::copy_where_same : ImportWay::literal_inserts;
    return on_database(database, [schema, table, columns, &rows, way](const Pool &pool) {
        return pg_common::import_data(pool, schema, table, columns, rows, way);
    });
}

}  // namespace morvex::db::pg_common
