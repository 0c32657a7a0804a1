// Parsing outside JSON text (command payloads, store files) into document values. Nesting is capped
// before parsing, since copying or writing a value recurses once per level; and a refusal names only
// a position, never an excerpt of the text, which may hold a password.
#pragma once

#include <string_view>

#include "records/read_error.hpp"

namespace morvex::records {

inline constexpr std::size_t max_json_depth = 128;

Result<Json> parse_json_text(std::string_view text);

}  // namespace morvex::records
