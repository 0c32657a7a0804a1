// Writes an asset table as the two sources that compile it into the program: an assembler file
// that includes each Brotli file with .incbin, and the C++ definition of
// `morvex::shell::embedded_assets()` that points into it.
// Invariant: the C++ file declares each symbol with exactly the size of the bytes its .incbin holds.
#pragma once

#include "asset_table.hpp"
#include "runtime/result.hpp"

#include <string>

namespace morvex::embed {

Result<std::string> assembler_source(const AssetTable &table);
std::string table_source(const AssetTable &table);

}  // namespace morvex::embed
