// The interface's default operations: an empty referenced-by list, a schema graph assembled from
// the listing operations, a keyed table's export rows in pages, the plain execution raced against a
// token, and a close that keeps all.
// Invariant: the schema graph never has more than 8 tables outstanding, answers in table order, and
// does not return before every listing it started has ended.
#include "db/driver.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "db/cancel.hpp"
#include "db/schema_graph.hpp"
#include "db/stream.hpp"
#include "runtime/all_or_first_failure.hpp"

namespace morvex::db {

namespace asio = boost::asio;

namespace {

constexpr std::size_t max_tables_at_once = 8;

// One table's columns and foreign keys, listed together; the first failure is the job's error.
asio::awaitable<Result<records::SchemaGraphTable>> table_job(SharedDriver driver, std::string database,
                                                             std::string schema, records::TableInfo table) {
    auto listings = runtime::all_or_first_failure(driver->list_columns(database, schema, table.name),
                                                  driver->list_foreign_keys(database, schema, table.name));
    auto listed = co_await std::move(listings);
    if (!listed) co_return std::move(listed).error();
    auto [columns, foreign_keys] = std::move(listed).value();
    co_return records::SchemaGraphTable{std::move(table), std::move(columns), std::move(foreign_keys)};
}

// A started job's result, filled in on the strand by its completion; shared with that completion
// so an abandoned graph leaves nothing dangling.
struct JobSlot {
    std::optional<Result<records::SchemaGraphTable>> result;
    runtime::CancellationToken done;  // used as a one-shot "finished" signal
    asio::cancellation_signal stop;
};

// Runs on one strand: job completions, stop signals and collecting never overlap.
asio::awaitable<Result<std::vector<records::SchemaGraphTable>>> schema_graph_on_strand(
    SharedDriver driver, std::string database, std::string schema, std::vector<records::TableInfo> tables) {
    auto strand = co_await asio::this_coro::executor;
    std::vector<records::TableInfo> kept;
    for (auto &table : tables)
        if (is_schema_graph_table(table)) kept.push_back(std::move(table));

    std::vector<std::shared_ptr<JobSlot>> slots(kept.size());
    std::size_t started = 0;
    std::size_t collected = 0;
    const auto start_next = [&] {
        auto slot = std::make_shared<JobSlot>();
        slots[started] = slot;
        auto job = runtime::detail::as_optional(table_job(driver, database, schema, std::move(kept[started])));
        auto finish = [slot](const std::exception_ptr &failure,
                             std::optional<Result<records::SchemaGraphTable>> result) {
            slot->result.emplace(runtime::detail::settle(failure, std::move(result)));
            slot->done.cancel();
        };
        asio::co_spawn(strand, std::move(job), asio::bind_cancellation_slot(slot->stop.slot(), std::move(finish)));
        ++started;
    };
    const auto stop_outstanding = [&] {
        for (std::size_t k = collected; k < started; ++k)
            if (!slots[k]->result) slots[k]->stop.emit(asio::cancellation_type::all);
    };

    std::vector<records::SchemaGraphTable> graph;
    graph.reserve(kept.size());
    while (collected < kept.size()) {
        while (started < kept.size() && started - collected < max_tables_at_once) start_next();
        auto slot = slots[collected];
        try {
            co_await slot->done.cancelled();
        } catch (...) {
            // The graph itself was abandoned: its jobs go with it.
            stop_outstanding();
            throw;
        }
        auto result = std::move(*slot->result);
        slots[collected].reset();
        ++collected;
        if (!result.ok()) {
            stop_outstanding();
            // Listings borrow the driver's pooled connections; let them end before answering.
            for (std::size_t k = collected; k < started; ++k) co_await slots[k]->done.cancelled();
            co_return std::move(result).error();
        }
        graph.push_back(std::move(result).value());
    }
    co_return graph;
}

}  // namespace

Task<std::vector<records::ReferencedByInfo>> DatabaseDriver::list_referenced_by(const std::string &,
                                                                                const std::string &,
                                                                                const std::string &) {
    co_return std::vector<records::ReferencedByInfo>{};
}

Task<std::vector<records::SchemaGraphTable>> DatabaseDriver::get_schema_graph(const std::string &database,
                                                                              const std::string &schema) {
    auto self = shared_from_this();
    auto listing = list_tables(database, schema);
    auto tables = co_await std::move(listing);
    if (!tables) co_return std::move(tables).error();
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto graph = runtime::detail::as_optional(
        schema_graph_on_strand(std::move(self), database, schema, std::move(tables).value()));
    auto built = co_await asio::co_spawn(strand, std::move(graph), asio::use_awaitable);
    co_return std::move(*built);
}

Task<void> DatabaseDriver::stream_table_rows(const TableRowsRequest &request, ExportSink &sink) {
    for (std::uint64_t rows_so_far = 0;;) {
        const std::uint64_t wanted = request.limit ? std::min(request.page_size, *request.limit - rows_so_far)
                                                   : request.page_size;
        auto fetching = fetch_rows_with_columns(request.database, request.schema, request.table, request.columns,
                                                rows_so_far, wanted, request.sort, request.filter);
        auto page = co_await std::move(fetching);
        if (!page) co_return std::move(page).error();
        if (rows_so_far == 0) {
            auto starting = sink.start_result_set(request.header.names, request.header.kinds);
            if (auto header = co_await std::move(starting); !header) co_return header;
        }
        const std::uint64_t page_rows = page->rows.size();
        rows_so_far += page_rows;
        auto pushing = sink.push_rows(std::move(page->rows));
        if (auto pushed = co_await std::move(pushing); !pushed) co_return pushed;
        if (page_rows < wanted || (request.limit && rows_so_far == *request.limit)) co_return runtime::ok();
    }
}

Task<records::QueryResult> DatabaseDriver::execute_query_cancellable(const std::string &database,
                                                                     const std::string &sql,
                                                                     runtime::CancellationToken token) {
    auto execution = execute_query(database, sql);
    co_return co_await race_with_cancel(std::move(token), std::move(execution));
}

Task<void> DatabaseDriver::close() { co_return runtime::ok(); }

}  // namespace morvex::db
