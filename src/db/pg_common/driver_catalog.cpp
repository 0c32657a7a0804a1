// The catalog listings of the shared frame: the databases on the main pool, the rest each on the
// pool of the database the caller names. Invariant: CockroachDB shares every body here except the
// tables and triggers, which it overrides; the columns and the schema graph are each kind's own.
#include "db/pg_common/catalog_tables.hpp"
#include "db/pg_common/driver.hpp"
#include "db/pg_common/foreign_keys.hpp"
#include "db/pg_common/indexes.hpp"
#include "db/pg_common/routines.hpp"

namespace morvex::db::pg_common {

namespace {

// Template databases, such as template0 and template1, are left out.
constexpr const char *databases_query = "SELECT datname FROM pg_database WHERE datistemplate = false ORDER BY datname";
// Only these three names are excluded, so any other system schema the server lists, such as a
// temporary one, stays in.
constexpr const char *schemas_query =
    "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN ('pg_catalog', "
    "'information_schema', 'pg_toast') ORDER BY schema_name";

// One record per row, in row order, named by the row's text in `column`.
template <class Info>
Result<std::vector<Info>> named_by_column(const Result<Rows> &rows, std::string_view column) {
    // Takes the query's result with its possible error, so the listers below can pass theirs on
    // without testing it first.
    if (!rows) return rows.error();
    std::vector<Info> infos;
    infos.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        auto name = rows->get<std::string>(row, column);
        // One unreadable name fails the whole listing; a partial list is never returned.
        if (!name) return std::move(name).error();
        // The name fills the first field of Info, so a record type used here must begin with its
        // name; fields after it keep their defaults.
        infos.push_back(Info{std::move(name).value()});
    }
    return infos;
}

}  // namespace

// Any database of the server would give the same answer, since pg_database is shared across the
// cluster, so the main pool serves and no database is asked for.
Task<std::vector<records::DatabaseInfo>> PgDriver::list_databases() {
    auto listing = query_on(main_pool_, databases_query);
    auto rows = co_await std::move(listing);
    co_return named_by_column<records::DatabaseInfo>(rows, "datname");
}

// information_schema shows only the database of the connection, so the query has to run on that
// database's own pool. The pool's error, if any, is returned before a query is made.
Task<std::vector<records::SchemaInfo>> PgDriver::list_schemas(const std::string &database) {
    auto pool = co_await pool_for_database(database);
    if (!pool) co_return std::move(pool).error();
    auto listing = query_on(*pool, schemas_query);
    auto rows = co_await std::move(listing);
    co_return named_by_column<records::SchemaInfo>(rows, "schema_name");
}

Task<std::vector<records::TableInfo>> PgDriver::list_tables(const std::string &database, const std::string &schema) {
    // The lambda holds its own copy of the schema, and on_database keeps the lambda in its
    // coroutine frame until the listing has ended, so references to that copy stay valid across
    // the awaits. The listings below capture their names by value for the same reason; a capture
    // by reference would depend on the caller's strings.
    return on_database(database, [schema](const Pool &pool) { return pg_common::list_tables(pool, schema, true); });
}

Task<std::vector<records::IndexInfo>> PgDriver::list_indexes(const std::string &database, const std::string &schema,
                                                             const std::string &table) {
    return on_database(database,
                       [schema, table](const Pool &pool) { return pg_common::list_indexes(pool, schema, table); });
}

Task<std::vector<records::ForeignKeyInfo>> PgDriver::list_foreign_keys(const std::string &database,
                                                                       const std::string &schema,
                                                                       const std::string &table) {
    // No coroutine itself: it hands back the task of on_database, which still refers to the
    // caller's database string while the pool is looked up.
    return on_database(database,
                       [schema, table](const Pool &pool) { return pg_common::list_foreign_keys(pool, schema, table); });
}

Task<std::vector<records::ReferencedByInfo>> PgDriver::list_referenced_by(const std::string &database,
                                                                          const std::string &schema,
                                                                          const std::string &table) {
    return on_database(
        database, [schema, table](const Pool &pool) { return pg_common::list_referenced_by(pool, schema, table); });
}

Task<std::vector<records::FunctionInfo>> PgDriver::list_functions(const std::string &database,
                                                                  const std::string &schema) {
    return on_database(database, [schema](const Pool &pool) { return pg_common::list_functions(pool, schema); });
}

Task<std::vector<records::TriggerInfo>> PgDriver::list_triggers(const std::string &database, const std::string &schema,
                                                                const std::string &table) {
    // Runs only once the pool is there; when that fails, the lambda is not called and the pool's
    // error is the answer.
    return on_database(database,
                       [schema, table](const Pool &pool) { return pg_common::list_triggers(pool, schema, table); });
}

}  // namespace morvex::db::pg_common
