// CQL durations as text, both ways: the cell text of a decoded duration (1y2mo3d1h2m3s), and the
// check that a typed text is a duration literal CQL reads unquoted. Invariant: a text that passes
// the check holds only digits, unit letters and "-", ".", ":", so it cannot end a statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::db::cassandra {

// Number-unit pieces without separators (y, mo, d, h, m, s, ms, us, ns), one "-" in front when any
// part is negative; "0s" when every part is zero.
std::string cql_duration_text(std::int32_t months, std::int32_t days, std::int64_t nanoseconds);

// The text (already trimmed) is "-" at most once in front, then either an ISO 8601 form (P1DT2H,
// PT90M, P2W) or number-unit pieces (1h30m, 2d, 10µs; units in any ASCII case).
bool is_cql_duration_text(std::string_view text);

}  // namespace morvex::db::cassandra
