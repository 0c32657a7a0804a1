// Turns for reading workbooks: a read may hold up to the memory bound of one workbook, so at most
// two run at a time and the others wait for a turn. Invariant: a wait ends within its limit, with
// an error when no turn came, never without end.
#pragma once

#include <chrono>
#include <utility>

#include "runtime/result.hpp"

namespace morvex::exporting {

inline constexpr int concurrent_workbook_reads = 2;
// Far above what a read of the largest workbook takes.
inline constexpr std::chrono::seconds workbook_read_wait{120};

// A turn to read a workbook, given back when dropped.
class WorkbookReadTurn {
public:
    WorkbookReadTurn(WorkbookReadTurn &&other) noexcept : held_(std::exchange(other.held_, false)) {}
    WorkbookReadTurn &operator=(WorkbookReadTurn &&) = delete;
    ~WorkbookReadTurn();

private:
    friend Result<WorkbookReadTurn> wait_for_workbook_read(std::chrono::milliseconds limit);
    WorkbookReadTurn() = default;
    bool held_ = true;
};

// "Other workbooks are being read; try again once they are done." when no turn came within `limit`.
Result<WorkbookReadTurn> wait_for_workbook_read(std::chrono::milliseconds limit = workbook_read_wait);

}  // namespace morvex::exporting
