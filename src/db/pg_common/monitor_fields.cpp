/*
 * Reads single cells by column name and falls back to an empty value where a strict read would
 * fail. The readers try one type after another, and numeric, which the typed getters are not asked
 * for, is parsed here from its text.
 */
#include "db/pg_common/monitor_fields.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/values.hpp"

namespace morvex::db::pg_common {
namespace {

// Numeric's text form: digits with an optional sign and point, or "NaN" and the infinities, which
// from_chars reads as well.
std::optional<double> numeric_cell(const Rows &rows, int row, std::string_view column) {
    const PGresult &reply = rows.reply();
    for (int at = 0; at < PQnfields(&reply); ++at) {
        if (column != PQfname(&reply, at)) continue;
        // The type and the row range are tested before the cell is touched, since its text is
        // parsed only as a numeric's.
        if (PQftype(&reply, at) != numeric_oid || row < 0 || row >= PQntuples(&reply) || PQgetisnull(&reply, row, at))
            return std::nullopt;
        const char *text = PQgetvalue(&reply, row, at);
        const char *end = text + PQgetlength(&reply, row, at);
        double value = 0;
        const auto [stop, error] = std::from_chars(text, end, value);
        // The whole cell must be consumed: "12.5" gives 12.5, while trailing text or a value out
        // of double's range gives none.
        if (error != std::errc{} || stop != end) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::string text_or_empty(const Rows &rows, int row, std::string_view column) {
    return optional_field<std::string>(rows, row, column).value_or(std::string{});
}

std::string session_id_or_empty(const Rows &rows, int row, std::string_view column) {
    // At most one of the three reads fits the column's type; pg_locks.pid is an int4, so the
    // second answers there.
    if (auto text = optional_field<std::string>(rows, row, column)) return std::move(*text);
    if (const auto pid = optional_field<std::int32_t>(rows, row, column)) return std::to_string(*pid);
    if (const auto id = optional_field<std::int64_t>(rows, row, column)) return std::to_string(*id);
    return std::string{};
}

std::optional<double> statement_duration_ms(const Rows &rows, int row, std::string_view column) {
    if (auto as_float = rows.get_optional<double>(row, column)) return *as_float;
    return numeric_cell(rows, row, column);
}

}  // namespace morvex::db::pg_common
