// Parsing outside JSON text (command payloads, store files) into document values. Nesting is capped
// before parsing, since copying or writing a value recurses once per level; and a refusal names only
// a position, never an excerpt of the text, which may hold a password. Keys repeat as in nlohmann's
// own parser: the last one wins.
#pragma once

#include <string_view>

#include "records/read_error.hpp"

namespace morvex::records {

inline constexpr std::size_t max_json_depth = 128;

// What becomes of a number that neither a 64-bit integer nor a double holds exactly.
enum class LongNumbers {
    nearest_double,  // the double nearest to it, as nlohmann reads it
    kept_whole,      // its literal, kept whole (exact_number.hpp): cell values bound for a database
    // Every number with a point or an exponent, and every number beyond the double's range, as its
    // literal kept whole: values inside a column's text, whose type (a decimal's scale, a varint of
    // any length) only the column knows.
    as_written,
};

Result<Json> parse_json_text(std::string_view text, LongNumbers long_numbers = LongNumbers::nearest_double);

}  // namespace morvex::records
