// One page of a table's rows for the data grid and the table export of the MySQL, MariaDB and TiDB
// drivers: the user's row filter as the WHERE clause, the requested sort and then the primary key
// as the ORDER BY, LIMIT and OFFSET, and on request the filtered row count.
// Invariant: nothing is sent before the filter was accepted; every name the statements carry is a
// quoted identifier, and the filter is the only text that goes in as the user typed it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/literals.hpp"
#include "db/mysql_common/pool.hpp"
#include "records/catalog_results.hpp"
#include "records/query_requests.hpp"
#include "records/query_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// The statements of one page, in the order they are sent.
struct PageStatements {
    std::optional<std::string> count;  // only when the rows are counted
    std::string page;
};

inline constexpr const char *filter_into_refusal = "The filter cannot hold INTO: a filter only selects rows.";

// "Filter rejected: {}" for a filter that could break out of its WHERE clause as a session with
// this reading of backslashes reads it, and filter_into_refusal for one that holds INTO in its code
// (which would have the server write a file or a user variable); a blank filter is no filter and passes.
Result<void> check_page_filter(const std::optional<std::string> &filter, Backslashes backslashes);

// The count and page statements on `database`.`table`: the listed columns by name in list order
// as the page's select list ("*" when none is listed), the filter untrimmed as the WHERE clause
// (none when absent or blank), the sort keys with ASC or DESC in list order, then without a
// direction each primary-key column the sort does not name, in key order (none when no column is
// one), so tied rows keep one order from page to page. Fails with the filter
// check's refusal under the default reading of backslashes, as escapes.
Result<PageStatements> page_statements(std::string_view database, std::string_view table,
                                       const std::vector<records::ColumnInfo> &columns, std::uint64_t offset,
                                       std::uint64_t limit, const std::vector<records::SortSpec> &sort,
                                       const std::optional<std::string> &filter, bool count);

// The page statement without its LIMIT and OFFSET: every row of the filter in the order, as the
// table export streams them. The same refusal of the filter.
Result<std::string> table_rows_statement(std::string_view database, std::string_view table,
                                         const std::vector<records::ColumnInfo> &columns,
                                         const std::vector<records::SortSpec> &sort,
                                         const std::optional<std::string> &filter);

// The page on one session of `pool`: the count (when asked for) and then the page statement, each
// row as one cell per listed column (the conversion of values.hpp); a listed column the table does
// not have is the server's error; `total_rows` is -1 without counting. A filter refused
// with backslashes read as escapes, or as the session reads them, sends nothing. Other failures are
// the client's error, unchanged. With a filter, or on anything but a base table, a system-versioned
// table or a sequence (a view above all; its kind read first), the count and the page run inside a
// transaction that is rolled back, read-only with `read_only_transaction`, so what a function of the
// filter or the view writes is refused (the server's error) or undone, never committed; the session
// check follows, and a session it finds changed is closed.
boost::asio::awaitable<Result<records::FetchRowsResult>> fetch_rows_page(
    const Pool &pool, std::string database, std::string table, std::vector<records::ColumnInfo> columns,
    std::uint64_t offset, std::uint64_t limit, std::vector<records::SortSpec> sort, std::optional<std::string> filter,
    bool count, bool read_only_transaction = true);

}  // namespace morvex::db::mysql_common
