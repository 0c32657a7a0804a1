// Turns for reading workbooks: a read may hold up to the memory bound of one workbook, so at most
// two run at a time and the others wait for a turn, suspended on the runtime and holding no thread.
// Invariant: a wait ends within its limit, with an error when no turn came, never without end.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "runtime/async_semaphore.hpp"
#include "runtime/result.hpp"

namespace morvex::exporting {

inline constexpr int concurrent_workbook_reads = 2;
// Far above what a read of the largest workbook takes.
inline constexpr std::chrono::seconds workbook_read_wait{120};

// A turn to read a workbook, given back when dropped, from whatever thread drops it.
using WorkbookReadTurn = runtime::AsyncSemaphore::Permit;

// "Other workbooks are being read; try again once they are done." when no turn came within `limit`.
// Turns are given in the order they were asked for.
boost::asio::awaitable<Result<WorkbookReadTurn>> wait_for_workbook_read(
    std::chrono::milliseconds limit = workbook_read_wait);

}  // namespace morvex::exporting
