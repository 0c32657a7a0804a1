// Workbook bytes for the workbook tests: the committed sample files, and small packages built on the
// spot with libzip (a real zip writer) for the cases no sample shows. Invariant: every builder gives
// a complete, valid zip unless the caller cuts it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvex::workbook::testing {

// The bytes of tests/workbook/fixtures/<name>.
std::string fixture_bytes(const std::string &name);

struct ZipEntry {
    std::string name;
    std::string content;
};
// An entry of `prefix`, then `filler_count` copies of `filler`, then `suffix`; the filler is
// produced while compressing, never held in memory.
struct FilledEntry {
    std::string name;
    std::string prefix;
    std::string filler;
    std::uint64_t filler_count = 0;
    std::string suffix;
};
std::string make_zip(const std::vector<ZipEntry> &entries, const std::vector<FilledEntry> &filled = {});
// Moves the named part from `entries` to `filled`, with `count` copies of `filler` produced just
// before the first `marker` while compressing.
void repeat_before(std::vector<ZipEntry> &entries, std::vector<FilledEntry> &filled, const std::string &part,
                   const std::string &marker, const std::string &filler, std::uint64_t count);

// An .xlsx package of one sheet named "Sheet1" per given worksheet part, with optional shared
// strings and styles parts (empty: left out) and workbook properties.
struct XlsxParts {
    std::vector<std::string> sheets;  // whole worksheet documents
    std::string shared_strings;
    std::string styles;
    std::string workbook_properties;  // e.g. <workbookPr date1904="1"/>
};
std::vector<ZipEntry> xlsx_entries(const XlsxParts &parts);
// A worksheet document around the given <sheetData> content.
std::string worksheet(const std::string &sheet_data);

// An .ods package whose content.xml holds `body` inside <office:spreadsheet>.
std::vector<ZipEntry> ods_entries(const std::string &body);

}  // namespace morvex::workbook::testing
