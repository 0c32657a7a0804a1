// How one cell of an export reads as text: the JSON text of a scalar, and the CSV field and JSON
// member forms. Invariant: a cell's kind decides quoting, never its look: a text that looks like a
// number is still a text (only the formula guard looks at the characters).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/result_rows.hpp"

namespace morvex::exporting {

// The JSON text of a boolean, integer or real cell ("true", "42", "2.5").
void append_cell_json(std::string &out, const records::Cell &cell);
// Appends the JSON text of a cell that every format writes as it is (a boolean or a number, also
// an integer past the signed 64-bit range) and answers true; anything else appends nothing.
bool append_plain_scalar(std::string &out, const records::Cell &cell);

void append_csv_field(std::string &out, std::string_view text);
void append_csv_value(std::string &out, const records::Cell &cell);
// The header or a record without its line feed.
void append_csv_names(std::string &out, const std::vector<std::string> &names);
void append_csv_row(std::string &out, records::RowView row);

// One JSON string per column, names made unique with "_2", "_3", ... suffixes.
std::vector<std::string> unique_json_keys(const std::vector<std::string> &columns);
void append_json_row(std::string &out, const std::vector<std::string> &keys, records::RowView row);

}  // namespace morvex::exporting
