// The messages of a change-set row that found no row to change, alike for every database kind.
// Invariant: each says that nothing was saved, and shows the key as the user gave it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

namespace morvex::db {

using Json = nlohmann::json;

using KeyPairs = std::vector<std::pair<std::string, Json>>;
std::vector<std::string> format_key_values(const KeyPairs &pairs);
runtime::Result<void> no_matching_row_error(std::uint64_t rows_affected, std::string_view operation,
                                            const KeyPairs &pairs);
// For a key with floating-point columns (`approximate_columns`, at least one), which may be shown
// with fewer digits than stored: when no row, or not only one, matched the key exactly, the miss is
// no sign of a concurrent change, and the message does not claim one.
runtime::Error inexact_key_error(std::string_view operation, const KeyPairs &pairs,
                                 std::span<const std::string> approximate_columns);

}  // namespace morvex::db
