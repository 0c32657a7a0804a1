// JSON numbers that neither a 64-bit integer nor a double holds, kept as the literal the text wrote:
// integers beyond the 64-bit ranges and decimals with more digits than a double keeps. A document
// holds one as a byte string of a subtype of its own; no JSON text parses to a byte string, so it is
// never mistaken for a text or any other value a caller sent.
// Invariant: only a literal the JSON parser accepted as a number becomes one, so writing it back
// unquoted (the answer writer, every driver's number literal) yields that same number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvex::records {

// The value of a number literal that parsed to `nearest`: the literal kept whole when it is an
// integer (no point, no exponent: it reached a double only by being beyond 64 bits) or a decimal
// that `nearest`'s shortest text does not read as, an underflow to zero included; `nearest` itself
// otherwise, and for a subnormal, which stays the double it always was.
nlohmann::json number_from_literal(double nearest, std::string_view literal);

// The literal kept whole, whatever it is: for a literal the JSON parser accepted as a number.
nlohmann::json kept_whole_literal(std::string_view literal);

// The literal of a number that number_from_literal kept whole; none for every other value.
std::optional<std::string_view> exact_number_literal(const nlohmann::json &value);

// A number of any form: a JSON integer, a float, or a literal kept whole.
bool is_json_number(const nlohmann::json &value);

// The double nearest to a number literal (a zero or an infinity of its sign when it lies beyond
// them), for texts that name a literal kept whole the way they name a float (refusals).
double nearest_double(std::string_view literal);

// In the functions below a number literal is one of the JSON grammar, or a number text that also has
// a leading plus or a point with digits on one side only.

// Whether the double nearest to a number literal reads back as the literal's value (trailing zeros
// and notation aside): "0.5e1" does; "0.1000000000000000000001" and "1e-400" do not.
bool nearest_double_reads_back(std::string_view literal);

// The power of ten of the first significant digit of a number literal's value: 2 for "123.4", -3
// for "5e-3". None for a zero.
std::optional<std::int64_t> first_digit_place(std::string_view literal);

// A number literal's value in plain decimal notation, its digits with the point moved by the exponent
// and no zero the value does not need ("-1.25e3" is "-1250", "5e-3" is "0.005", any zero is "0"), so
// exact by construction. It takes a character for each place the point moves past the literal's
// digits, so callers bound first_digit_place first.
std::string plain_decimal(std::string_view literal);

}  // namespace morvex::records
