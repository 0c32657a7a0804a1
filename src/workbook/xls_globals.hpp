// The workbook-wide part of an .xls workbook stream: its sheets in workbook order with the stream
// offsets of their records, the shared strings, which cell formats show dates, and the date system.
// Invariant: only BIFF8 streams are accepted; offsets and indexes are kept as the file gives them
// and checked where they are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "workbook/range_builder.hpp"

namespace morvex::workbook::xls {

struct SheetEntry {
    std::string name;
    std::uint32_t offset = 0;  // of the sheet's beginning-of-file record in the stream
};

struct Globals {
    std::vector<SheetEntry> sheets;
    SharedStringTable shared_strings;
    std::vector<bool> date_formatted;  // by cell format (XF) index
    bool date1904 = false;
};

Result<Globals> read_globals(std::span<const std::byte> stream);

}  // namespace morvex::workbook::xls
