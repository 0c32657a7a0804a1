// Paging a table out into an export sink. Invariant: the header goes out exactly once, before the
// first row, also when no row matches.
#include "export/table_export.hpp"

#include <fmt/format.h>

#include "export/export_format.hpp"

namespace morvex::exporting {

namespace {

boost::asio::awaitable<Result<void>> start_header(db::ExportSink &sink, records::DbType db_type,
                                                 const std::vector<records::ColumnInfo> &columns) {
    std::vector<std::string> names;
    std::vector<std::uint8_t> kinds;
    names.reserve(columns.size());
    kinds.reserve(columns.size());
    for (const auto &column : columns) {
        names.push_back(column.name);
        kinds.push_back(static_cast<std::uint8_t>(column_kind(dialect_of(db_type), column.data_type)));
    }
    auto starting = sink.start_result_set(std::move(names), std::move(kinds));
    co_return co_await std::move(starting);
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
    return make_error(fmt::format(
        "'{}' has more than {} matching rows; the export was stopped instead of being truncated. Narrow it down "
        "with a filter{}.",
        request.table, limit,
        key_columns > 0 ? ", or export to a file" : " (tables without a primary key can't be paged reliably)"));
}

boost::asio::awaitable<Result<void>> export_table_rows(std::optional<std::uint64_t> row_cap,
                                                       db::DatabaseDriver &driver, records::DbType db_type,
                                                       const records::ExportRequest &request, db::ExportSink &sink,
                                                       std::uint64_t page_size) {
    std::vector<records::ColumnInfo> columns;
    if (db_type != records::DbType::Cassandra) {
        // A table whose columns cannot be listed is read like one without a key.
        auto listing = driver.list_columns(request.database, request.schema, request.table);
        auto listed = co_await std::move(listing);
        if (listed) columns = std::move(*listed);
    }
    const auto key_order = primary_key_sort(columns);

    if (key_order.empty()) {
        const std::uint64_t limit = row_cap && *row_cap < single_request_limit ? *row_cap : single_request_limit;
        auto fetching = driver.fetch_rows(request.database, request.schema, request.table, 0, limit + 1, {},
                                          request.filter);
        auto fetched = co_await std::move(fetching);
        if (!fetched) co_return std::move(fetched).error();
        if (fetched->rows.size() > limit) co_return row_limit_error(request, 0, limit);
        auto starting = start_header(sink, db_type, fetched->columns);
        if (auto header = co_await std::move(starting); !header) co_return header;
        auto pushing = sink.push_rows(std::move(fetched->rows));
        co_return co_await std::move(pushing);
    }

    bool header_sent = false;
    for (std::uint64_t rows_so_far = 0;;) {
        auto fetching = driver.fetch_rows_with_columns(request.database, request.schema, request.table, columns,
                                                       rows_so_far, page_size, key_order, request.filter);
        auto page = co_await std::move(fetching);
        if (!page) co_return std::move(page).error();
        const std::uint64_t page_rows = page->rows.size();
        rows_so_far += page_rows;
        if (row_cap && rows_so_far > *row_cap) co_return row_limit_error(request, key_order.size(), *row_cap);
        if (!header_sent) {
            auto starting = start_header(sink, db_type, page->columns);
            if (auto header = co_await std::move(starting); !header) co_return header;
            header_sent = true;
        }
        auto pushing = sink.push_rows(std::move(page->rows));
        if (auto pushed = co_await std::move(pushing); !pushed) co_return pushed;
        if (page_rows < page_size) co_return runtime::ok();
    }
}

}  // namespace morvex::exporting
