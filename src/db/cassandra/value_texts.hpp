// The text forms of decoded CQL values that have no JSON kind of their own: big integers and
// decimals as digits, dates, times and timestamps in fixed ISO-like forms, addresses and uuids.
// Invariant: every function answers for every input; a date or timestamp beyond the calendar's
// years (-262143 to 262142) is shown as its raw count instead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/cassandra/varint_digits.hpp"

namespace morvex::db::cassandra {

// The decimal digits of a big-endian two's-complement integer, "-" in front when negative; no
// bytes are 0.
std::string varint_to_decimal_text(std::span<const std::uint8_t> big_endian);
// unscaled x 10^-scale in plain notation with exactly `scale` fraction digits (0 with scale 2 is
// 0.00), a negative scale as an exponent (12 with scale -2 is 12E2), so that the text reads back
// as the same unscaled value and scale.
std::string cql_decimal_text(std::span<const std::uint8_t> unscaled, std::int32_t scale);
// The same, asking `stop` now and then during a long conversion; none once it said so.
std::optional<std::string> cql_decimal_text(std::span<const std::uint8_t> unscaled, std::int32_t scale,
                                            const StopCheck &stop);

// yyyy-mm-dd of the day number, 2^31 being 1970-01-01.
std::string cql_date_text(std::uint32_t days);
// hh:mm:ss, then "." and up to nine fraction digits without trailing zeros when there is a fraction;
// a count outside one day is its decimal digits.
std::string cql_time_text(std::int64_t nanoseconds);
// yyyy-mm-dd hh:mm:ss.mmmZ in UTC.
std::string cql_timestamp_text(std::int64_t milliseconds);
// The milliseconds of a text in that form (the year with its sign, as that form writes years
// outside 0000-9999); none for any other text.
std::optional<std::int64_t> cql_timestamp_milliseconds(std::string_view text);

// Dotted decimal for 4 bytes, RFC 5952 for 16 (::1, ::ffff:192.0.2.1).
std::string inet_text(std::span<const std::uint8_t> address);
// 8-4-4-4-12 lower-case hexadecimal digits.
std::string uuid_text(const std::array<std::uint8_t, 16> &bytes);

}  // namespace morvex::db::cassandra
