// The SQL dialects of the text helpers: which quoting, escaping and comment rules a scan applies.
// Invariant: a value names one engine family's lexical rules; `Generic` is the base that SQLite
// and SQL Server refine only where its rules would cut their valid SQL.
#pragma once

#include <cstdint>

namespace morvex::util::sql {

enum class SqlDialect : std::uint8_t {
    Generic = 0,     // Cassandra (CQL)
    PostgreSql = 1,  // PostgreSQL, CockroachDB
    MySql = 2,       // MySQL, MariaDB, TiDB
    Sqlite = 3,      // statements end where the engine's sqlite3_complete() says; comment-only pieces are none;
                     // a parameter token ($name(...), @, :, #) is one token, quotes and all
    SqlServer = 4,   // one SQL Server batch: "]]" stays inside [...], a module body without BEGIN runs to its end
};

}  // namespace morvex::util::sql
