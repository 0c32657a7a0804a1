// The closed enumerations that cross the command bridge. Their numbering and the order of their
// texts are fixed: readers list the accepted texts in this order when they refuse one.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "records/json_read.hpp"

namespace morvex::records {

enum class DbType : std::uint8_t { Postgres, MySql, Sqlite, MariaDb, CockroachDb, TiDb, Cassandra, MsSql };
enum class SshAuthMethod : std::uint8_t { Password, IdentityFile, Agent };
enum class SortDirection : std::uint8_t { Asc, Desc };
// Only ever written: why query statistics are or are not available.
enum class QueryStatsKind : std::uint8_t {
    Available,
    PgStatStatementsMissing,
    MysqlPerfSchemaDisabled,
    MssqlMissingViewServerState,
    TidbStmtSummaryDisabled,
    EngineUnsupported,
};

template <>
struct EnumTexts<DbType> {
    static constexpr std::array<EnumText<DbType>, 8> accepted{{
        {"postgres", DbType::Postgres},
        {"mysql", DbType::MySql},
        {"sqlite", DbType::Sqlite},
        {"mariadb", DbType::MariaDb},
        {"cockroachdb", DbType::CockroachDb},
        {"tidb", DbType::TiDb},
        {"cassandra", DbType::Cassandra},
        {"mssql", DbType::MsSql},
    }};
};

// "identity_file" is read as well but never written.
template <>
struct EnumTexts<SshAuthMethod> {
    static constexpr std::array<EnumText<SshAuthMethod>, 4> accepted{{
        {"password", SshAuthMethod::Password},
        {"identity_file", SshAuthMethod::IdentityFile},
        {"identityfile", SshAuthMethod::IdentityFile},
        {"agent", SshAuthMethod::Agent},
    }};
};

template <>
struct EnumTexts<SortDirection> {
    static constexpr std::array<EnumText<SortDirection>, 2> accepted{{
        {"asc", SortDirection::Asc},
        {"desc", SortDirection::Desc},
    }};
};

std::string_view wire_text(DbType value);
std::string_view wire_text(SshAuthMethod value);
std::string_view wire_text(SortDirection value);
std::string_view wire_text(QueryStatsKind value);

}  // namespace morvex::records
