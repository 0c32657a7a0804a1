// One page of a Cassandra table for the data grid and the table export. CQL has no OFFSET: the
// page statement asks for the first offset + limit + 1 rows and the client skips the offset.
// Invariant: a user's filter reaches a statement only trimmed and after the CQL filter check
// accepted it; every name goes through quote_cql_ident; both statements carry ALLOW FILTERING.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/cassandra/cql/session.hpp"
#include "db/driver.hpp"
#include "records/catalog_results.hpp"
#include "records/query_requests.hpp"
#include "records/query_results.hpp"

namespace morvex::db::cassandra {

// Rows per page asked of the server, at most.
inline constexpr std::uint64_t cql_page_size_cap = 5000;
// The largest LIMIT CQL takes (2^31 - 1).
inline constexpr std::uint64_t cql_limit_cap = 2147483647;

struct CqlPageStatements {
    std::string page;   // SELECT * ... LIMIT n ALLOW FILTERING
    std::string count;  // SELECT COUNT(*) ... ALLOW FILTERING, same table and filter
    std::int32_t page_size = 1;
    std::uint64_t fetch_limit = 0;  // offset + limit + 1, saturating
};

// The statements of one page; fails with "Filter rejected: {}" for a filter the CQL check refuses.
Result<CqlPageStatements> cql_page_statements(const std::string &keyspace, const std::string &table,
                                              std::span<const records::SortSpec> sort,
                                              const std::optional<std::string> &filter, std::uint64_t offset,
                                              std::uint64_t limit);

// The page: its rows, the columns in the result's order, and the total (COUNT(*) when `count`,
// never below the rows known to exist; else offset + rows + 1 when more follow).
Task<records::FetchRowsResult> cql_fetch_rows_page(cql::CqlSession &session, std::vector<records::ColumnInfo> columns,
                                                   std::vector<records::SortSpec> sort,
                                                   std::optional<std::string> filter, std::string keyspace,
                                                   std::string table, std::uint64_t offset, std::uint64_t limit,
                                                   bool count);

}  // namespace morvex::db::cassandra
