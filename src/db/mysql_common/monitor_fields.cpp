/*
 * Each read finds the column by name, then asks the rows for a value of the wanted type, and gives
 * none when either step does. The two reads that accept both signednesses try the signed one first
 * and fall back to the unsigned one.
 */
#include "db/mysql_common/monitor_fields.hpp"

namespace morvex::db::mysql_common {

std::optional<std::string> text_field(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    return rows.text(row, *index);
}

std::optional<std::int64_t> signed_field(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    return rows.integer(row, *index);
}

std::optional<std::uint64_t> integer_bits_field(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    // The cast wraps modulo 2^64, so -1 comes out as 18446744073709551615.
    if (const auto value = rows.integer(row, *index)) return static_cast<std::uint64_t>(*value);
    return rows.unsigned_integer(row, *index);
}

// Converts from the signedness that was read, not from the 64 bits, so -1 stays -1.0; magnitudes
// above 2^53 may be rounded.
std::optional<double> whole_number_field(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    if (const auto value = rows.integer(row, *index)) return static_cast<double>(*value);
    if (const auto value = rows.unsigned_integer(row, *index)) return static_cast<double>(*value);
    return std::nullopt;
}

}  // namespace morvex::db::mysql_common
