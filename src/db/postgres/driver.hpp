// PostgresDriver: the DatabaseDriver of PostgreSQL servers, on the frame it shares with
// CockroachDB. Without TLS it still prefers TLS when the server offers it, and it falls back to
// the database "postgres". Invariant: postgres_url is for display and tests only; connections are
// made from the configuration's own fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/pg_common/driver.hpp"

namespace morvex::db::postgres {

inline constexpr pg_common::ServerKind postgres_kind{"PostgreSQL", "postgres", pg_common::SslMode::Prefer,
                                                     pg_common::PgSessionKind::Postgres};

class PostgresDriver final : public pg_common::PgDriver {
public:
    // Opens the main pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    PostgresDriver(records::ConnectionConfig config, pg_common::Pool main_pool)
        : PgDriver(postgres_kind, std::move(config), std::move(main_pool)) {}

    // Its columns come from the system catalog (pg_attribute), so the graph's tables carry their
    // partitions and sizes and their columns what the user may only read.
    Task<std::vector<records::ColumnInfo>> list_columns(const std::string &database, const std::string &schema,
                                                        const std::string &table) override;
    Task<std::vector<records::SchemaGraphTable>> get_schema_graph(const std::string &database,
                                                                  const std::string &schema) override;
    // The JSON plan, only planned, in a read-only transaction that is rolled back.
    Task<records::ExplainResult> explain_query(const std::string &database, const std::string &sql) override;
    // A table's row estimate, sizes and maintenance state, summed over its leaf partitions.
    Task<records::TableStats> get_table_stats(const std::string &database, const std::string &schema,
                                              const std::string &table) override;
};

std::string postgres_url(const records::ConnectionConfig &config, std::string_view database);

}  // namespace morvex::db::postgres
