// CassandraDriver's query export: the statement runs as written, in no keyspace unless it names one,
// page after page into the sink. Invariant: the export stops rather than repeat a page or pass the
// request's row limit.
#include <utility>

#include "db/cassandra/driver.hpp"
#include "db/cassandra/export_statement.hpp"
#include "db/cassandra/paging.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/values_to_json.hpp"
#include "db/stream.hpp"

namespace morvex::db::cassandra {

Task<void> CassandraDriver::stream_query(const std::string &, const std::string &sql, ExportSink &sink) {
    auto single = single_export_query(sql, util::sql::SqlDialect::Generic, starts_as_cql_query);
    if (!single) co_return std::move(single).error();
    cql::Statement statement;
    // A line comment at the end needs its line break on the node, and the split took it away.
    statement.text = std::move(single).value() + "\n";
    statement.page_size = static_cast<std::int32_t>(cql_page_size_cap);
    bool started = false;
    for (;;) {
        auto asking = run_cql_for_rows(*session_, statement);
        auto page = co_await std::move(asking);
        if (!page) co_return std::move(page).error();
        // A node that answers the paging state it was given would hand out this page for ever.
        if (page->has_more_pages() && statement.paging_state && page->paging_state() == statement.paging_state) {
            co_return make_error("The Cassandra node answered a page with the paging state it was asked for, so "
                                 "the export would repeat that page without end; it was stopped.");
        }
        // A node that alternates paging states repeats none, so the export ends at its row limit.
        if (sink.row_count() + page->row_count() > export_request_row_limit) {
            co_return export_row_limit_error("The query", export_request_row_limit, "with a WHERE clause or a LIMIT");
        }
        auto converted = cql_rows_to_json(*page);
        // The header goes out with the first page, so a query without rows still names its columns.
        if (!started) {
            std::vector<std::uint8_t> no_kinds;
            auto starting = sink.start_result_set(std::move(converted.columns), std::move(no_kinds));
            auto header = co_await std::move(starting);
            if (!header) co_return header;
            started = true;
        }
        auto pushing = sink.push_rows(std::move(converted.rows));
        auto pushed = co_await std::move(pushing);
        if (!pushed) co_return pushed;
        if (!page->has_more_pages()) co_return runtime::ok();
        statement.paging_state = page->paging_state();
    }
}

}  // namespace morvex::db::cassandra
