// An export as the export command runs it, for the suites of the drivers' export streams: the
// driver's stream into a sink, then the sink finished. Invariant: an end marker goes between the
// two, so a reader tells what the stream sent from what the finish sent.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/stream.hpp"

namespace morvex::db::testing {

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

}  // namespace morvex::db::testing
