// One page of a table's rows for the data grid and the table export, shared by the PostgreSQL and
// CockroachDB drivers: the user's row filter as the WHERE clause, the requested sort and then the
// primary key as the ORDER BY, LIMIT and OFFSET, and on request the filtered row count.
// Invariant: nothing is sent before the filter was accepted and every sort key was built; count
// and page each go over the extended protocol, which runs one statement only, so a filter that
// slipped past the check still cannot add a statement of its own. Both run on one connection, each
// in a read-only transaction that is rolled back, so a page never writes. On PostgreSQL a connection
// that a filter ran on, or that read a view (any relation but a table, a partitioned table or a
// materialized view without row security), goes back to the pool only once the session check found
// it unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "db/pg_common/script_run.hpp"
#include "records/catalog_results.hpp"
#include "records/query_requests.hpp"
#include "records/query_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// The ORDER BY key of one column: json and xml compare as text, the geometric types cannot be
// sorted at all, any other type (and an unknown one, given as "") is the quoted name itself.
Result<std::string> sort_key_expression(std::string_view column, std::string_view data_type);

// The key of the spec's column, typed by the first listed column of exactly that name, with ASC or
// DESC; a column not in the list is sorted by its quoted name, and the server judges it.
Result<std::string> order_by_item(const records::SortSpec &spec, const std::vector<records::ColumnInfo> &columns);

// The quoted names of the primary-key columns, in list order.
std::vector<std::string> primary_key_order(const std::vector<records::ColumnInfo> &columns);

// A table's rows as statement parts: the quoted table and the filter (checked here) as the WHERE
// clause, and the sort followed by the primary-key columns it leaves out, in key order, as the
// ORDER BY, so tied rows keep one order from page to page. `filtered` tells that the user's
// filter is in it, so the session it runs on needs the check that follows user SQL.
struct TableSelect {
    std::string from_where;
    std::string order_by;
    bool filtered = false;

    // Every row in order, without LIMIT or OFFSET.
    std::string rows_sql() const { return "SELECT * FROM " + from_where + " " + order_by; }
};
Result<TableSelect> table_select(const std::string &schema, const std::string &table,
                                 const std::vector<records::ColumnInfo> &columns,
                                 const std::vector<records::SortSpec> &sort, const std::optional<std::string> &filter);

// Whether reading the relation named by $1 (its quoted reference) runs the server's code alone: a
// table, a partitioned table or a materialized view, without row security. A view runs its query
// and whatever routine that calls, a policy its expression, a foreign table its wrapper; a name the
// catalog does not find answers no row.
inline constexpr const char *reads_stored_rows_query =
    "SELECT c.relkind IN ('r', 'p', 'm') AND NOT c.relrowsecurity AS stored"
    " FROM pg_catalog.pg_class c WHERE c.oid = pg_catalog.to_regclass($1)";

// Whether a read of `schema`.`table` on `connection` (a page, a count, a table export) must be
// followed by the session check, since it may call a routine that leaves state on the session which
// the rollback of its read-only transaction does not undo (a session-level advisory lock, a prepared
// statement): on PostgreSQL, when `filtered` (the filter is the user's SQL), or else when the kind
// read by reads_stored_rows_query is not stored rows alone or cannot be read. Never on CockroachDB,
// whose sessions keep their own checks: its pg_settings tells no source of a setting.
boost::asio::awaitable<bool> read_needs_session_check(Connection &connection, const std::string &schema,
                                                      const std::string &table, bool filtered, PgSessionKind server);

// The page: the i-th value of a row is the i-th listed column's cell (nulls past the row's own
// values, the row's extra values dropped); `total_rows` is the filtered count when `count` is set,
// else -1. Failures: "Filter rejected: {}", the geometric sort refusal, or the client's error (a
// routine that writes: "cannot execute INSERT in a read-only transaction"). `server` runs the
// pages: on PostgreSQL the relation's kind is read first, and a filter or a view, which may call a
// routine that changes the session, is followed by the session check.
boost::asio::awaitable<Result<records::FetchRowsResult>> fetch_rows_page(
    const Pool &pool, std::vector<records::ColumnInfo> columns, std::string schema, std::string table,
    std::uint64_t offset, std::uint64_t limit, std::vector<records::SortSpec> sort, std::optional<std::string> filter,
    bool count, PgSessionKind server);

}  // namespace morvex::db::pg_common
