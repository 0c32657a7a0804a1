/*
 * Reads single fields of a row by column name, on top of the typed reads of Rows. Each reader
 * first resolves the name to an index and then asks for the value in the wanted type. The required
 * readers turn a failure into an error that names the column and the cause, while the others fold
 * every failure into none.
 */
#include "db/mysql_common/row_fields.hpp"

#include <limits>

#include <fmt/format.h>

namespace morvex::db::mysql_common {
namespace {

Error decoding_error(std::string_view column, std::string_view problem) {
    return make_error(fmt::format("error occurred while decoding column \"{}\": {}", column, problem));
}

// The position of a column that holds a value in `row`, or why there is none.
Result<std::size_t> present_cell(const Rows &rows, std::size_t row, std::string_view column) {
    // The two causes are told apart here because the typed reads of Rows would give none for both.
    // raw also gives null for a row outside the result, which is then reported as a NULL.
    const auto index = rows.column_index(column);
    if (!index) return decoding_error(column, "the result has no such column");
    if (rows.raw(row, *index) == nullptr) return decoding_error(column, "unexpected NULL");
    return *index;
}

Error type_error(const Rows &rows, std::size_t index, std::string_view column, std::string_view expected) {
    const std::string_view sent = mysql_type_name(rows.columns[index].definition);
    // The type name can be empty for a column definition, and the message then says "another type"
    // instead of ending in nothing.
    return decoding_error(column, fmt::format("expected {}, the server sent {}", expected,
                                              sent.empty() ? std::string_view("another type") : sent));
}

}  // namespace

Result<std::string> required_text(const Rows &rows, std::size_t row, std::string_view column) {
    auto index = present_cell(rows, row, column);
    if (!index) return std::move(index).error();
    // present_cell has already ruled out a missing column and a NULL, so none can only mean that
    // the column is not a character column.
    auto text = rows.text(row, *index);
    if (!text) return type_error(rows, *index, column, "a character string");
    return std::string(*text);
}

Result<std::int64_t> required_integer(const Rows &rows, std::size_t row, std::string_view column) {
    auto index = present_cell(rows, row, column);
    if (!index) return std::move(index).error();
    // An unsigned column fails here even when its value would fit, since Rows::integer goes by the
    // column's flag and not by the value.
    const auto number = rows.integer(row, *index);
    if (!number) return type_error(rows, *index, column, "a signed integer");
    return *number;
}

std::optional<std::string> optional_text(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    auto text = rows.text(row, *index);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::int64_t> optional_integer(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    // An unsigned column gives none whatever it holds; optional_count is the reader that accepts
    // both kinds.
    const auto number = rows.integer(row, *index);
    if (!number) return std::nullopt;
    return *number;
}

std::optional<std::int64_t> optional_count(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    if (const auto number = rows.integer(row, *index)) return *number;
    const auto count = rows.unsigned_integer(row, *index);
    // The limit is checked before the cast: 9223372036854775807 passes, while 9223372036854775808
    // gives none instead of turning negative. A negative value of a signed column has already been
    // returned as it is.
    if (!count || *count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*count);
}

std::optional<std::uint64_t> integer_bits_field(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    // The cast keeps the bits, so -1 from a signed column becomes 18446744073709551615, the same
    // result as that number from an unsigned column.
    if (const auto value = rows.integer(row, *index)) return static_cast<std::uint64_t>(*value);
    return rows.unsigned_integer(row, *index);
}

std::optional<std::string> integer_text_field(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    // At most one of the two reads answers, as they test the same flag in opposite ways. Going
    // through text keeps every digit, so 18446744073709551615 comes out whole.
    if (const auto value = rows.integer(row, *index)) return std::to_string(*value);
    if (const auto value = rows.unsigned_integer(row, *index)) return std::to_string(*value);
    return std::nullopt;
}

std::optional<double> whole_number_field(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 becomes
    // 9007199254740992. Use integer_text_field where each digit counts.
    if (const auto value = rows.integer(row, *index)) return static_cast<double>(*value);
    if (const auto value = rows.unsigned_integer(row, *index)) return static_cast<double>(*value);
    return std::nullopt;
}

}  // namespace morvex::db::mysql_common
