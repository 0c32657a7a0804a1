// The records with which the import dialog's workbook commands answer: a preview of a loaded
// workbook and one whole sheet. The preview and the full sheet share their member names so the
// dialog reads both alike; json_fields() order is the wire order and every member is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/json_read.hpp"

namespace morvex::records {

// The first data rows of one sheet.
struct SheetPreview {
    std::string name{};
    std::vector<std::string> headers{};
    std::vector<std::vector<Json>> preview_rows{};
    std::uint64_t total_data_rows = 0;          // of the whole sheet, not of the preview
    std::vector<std::string> inferred_types{};  // one per column
    std::vector<std::string> error_cells{};
    std::uint64_t error_cell_count = 0;

    static constexpr std::string_view json_name = "SheetPreview";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &SheetPreview::name),
                          field("headers", &SheetPreview::headers),
                          field("preview_rows", &SheetPreview::preview_rows),
                          field("total_data_rows", &SheetPreview::total_data_rows),
                          field("inferred_types", &SheetPreview::inferred_types),
                          field("error_cells", &SheetPreview::error_cells),
                          field("error_cell_count", &SheetPreview::error_cell_count)};
    }
};

struct WorkbookPreview {
    std::vector<std::string> sheet_names{};  // in workbook order
    std::string default_sheet{};             // the sheet that `sheet` previews
    SheetPreview sheet{};
    std::string token{};  // names the loaded workbook in later sheet reads

    static constexpr std::string_view json_name = "WorkbookPreview";
    static constexpr auto json_fields() {
        return std::tuple{field("sheet_names", &WorkbookPreview::sheet_names),
                          field("default_sheet", &WorkbookPreview::default_sheet),
                          field("sheet", &WorkbookPreview::sheet), field("token", &WorkbookPreview::token)};
    }
};

// One whole sheet: `rows` in place of the preview's `preview_rows` and `total_data_rows`.
struct SheetData {
    std::string name{};
    std::vector<std::string> headers{};
    std::vector<std::vector<Json>> rows{};
    std::vector<std::string> inferred_types{};
    std::vector<std::string> error_cells{};
    std::uint64_t error_cell_count = 0;

    static constexpr std::string_view json_name = "SheetData";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &SheetData::name),
                          field("headers", &SheetData::headers),
                          field("rows", &SheetData::rows),
                          field("inferred_types", &SheetData::inferred_types),
                          field("error_cells", &SheetData::error_cells),
                          field("error_cell_count", &SheetData::error_cell_count)};
    }
};

}  // namespace morvex::records
