// Reads an exported workbook back with an independent reader, Python's openpyxl, in a child
// process: the sheet's title, every cell's type, value, number format and boldness, and the column
// widths. Invariant: the reader runs from an argument vector and writes its JSON to a file of its
// own, so nothing it prints can be mistaken for the answer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "export/export_test_support.hpp"
#include "platform/program_run.hpp"

namespace morvex::exporting::testing {

inline constexpr const char *openpyxl_dump = R"(
import json, sys, datetime, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
cells = {}
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        value = cell.value
        if isinstance(value, datetime.datetime):
            value = value.isoformat(timespec="milliseconds")
        cells[cell.coordinate] = {"type": cell.data_type, "value": value, "format": cell.number_format,
                                  "bold": bool(cell.font and cell.font.b)}
widths = {key: dim.width for key, dim in sheet.column_dimensions.items() if dim.customWidth}
json.dump({"sheets": book.sheetnames, "cells": cells, "widths": widths, "max_row": sheet.max_row},
          open(sys.argv[2], "w"))
)";

// {"sheets": [...], "cells": {"A1": {"type", "value", "format", "bold"}}, "widths": {"A": w}, "max_row"}.
inline nlohmann::json read_workbook(const std::filesystem::path &xlsx, const TempDir &scratch) {
    const auto script = scratch / "dump_workbook.py";
    const auto answer = scratch / "workbook.json";
    write_bytes(script, openpyxl_dump);
    // Debian's own interpreter, the one its python3-openpyxl package serves (not a PATH shim).
    const auto run = morvex::testing::run_program(
        {"/usr/bin/python3", script.string(), xlsx.string(), answer.string()});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    auto book = nlohmann::json::parse(read_bytes(answer), nullptr, false);
    if (book.is_discarded())
        return {{"sheets", nlohmann::json::array()},
                {"cells", nlohmann::json::object()},
                {"widths", nlohmann::json::object()}};
    return book;
}

// The width openpyxl reads for a column set to `pixels` in the default font (7 pixels a character).
inline double stored_width(unsigned pixels) { return pixels / 7.0; }

}  // namespace morvex::exporting::testing
