// An export as the export command runs it, for the suites of the drivers' export streams: the
// driver's stream into a sink, then the sink finished. Invariant: an end marker goes between the
// two, so a reader tells what the stream sent from what the finish sent.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/stream.hpp"
#include "records/json_write.hpp"
#include "records/result_rows.hpp"

namespace morvex::db::testing {

// The refusals of a text that is not one query, which come before any connection.
inline constexpr const char *not_a_query =
    "Only a query (SELECT, WITH, ...) can be exported in full: the export runs the statement again, and running "
    "anything else again could repeat its changes.";
inline constexpr const char *not_single =
    "Only a single statement can be exported in full: the export runs the query again, and running the other "
    "statements again could repeat their changes. Run the query on its own, then export.";

struct Exported {
    Result<void> outcome;
    std::uint64_t pushed = 0;  // rows the stream pushed into the sink
};

// The stream into a sink on `sender`; after a successful stream, an end marker and then what the
// caller's finish sends (the header of an export without rows, the last partial batch, the end).
inline boost::asio::awaitable<Exported> stream_then_finish(DatabaseDriver &driver, std::string database,
                                                           std::string sql, ExportChannel::Sender sender) {
    // Each awaited call is named first: g++ 12 destroys arguments built inside a co_await twice.
    ExportSink sink(std::move(sender));
    auto streaming = driver.stream_query(database, sql, sink);
    Exported exported;
    exported.outcome = co_await std::move(streaming);
    exported.pushed = sink.row_count();
    if (!exported.outcome) co_return exported;
    ExportChunk marker = ExportEnd{};
    auto marking = sink.send(std::move(marker));
    exported.outcome = co_await std::move(marking);
    if (!exported.outcome) co_return exported;
    auto finishing = ExportSink::finish(std::move(sink));
    auto finished = co_await std::move(finishing);
    if (!finished) exported.outcome = std::move(finished).error();
    co_return exported;
}

// A chunk as the reader saw it: the header's names, a batch by its size (or its rows as JSON when it
// holds at most three), the end marker.
inline std::string describe(const ExportChunk &chunk) {
    if (const auto *columns = std::get_if<ExportColumns>(&chunk))
        return fmt::format("Columns({})", fmt::join(columns->names, ","));
    if (const auto *batch = std::get_if<ExportRows>(&chunk)) {
        if (batch->size() > 3) return fmt::format("Rows({})", batch->size());
        return "Rows" + records::to_json_text(ExportRows(*batch).cells());
    }
    return "End";
}

// Every chunk that reaches `receiver`, joined by blanks; the first end marker shows as "|".
inline std::string read_all(ExportChannel::Receiver receiver) {
    std::vector<std::string> seen;
    bool marked = false;
    while (auto chunk = receiver.receive()) {
        const bool end = std::holds_alternative<ExportEnd>(*chunk);
        seen.push_back(end && !marked ? "|" : describe(*chunk));
        marked = marked || end;
    }
    return fmt::format("{}", fmt::join(seen, " "));
}

// The driver's table stream into a sink on `sender`, then the sink finished.
inline boost::asio::awaitable<Result<void>> stream_table_then_finish(DatabaseDriver &driver, TableRowsRequest request,
                                                                     ExportChannel::Sender sender) {
    ExportSink sink(std::move(sender));
    auto streaming = driver.stream_table_rows(request, sink);
    if (auto streamed = co_await std::move(streaming); !streamed) co_return streamed;
    auto finishing = ExportSink::finish(std::move(sink));
    auto finished = co_await std::move(finishing);
    if (!finished) co_return std::move(finished).error();
    co_return runtime::ok();
}

// A client's printed rows, one a line, without the line ends.
inline std::vector<std::string> output_lines(const std::string &output) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < output.size();) {
        const auto end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

// The JSON of the row's cells at `cells`, joined by "|": "3|7", as a client prints a || '|' || b.
inline std::string picked_cells(records::RowView row, const std::vector<std::size_t> &cells) {
    std::vector<std::string> picked;
    for (const auto at : cells) picked.push_back(records::json_of(row[at]).dump());
    return fmt::format("{}", fmt::join(picked, "|"));
}

// Every row that reaches `receiver`, as its picked_cells.
inline std::vector<std::string> received_rows(ExportChannel::Receiver receiver, const std::vector<std::size_t> &cells) {
    std::vector<std::string> rows;
    while (auto chunk = receiver.receive()) {
        auto *batch = std::get_if<ExportRows>(&*chunk);
        if (batch == nullptr) continue;
        for (const auto row : std::move(*batch).cells()) rows.push_back(picked_cells(row, cells));
    }
    return rows;
}

}  // namespace morvex::db::testing
