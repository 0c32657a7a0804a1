// The turns for reading workbooks over one asynchronous semaphore for the process.
#include "export/workbook_reads.hpp"

#include "runtime/within_limit.hpp"

namespace morvex::exporting {
namespace {

// Created on first use and never destroyed, so no read outlives it at exit.
runtime::AsyncSemaphore &read_turns() {
    static auto *turns = new runtime::AsyncSemaphore(concurrent_workbook_reads);
    return *turns;
}

}  // namespace

boost::asio::awaitable<Result<WorkbookReadTurn>> wait_for_workbook_read(std::chrono::milliseconds limit) {
    // A waiter whose limit passes is withdrawn from the queue; a turn granted in that same moment
    // is dropped with the answer, which gives it on to the next.
    auto turn = co_await runtime::within_limit(limit, read_turns().acquire());
    if (!turn) co_return make_error("Other workbooks are being read; try again once they are done.");
    co_return std::move(*turn);
}

}  // namespace morvex::exporting
