// What the sample workbooks (fixtures/sample.*, written by make-fixtures.mjs) hold, as the import
// dialog sees it, for every reader's tests to compare with. The Excel formats store dates and times
// as serial numbers with a date format; the .ods writer stores dates as ISO texts, times as plain
// numbers and keeps no error values.
#pragma once

#include <string>
#include <vector>

#include "export/import_sheets.hpp"

namespace morvex::workbook::testing {

inline const std::vector<std::string> sample_sheet_names{"Data", "Offset", "Blank"};

inline exporting::ParsedSheet sample_data_sheet(bool opendocument) {
    using records::Json;
    exporting::ParsedSheet sheet;
    sheet.headers = {"Name", "Amount", "Count", "Active", "Day", "When", "Time", "Result", "Merged"};
    if (!opendocument) {
        sheet.rows = {
            {"alpha", 2.5, 7, true, "2024-01-15T00:00:00", "2024-03-05T14:30:00", "1899-12-31T12:30:00", nullptr,
             "wide"},
            {"beta", -1.25, 0, false, "2024-01-16T00:00:00", "2024-03-06T06:00:00", "1899-12-31T18:00:00", nullptr,
             nullptr},
            std::vector<Json>(9, nullptr),
            {"gamma", nullptr, 1e21, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        };
        sheet.inferred_types = {"string", "number", "number", "bool", "date", "date", "date", "string", "string"};
        sheet.error_cells = {"H2: #DIV/0!", "H3: #N/A", "H5: #VALUE!"};
        sheet.error_cell_count = 3;
    } else {
        sheet.rows = {
            {"alpha", 2.5, 7, true, "2024-01-15T00:00:00.000Z", "2024-03-05T14:30:00.000Z", 0.5208333333333334, nullptr,
             "wide"},
            {"beta", -1.25, 0, false, "2024-01-16T00:00:00.000Z", "2024-03-06T06:00:00.000Z", 0.75, nullptr, nullptr},
            std::vector<Json>(9, nullptr),
            {"gamma", nullptr, 1e21, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        };
        sheet.inferred_types = {"string", "number", "number", "bool", "date", "date", "number", "string", "string"};
    }
    return sheet;
}

// "Offset" starts at C3 with a blank header over its first column; "Blank" holds nothing.
inline exporting::ParsedSheet sample_offset_sheet() {
    return {{"Column1", "Label"}, {{1, "one"}, {2, "two"}}, {"number", "string"}, {}, 0};
}

}  // namespace morvex::workbook::testing
