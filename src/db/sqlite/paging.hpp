// One page of a table's rows for the data grid and the table export: the user's row filter as the
// WHERE clause, the requested sort (or else the primary key) as the ORDER BY, LIMIT and OFFSET.
// Invariant: a filter is written into a statement only after row_filter_rejection accepted it, and
// every column name the page writes itself is qualified by its table, so none can turn into a string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/catalog_results.hpp"
#include "records/query_requests.hpp"
#include "records/query_results.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

// "Filter rejected: {}" for a filter that could break out of its WHERE clause; a blank filter is
// no filter and passes. Needs no database.
Result<void> check_row_filter(const std::optional<std::string> &filter);

// The page: every row holds the values of the listed columns, selected by name in list order (a
// listed name the table does not have fails with the engine's error); `total_rows` is the
// filtered row count when `count` is set, else -1.
Result<records::FetchRowsResult> fetch_rows_page(sqlite3 *db, std::vector<records::ColumnInfo> columns,
                                                 const std::string &table, std::uint64_t offset, std::uint64_t limit,
                                                 const std::vector<records::SortSpec> &sort,
                                                 const std::optional<std::string> &filter, bool count);
// The filter check, the table's own columns, then a counted page.
Result<records::FetchRowsResult> fetch_rows(sqlite3 *db, const std::string &table, std::uint64_t offset,
                                            std::uint64_t limit, const std::vector<records::SortSpec> &sort,
                                            const std::optional<std::string> &filter);

}  // namespace morvex::db::sqlite
