// SqliteDriver's catalog listings: the one database and schema, and the file's objects read on a
// pooled connection. Invariant: a listing only reads.
#include "db/sqlite/driver.hpp"

#include <sqlite3.h>

#include "db/sqlite/catalog.hpp"
#include "db/sqlite/fixed_answers.hpp"
#include "db/sqlite/on_connection.hpp"

namespace morvex::db::sqlite {

// Needs no worker thread, since nothing is asked of the engine.
Task<std::vector<records::DatabaseInfo>> SqliteDriver::list_databases() { co_return main_only(); }

Task<std::vector<records::SchemaInfo>> SqliteDriver::list_schemas(const std::string &) {
    co_return std::vector<records::SchemaInfo>{records::SchemaInfo{"main"}};
}

Task<std::vector<records::TableInfo>> SqliteDriver::list_tables(const std::string &, const std::string &) {
    // The `sqlite::` prefix is required: inside a member function the plain name finds
    // SqliteDriver::list_tables first, which hides the free function taking a handle. The other
    // listings here need it for the same reason.
    auto list = [](sqlite3 *db) { return sqlite::list_tables(db); };
    co_return co_await on_connection(pool_, std::move(list));
}

Task<std::vector<records::ColumnInfo>> SqliteDriver::list_columns(const std::string &, const std::string &,
                                                                  const std::string &table) {
    // The table name is copied into the call, which runs on the worker thread, so the worker does
    // not depend on the caller's string.
    auto list = [table](sqlite3 *db) { return sqlite::list_columns(db, table); };
    co_return co_await on_connection(pool_, std::move(list));
}

Task<std::vector<records::IndexInfo>> SqliteDriver::list_indexes(const std::string &, const std::string &,
                                                                 const std::string &table) {
    auto list = [table](sqlite3 *db) { return sqlite::list_indexes(db, table); };
    // The call is moved along with its captured name; an error from the listing comes back as this
    // task's own result.
    co_return co_await on_connection(pool_, std::move(list));
}

Task<std::vector<records::ForeignKeyInfo>> SqliteDriver::list_foreign_keys(const std::string &, const std::string &,
                                                                           const std::string &table) {
    auto list = [table](sqlite3 *db) { return sqlite::list_foreign_keys(db, table); };
    co_return co_await on_connection(pool_, std::move(list));
}

// Both arguments are ignored and the pool is left alone.
Task<std::vector<records::FunctionInfo>> SqliteDriver::list_functions(const std::string &, const std::string &) {
    co_return no_functions();
}

Task<std::vector<records::TriggerInfo>> SqliteDriver::list_triggers(const std::string &, const std::string &,
                                                                    const std::string &table) {
    // The table name is passed on, so the choice of triggers is made by the free function on the
    // worker, not by filtering here.
    auto list = [table](sqlite3 *db) { return sqlite::list_triggers(db, table); };
    co_return co_await on_connection(pool_, std::move(list));
}

}  // namespace morvex::db::sqlite
