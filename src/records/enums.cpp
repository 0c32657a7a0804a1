// Wire texts of the enumerations; a value is always written with its main text.
#include "records/enums.hpp"

namespace morvex::records {

std::string_view wire_text(DbType value) {
    // Indexed by the enumerator's number, so the order must match DbType: MariaDb is 3 and gives
    // "mariadb". The index is unchecked, so a new enumerator needs its text here.
    static constexpr std::array<std::string_view, 8> texts{"postgres",    "mysql", "sqlite",    "mariadb",
                                                           "cockroachdb", "tidb",  "cassandra", "mssql"};
    return texts[static_cast<std::size_t>(value)];
}

std::string_view wire_text(SshAuthMethod value) {
    // One text per enumerator, unlike the four accepted for reading: indexing that table would
    // turn Agent, number 2, into "identityfile".
    static constexpr std::array<std::string_view, 3> texts{"password", "identityfile", "agent"};
    return texts[static_cast<std::size_t>(value)];
}

std::string_view wire_text(SortDirection value) { return value == SortDirection::Asc ? "asc" : "desc"; }

std::string_view wire_text(QueryStatsKind value) {
    // Follows the declaration order of QueryStatsKind, from Available at 0 to EngineUnsupported at
    // 5; the returned views refer to literals and stay valid.
    static constexpr std::array<std::string_view, 6> texts{"available",
                                                           "pg_stat_statements_missing",
                                                           "mysql_perf_schema_disabled",
                                                           "mssql_missing_view_server_state",
                                                           "tidb_stmt_summary_disabled",
                                                           "engine_unsupported"};
    return texts[static_cast<std::size_t>(value)];
}

}  // namespace morvex::records
