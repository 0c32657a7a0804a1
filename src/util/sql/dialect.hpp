// The SQL dialects of the text helpers: which quoting, escaping and comment rules a scan applies.
#pragma once

#include <cstdint>

namespace morvex::util::sql {

enum class SqlDialect : std::uint8_t {
    Generic = 0,     // SQLite, SQL Server, Cassandra (CQL)
    PostgreSql = 1,  // PostgreSQL, CockroachDB
    MySql = 2,       // MySQL, MariaDB, TiDB
};

}  // namespace morvex::util::sql
