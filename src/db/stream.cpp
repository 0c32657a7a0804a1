// The export row stream: batching on the producer's side, result sets fed into it, the writer's
// receive loop, and the single-query check of export texts. Invariant: a chunk is sent only while the sink is
// live, and the sending end closes exactly when the sink is dropped or finished.
#include "db/stream.hpp"

#include <utility>

#include <fmt/format.h>

#include "util/sql/statements.hpp"

namespace morvex::db {

runtime::Error sink_closed() { return runtime::make_error("The export was stopped."); }

runtime::Error export_row_limit_error(std::string_view subject, std::uint64_t limit, std::string_view narrowing) {
    return runtime::make_error(fmt::format(
        "{} has more than {} matching rows; the export was stopped instead of being truncated. Narrow it down {}.",
        subject, limit, narrowing));
}
runtime::Error export_unfinished() { return runtime::make_error("The export did not finish."); }

records::ResultRows ExportRows::cells() && { return unconverted ? unconverted->convert() : std::move(rows); }

ExportSink::ExportSink(ExportChannel::Sender sender) : sender_(std::move(sender)) {}

boost::asio::awaitable<runtime::Result<void>> ExportSink::start_result_set(std::vector<std::string> names,
                                                                           std::vector<std::uint8_t> kinds) {
    if (started_)
        co_return runtime::make_error(
            "The query returned more than one result set; only a query with a single result can be exported in "
            "full.");
    started_ = true;
    // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
    ExportChunk header = ExportColumns{std::move(names), std::move(kinds)};
    co_return co_await send(std::move(header));
}

boost::asio::awaitable<runtime::Result<void>> ExportSink::push_row(records::RowView row) {
    if (pending_.unconverted) {
        auto flushed = co_await flush_rows();
        if (!flushed) co_return flushed;
    }
    records::ResultRows &batch = pending_.rows;
    // All rows of one result set have its width; an empty batch takes the width of what comes.
    if (batch.empty() && batch.width() != row.size()) batch = records::ResultRows(row.size());
    batch.append_row(row);
    ++row_count_;
    if (batch.size() < export_batch_rows) co_return runtime::ok();
    co_return co_await flush_rows();
}

boost::asio::awaitable<runtime::Result<void>> ExportSink::push_rows(records::ResultRows rows) {
    if (pending_.unconverted) {
        auto flushed = co_await flush_rows();
        if (!flushed) co_return flushed;
    }
    // A producer that reads whole batches hands them on without a copy of their cells.
    if (pending_.rows.empty() && rows.size() <= export_batch_rows) {
        row_count_ += rows.size();
        pending_.rows = std::move(rows);
        if (pending_.size() < export_batch_rows) co_return runtime::ok();
        co_return co_await flush_rows();
    }
    for (records::RowView row : rows) {
        auto pushed = co_await push_row(row);
        if (!pushed) co_return pushed;
    }
    co_return runtime::ok();
}

boost::asio::awaitable<runtime::Result<void>> ExportSink::push_unconverted(std::shared_ptr<const UnconvertedRows> rows) {
    if (rows->size() == 0) co_return runtime::ok();
    auto flushed = co_await flush_rows();
    if (!flushed) co_return flushed;
    row_count_ += rows->size();
    pending_.unconverted = std::move(rows);
    if (pending_.size() < export_batch_rows) co_return runtime::ok();
    co_return co_await flush_rows();
}

boost::asio::awaitable<runtime::Result<void>> ExportSink::push(ExportRows batch) {
    // Each call is named before its co_await: g++ 12 may destroy a temporary inside it twice.
    if (batch.unconverted) {
        auto pushing = push_unconverted(std::move(batch.unconverted));
        co_return co_await std::move(pushing);
    }
    auto pushing = push_rows(std::move(batch.rows));
    co_return co_await std::move(pushing);
}

boost::asio::awaitable<runtime::Result<void>> ExportSink::flush_rows() {
    if (pending_.size() == 0) co_return runtime::ok();
    records::ResultRows next(pending_.rows.width());
    next.reserve(export_batch_rows);
    ExportChunk batch = std::exchange(pending_, ExportRows{std::move(next)});
    co_return co_await send(std::move(batch));
}

boost::asio::awaitable<runtime::Result<void>> ExportSink::send(ExportChunk chunk) {
    // Awaited into a local: g++ 12 miscompiles `if (!co_await ...)` here (the frame resumes into a trap).
    const bool delivered = co_await sender_.send(std::move(chunk));
    if (!delivered) co_return sink_closed();
    co_return runtime::ok();
}

boost::asio::awaitable<runtime::Result<std::uint64_t>> ExportSink::finish(ExportSink sink) {
    // The writer always gets a header, even from a statement that produced no result set.
    if (!sink.started_) {
        std::vector<std::string> no_names;
        std::vector<std::uint8_t> no_kinds;
        auto header = co_await sink.start_result_set(std::move(no_names), std::move(no_kinds));
        if (!header) co_return std::move(header).error();
    }
    if (auto flushed = co_await sink.flush_rows(); !flushed) co_return std::move(flushed).error();
    ExportChunk end = ExportEnd{};
    if (auto ended = co_await sink.send(std::move(end)); !ended) co_return std::move(ended).error();
    sink.sender_.close();
    co_return sink.row_count_;
}

runtime::Error more_than_one_export_statement() {
    return runtime::make_error(
        "Only a single statement can be exported in full: the export runs the query again, and running the "
        "other statements again could repeat their changes. Run the query on its own, then export.");
}

runtime::Result<std::string> single_export_statement(std::string_view sql, util::sql::SqlDialect dialect) {
    auto statements = util::sql::split_statements(sql, dialect);
    if (statements.empty()) return runtime::make_error("Query is empty");
    if (statements.size() > 1) return more_than_one_export_statement();
    return std::move(statements.front());
}

runtime::Result<std::string> single_export_query(std::string_view sql, util::sql::SqlDialect dialect,
                                                 bool (*returns_rows)(std::string_view statement)) {
    auto statement = single_export_statement(sql, dialect);
    if (statement && !returns_rows(*statement))
        return runtime::make_error(
            "Only a query (SELECT, WITH, ...) can be exported in full: the export runs the statement again, and "
            "running anything else again could repeat its changes.");
    return statement;
}

boost::asio::awaitable<runtime::Result<void>> ResultSetFeed::push(std::vector<std::string> names,
                                                                  records::ResultRows rows) {
    ExportRows batch{std::move(rows)};
    auto pushing = push(std::move(names), std::move(batch));
    co_return co_await std::move(pushing);
}

boost::asio::awaitable<runtime::Result<void>> ResultSetFeed::push(std::vector<std::string> names, ExportRows rows,
                                                                  std::vector<std::uint8_t> kinds) {
    if (rows.size() == 0) {
        if (!first_set_names_) first_set_names_ = std::move(names);
        co_return runtime::ok();
    }
    if (!header_sent_) {
        // Each call is named before its co_await: g++ 12 may destroy a temporary inside it twice.
        auto starting = sink_.start_result_set(std::move(names), std::move(kinds));
        auto header = co_await std::move(starting);
        if (!header) co_return header;
        header_sent_ = true;
        any_header_sent_ = true;
    }
    auto pushing = sink_.push(std::move(rows));
    co_return co_await std::move(pushing);
}

boost::asio::awaitable<runtime::Result<void>> ResultSetFeed::finish() {
    if (any_header_sent_ || !first_set_names_) co_return runtime::ok();
    std::vector<std::uint8_t> no_kinds;
    auto starting = sink_.start_result_set(std::move(*first_set_names_), std::move(no_kinds));
    auto header = co_await std::move(starting);
    if (header) any_header_sent_ = true;
    co_return header;
}

runtime::Result<void> consume_export_stream(
    ExportChannel::Receiver receiver, const std::function<runtime::Result<void>(const ExportColumns &)> &on_columns,
    const std::function<runtime::Result<void>(const records::ResultRows &)> &on_rows) {
    while (auto chunk = receiver.receive()) {
        if (std::holds_alternative<ExportEnd>(*chunk)) return runtime::ok();
        // An unconverted batch is converted here, on the writer's thread.
        auto step = std::holds_alternative<ExportColumns>(*chunk)
                        ? on_columns(std::get<ExportColumns>(*chunk))
                        : on_rows(std::move(std::get<ExportRows>(*chunk)).cells());
        if (!step) return step;
    }
    return export_unfinished();
}

}  // namespace morvex::db
