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

}  // namespace morvex::db::testing
