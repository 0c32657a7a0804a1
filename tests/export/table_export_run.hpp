// A table export as the export commands run it, for the suites that check what it produced: the
// producer into a sink on the channel, then the sink finished (the last batch and the end marker).
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/stream.hpp"
#include "export/table_export.hpp"

namespace morvex::exporting::testing {

inline boost::asio::awaitable<Result<void>> produce_and_finish(std::optional<std::uint64_t> cap,
                                                               db::SharedDriver driver, records::DbType db_type,
                                                               records::ExportRequest request,
                                                               db::ExportChannel::Sender sender,
                                                               std::uint64_t page_size) {
    db::ExportSink sink(std::move(sender));
    auto producing = export_table_rows(cap, *driver, db_type, request, sink, page_size);
    auto produced = co_await std::move(producing);
    if (!produced) co_return produced;
    auto finishing = db::ExportSink::finish(std::move(sink));
    auto finished = co_await std::move(finishing);
    if (!finished) co_return std::move(finished).error();
    co_return runtime::ok();
}

}  // namespace morvex::exporting::testing
