// The turns for reading workbooks over one counting semaphore for the process.
#include "export/workbook_reads.hpp"

#include <semaphore>

namespace morvex::exporting {
namespace {

// Created on first use and never destroyed, so no read outlives it at exit.
std::counting_semaphore<concurrent_workbook_reads> &read_turns() {
    static auto *turns = new std::counting_semaphore<concurrent_workbook_reads>(concurrent_workbook_reads);
    return *turns;
}

}  // namespace

WorkbookReadTurn::~WorkbookReadTurn() {
    if (held_) read_turns().release();
}

Result<WorkbookReadTurn> wait_for_workbook_read(std::chrono::milliseconds limit) {
    if (!read_turns().try_acquire_for(limit))
        return make_error("Other workbooks are being read; try again once they are done.");
    return WorkbookReadTurn();
}

}  // namespace morvex::exporting
