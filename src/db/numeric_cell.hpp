// The cell of an exact decimal's text (a DECIMAL or NUMERIC value as the server writes it), shared
// by the drivers whose servers send decimals as text. Invariant: the cell is always what
// numeric_text_to_json answers for the text; the short cut for common texts only saves allocations.
#pragma once

#include <string_view>

#include "records/result_rows.hpp"

namespace morvex::db {

void append_numeric_cell(records::ResultRows &rows, std::string_view text);

}  // namespace morvex::db
