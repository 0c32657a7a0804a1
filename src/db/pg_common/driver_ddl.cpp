// PgDriver's DDL operations: the pool of the requested database first (its failure before any
// check of the input), then the body both kinds share, so CockroachDB sends the same statements.
#include "db/pg_common/ddl_text.hpp"
#include "db/pg_common/driver.hpp"
#include "db/pg_common/table_ddl.hpp"

namespace morvex::db::pg_common {

// Not a coroutine itself: it hands back the task on_database makes, so the work can go on after
// this function has returned.
Task<void> PgDriver::create_table(const std::string &database, const std::string &schema, const std::string &table_name,
                                  const std::vector<records::ColumnDefinition> &columns) {
    // The schema, name and columns are captured by copy, so the closure doesn't depend on the
    // caller's arguments staying alive.
    return on_database(database, [schema, table_name, columns](const Pool &pool) {
        // The pg_common:: qualifier is required: inside a member function the plain name would
        // find PgDriver's own create_table, which hides the shared one.
        return pg_common::create_table(pool, schema, table_name, columns);
    });
}

Task<void> PgDriver::alter_table(const std::string &database, const std::string &schema, const std::string &table_name,
                                 const std::vector<records::AlterTableOperation> &operations) {
    // Only Cockroach gets per_statement; a kind added later would fall to one_transaction. Settled
    // here, the scope is captured as a value and the closure needs no driver pointer.
    const AlterScope scope = kind_.session == PgSessionKind::Cockroach ? AlterScope::per_statement
                                                                       : AlterScope::one_transaction;
    return on_database(database, [schema, table_name, operations, scope](const Pool &pool) {
        return pg_common::alter_table(pool, schema, table_name, operations, scope);
    });
}

Task<void> PgDriver::drop_object(const std::string &database, const std::string &schema, const std::string &object_name,
                                 const std::string &object_type) {
    return on_database(database, [schema, object_name, object_type](const Pool &pool) {
        // All three arguments are strings, so swapping two would still compile; keep their order.
        return pg_common::drop_object(pool, schema, object_name, object_type);
    });
}

Task<void> PgDriver::truncate_table(const std::string &database, const std::string &schema,
                                    const std::string &table_name) {
    // The database name only picks the pool and isn't passed on, so the pool alone decides where
    // the table is emptied.
    return on_database(database, [schema, table_name](const Pool &pool) {
        return pg_common::truncate_table(pool, schema, table_name);
    });
}

Task<std::string> PgDriver::get_ddl(const std::string &database, const std::string &schema,
                                    const std::string &object_name, const std::string &object_type) {
    return on_database(database, [schema, object_name, object_type](const Pool &pool) {
        return pg_common::get_ddl(pool, schema, object_name, object_type);
    });
}

}  // namespace morvex::db::pg_common
