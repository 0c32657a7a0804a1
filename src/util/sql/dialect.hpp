// The SQL dialects of the text helpers: which quoting, escaping and comment rules a scan applies.
// Invariant: a value names one engine family's lexical rules; `Generic` is the base that SQLite,
// SQL Server and CQL refine only where its rules would misread their text.
#pragma once

#include <cstdint>

namespace morvex::util::sql {

enum class SqlDialect : std::uint8_t {
    Generic = 0,     // the shared rules: quotes doubled, [names] bracketed, no backslash escapes
    PostgreSql = 1,  // PostgreSQL, CockroachDB
    MySql = 2,       // MySQL, MariaDB, TiDB
    Sqlite = 3,      // statements end where the engine's sqlite3_complete() says; comment-only pieces are none;
                     // a parameter token ($name(...), @, :, #) is one token, quotes and all
    SqlServer = 4,   // one SQL Server batch: "]]" stays inside [...], a module body without BEGIN runs to its end
    Cql = 5,         // Cassandra's row filters: no backslash escapes, $$...$$ strings, "//" comments,
                     // and neither [...] nor `...` quotes anything
};

}  // namespace morvex::util::sql
