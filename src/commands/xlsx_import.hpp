// The import dialog's workbook commands, xlsx in name only: they read every workbook kind the readers
// know (xlsx, xlsb, xls, ods, told apart by the bytes). parse_xlsx_workbook keeps the bytes in the one
// loaded-workbook slot under a fresh token and previews the first sheet; parse_xlsx_sheet reads any sheet
// of it. Invariant: only a successful load changes the slot; nothing is opened or read under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "records/workbook_results.hpp"

namespace morvex::commands {

// 25 MiB; one byte more is refused.
inline constexpr std::size_t max_workbook_bytes = 26'214'400;
inline constexpr std::size_t preview_row_count = 50;

void register_xlsx_import_commands(dispatch::CommandTable &table);

// The blocking work of the two commands, run on the pool for blocking work with a workbook-read
// turn held (the commands wait for it first); load_sheet always reads the kept bytes again, since
// the command hands out the kept first sheet itself.
Result<records::WorkbookPreview> load_workbook(std::vector<std::uint8_t> bytes);
Result<records::SheetData> load_sheet(const std::string &token, const std::string &sheet_name);

}  // namespace morvex::commands
