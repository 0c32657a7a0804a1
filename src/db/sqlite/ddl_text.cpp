/*
 * Looks an object up by exact name in sqlite_master and hands back its stored SQL, or an error
 * when no row matches.
 */
#include "db/sqlite/ddl_text.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "db/sqlite/single_statement.hpp"

namespace morvex::db::sqlite {
namespace {

constexpr std::string_view ddl_sql = "SELECT sql FROM sqlite_master WHERE name = ?";

}  // namespace

Result<std::string> get_ddl(sqlite3 *db, const std::string &object_name) {
    std::optional<std::string> ddl;
    auto read = for_each_row(db, ddl_sql, {object_name}, [&](sqlite3_stmt *row) {
        // The first row wins; a later one of the same name changes nothing.
        if (!ddl) ddl = column_text(row, 0);
    });
    if (!read) return std::move(read).error();
    if (!ddl) return make_error("no rows returned by a query that expected to return at least one row");
    return std::move(*ddl);
}

}  // namespace morvex::db::sqlite
