// The producer of the table exports: a whole table (or its rows that match a filter) read through
// the driver's table stream into an export sink, in primary-key order when the table has a key,
// else unordered in one read. Invariant: an export that would pass its limit stops with
// row_limit_error; it is never cut short silently.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/stream.hpp"
#include "records/import_export_requests.hpp"

namespace morvex::exporting {

// Rows of one request for a table that cannot be paged.
inline constexpr std::uint64_t single_request_limit = db::export_request_row_limit;
inline constexpr std::uint64_t table_page_rows = 50'000;

std::vector<records::SortSpec> primary_key_sort(const std::vector<records::ColumnInfo> &columns);
Error row_limit_error(const records::ExportRequest &request, std::size_t key_columns, std::uint64_t limit);

// `row_cap`: most rows a keyed table may give (none: no limit). On success every row is in the
// sink, which the caller then finishes.
boost::asio::awaitable<Result<void>> export_table_rows(std::optional<std::uint64_t> row_cap, db::DatabaseDriver &driver,
                                                       records::DbType db_type, const records::ExportRequest &request,
                                                       db::ExportSink &sink, std::uint64_t page_size);

}  // namespace morvex::exporting
