// SqliteDriver's table DDL: a table's text, and create, alter, drop and truncate, each on a pooled
// connection. Invariant: each statement set runs as the table_ddl bodies build it.
#include "db/sqlite/driver.hpp"

#include <sqlite3.h>

#include "db/sqlite/ddl_text.hpp"
#include "db/sqlite/on_connection.hpp"
#include "db/sqlite/table_ddl.hpp"

namespace morvex::db::sqlite {

// The unnamed last parameter is the object type. sqlite::get_ddl searches by name across all kinds
// of object, so it has no use for the type.
Task<std::string> SqliteDriver::get_ddl(const std::string &, const std::string &, const std::string &object_name,
                                        const std::string &) {
    auto ddl = [object_name](sqlite3 *db) { return sqlite::get_ddl(db, object_name); };
    co_return co_await on_connection(pool_, std::move(ddl));
}

Task<void> SqliteDriver::create_table(const std::string &, const std::string &, const std::string &table_name,
                                      const std::vector<records::ColumnDefinition> &columns) {
    // The column definitions are copied with the name: the statement is built from them on the
    // worker thread, away from the caller's vector.
    auto create = [table_name, columns](sqlite3 *db) { return sqlite::create_table(db, table_name, columns); };
    co_return co_await on_connection(pool_, std::move(create));
}

Task<void> SqliteDriver::alter_table(const std::string &, const std::string &, const std::string &table_name,
                                     const std::vector<records::AlterTableOperation> &operations) {
    // The whole list of operations goes into one call, so they all run on the same connection.
    // Splitting it into several on_connection calls could spread one alteration over different
    // pooled connections.
    auto alter = [table_name, operations](sqlite3 *db) { return sqlite::alter_table(db, table_name, operations); };
    co_return co_await on_connection(pool_, std::move(alter));
}

Task<void> SqliteDriver::drop_object(const std::string &, const std::string &, const std::string &object_name,
                                     const std::string &object_type) {
    // Unlike get_ddl, the drop passes the object type on to the free function along with the name.
    auto drop = [object_name, object_type](sqlite3 *db) { return sqlite::drop_object(db, object_name, object_type); };
    co_return co_await on_connection(pool_, std::move(drop));
}

Task<void> SqliteDriver::truncate_table(const std::string &, const std::string &, const std::string &table_name) {
    // The prefix picks the free function; the unqualified name would find this member.
    auto truncate = [table_name](sqlite3 *db) { return sqlite::truncate_table(db, table_name); };
    co_return co_await on_connection(pool_, std::move(truncate));
}

}  // namespace morvex::db::sqlite
