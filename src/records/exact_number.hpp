// JSON numbers that neither a 64-bit integer nor a double holds, kept as the literal the text wrote:
// integers beyond the 64-bit ranges and decimals with more digits than a double keeps. A document
// holds one as a byte string of a subtype of its own; no JSON text parses to a byte string, so it is
// never mistaken for a text or any other value a caller sent.
// Invariant: only a literal the JSON parser accepted as a number becomes one, so writing it back
// unquoted (the answer writer, every driver's number literal) yields that same number.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvex::records {

// The value of a number literal that parsed to `nearest`: the literal kept whole when it is an
// integer (no point, no exponent: it reached a double only by being beyond 64 bits) or a decimal
// that `nearest`'s shortest text does not read as, an underflow to zero included; `nearest` itself
// otherwise, and for a subnormal, which stays the double it always was.
nlohmann::json number_from_literal(double nearest, std::string_view literal);

// The literal of a number that number_from_literal kept whole; none for every other value.
std::optional<std::string_view> exact_number_literal(const nlohmann::json &value);

// A number of any form: a JSON integer, a float, or a literal kept whole.
bool is_json_number(const nlohmann::json &value);

// The double nearest to a literal kept whole, for texts that name such a value the way they name a
// float (refusals).
double nearest_double(std::string_view literal);

}  // namespace morvex::records
