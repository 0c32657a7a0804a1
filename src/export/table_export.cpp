// A table out into an export sink through the driver's table stream: a keyed table in key order,
// one without a key unordered and in one read; only a table whose columns could not be listed (or
// a Cassandra table) is fetched in one request. Invariant: the header goes out exactly once, before
// the first row, also when no row matches.
#include "export/table_export.hpp"

#include <fmt/format.h>

#include "export/export_format.hpp"

namespace morvex::exporting {

namespace {

db::ExportColumns header_of(records::DbType db_type, const std::vector<records::ColumnInfo> &columns) {
    db::ExportColumns header;
    header.names.reserve(columns.size());
    header.kinds.reserve(columns.size());
    for (const auto &column : columns) {
        header.names.push_back(column.name);
        header.kinds.push_back(static_cast<std::uint8_t>(column_kind(dialect_of(db_type), column.data_type)));
    }
    return header;
}

}  // namespace

std::vector<records::SortSpec> primary_key_sort(const std::vector<records::ColumnInfo> &columns) {
    std::vector<records::SortSpec> sort;
    for (const auto &column : columns) {
        if (column.is_primary_key) sort.push_back(records::SortSpec{column.name, records::SortDirection::Asc});
    }
    return sort;
}

Error row_limit_error(const records::ExportRequest &request, std::size_t key_columns, std::uint64_t limit) {
    return db::export_row_limit_error(fmt::format("'{}'", request.table), limit,
                                      key_columns > 0
                                          ? "with a filter, or export to a file"
                                          : "with a filter (tables without a primary key can't be paged reliably)");
}

boost::asio::awaitable<Result<void>> export_table_rows(std::optional<std::uint64_t> row_cap, db::DatabaseDriver &driver,
                                                       records::DbType db_type, const records::ExportRequest &request,
                                                       db::ExportSink &sink, std::uint64_t page_size) {
    std::vector<records::ColumnInfo> columns;
    bool listed = false;
    if (db_type != records::DbType::Cassandra) {
        // A table whose columns cannot be listed is read like one without a key.
        auto listing = driver.list_columns(request.database, request.schema, request.table);
        auto listed_columns = co_await std::move(listing);
        listed = listed_columns.ok();
        if (listed) columns = std::move(*listed_columns);
    }
    const auto key_order = primary_key_sort(columns);
    const std::uint64_t unpaged_limit = row_cap && *row_cap < single_request_limit ? *row_cap : single_request_limit;

    if (key_order.empty() && !listed) {
        auto fetching = driver.fetch_rows(request.database, request.schema, request.table, 0, unpaged_limit + 1, {},
                                          request.filter);
        auto fetched = co_await std::move(fetching);
        if (!fetched) co_return std::move(fetched).error();
        if (fetched->rows.size() > unpaged_limit) co_return row_limit_error(request, 0, unpaged_limit);
        auto header = header_of(db_type, fetched->columns);
        auto starting = sink.start_result_set(std::move(header.names), std::move(header.kinds));
        if (auto started = co_await std::move(starting); !started) co_return started;
        auto pushing = sink.push_rows(std::move(fetched->rows));
        co_return co_await std::move(pushing);
    }

    // The driver's table stream reads as exports do (read-only where the database offers it), so a
    // filter that calls a routine cannot write. A table without a key cannot be paged: its one page
    // holds every row it may give.
    const std::optional<std::uint64_t> most_rows = key_order.empty() ? std::optional(unpaged_limit) : row_cap;
    // One row more than may be exported tells a table that passes the limit.
    std::optional<std::uint64_t> limit;
    if (most_rows) limit = *most_rows + 1;
    const db::TableRowsRequest rows{.database = request.database,
                                    .schema = request.schema,
                                    .table = request.table,
                                    .columns = columns,
                                    .sort = key_order,
                                    .filter = request.filter,
                                    .limit = limit,
                                    .header = header_of(db_type, columns),
                                    .page_size = key_order.empty() ? unpaged_limit + 1 : page_size};
    auto streaming = driver.stream_table_rows(rows, sink);
    if (auto streamed = co_await std::move(streaming); !streamed) co_return streamed;
    if (most_rows && sink.row_count() > *most_rows) co_return row_limit_error(request, key_order.size(), *most_rows);
    co_return runtime::ok();
}

}  // namespace morvex::exporting
