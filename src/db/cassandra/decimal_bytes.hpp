// A decimal's text as the node stores it: the unscaled value's big-endian two's-complement bytes
// and the 32-bit scale, for the decimals that the node's literal parser cannot read (a number with
// a point or an exponent is read as a double first, so one beyond the doubles' range is refused,
// and an exponent must fit 32 bits) and that are therefore written as blobAsDecimal(0x...).
// Invariant: the bytes are the shortest that hold the value, as the node itself writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::db::cassandra {

// blobAsDecimal(0x...) of a decimal literal ([-]digits[.digits][E[+-]digits]) when the node's
// parser refuses it as written; none when the text reads as it is, or is no decimal the node holds
// (a scale beyond 32 bits).
std::optional<std::string> decimal_blob_literal(std::string_view number);

}  // namespace morvex::db::cassandra
