// SqliteDriver's plans and validation, each compiled on a pooled connection. Invariant: neither runs
// the statement.
#include "db/sqlite/driver.hpp"

#include <sqlite3.h>

#include "db/sqlite/explain.hpp"
#include "db/sqlite/on_connection.hpp"

namespace morvex::db::sqlite {

Task<records::ExplainResult> SqliteDriver::explain_query(const std::string &, const std::string &sql) {
    // The text is copied, so the worker compiles its own string while the caller's stays
    // untouched.
    auto explain = [sql](sqlite3 *db) { return sqlite::explain_query(db, sql); };
    co_return co_await on_connection(pool_, std::move(explain));
}

Task<std::optional<records::ValidationError>> SqliteDriver::validate_query(const std::string &,
                                                                           const std::string &sql) {
    // Checked before the pool is used, so an empty text gets its answer even when no connection is
    // free.
    if (auto empty = empty_query_error(sql)) co_return std::move(empty);
    auto validate = [sql](sqlite3 *db) { return sqlite::validate_query(db, sql); };
    auto validated = co_await on_connection(pool_, std::move(validate));
    // A failed call still yields a successful task: its message becomes the finding, with the
    // second field left empty.
    if (!validated)
        co_return std::optional<records::ValidationError>(records::ValidationError{validated.message(), {}});
    co_return std::move(validated).value();
}

}  // namespace morvex::db::sqlite
