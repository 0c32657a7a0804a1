/*
 * Implements the typed reads over a result held as text. Each read fetches the cell through raw,
 * checks the column's definition and only then copies or parses the bytes. The definition decides,
 * not the content, so digits in a character column are never read as an integer.
 */
#include "db/mysql_common/rows.hpp"

#include <charconv>

namespace morvex::db::mysql_common {
namespace {

template <class Integer>
std::optional<Integer> parse_integer(const std::string &text) {
    Integer value{};
    const auto *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number in range: "12a" stops early, an empty text has no digits and
    // an overflow sets the error, and all three give none.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

bool is_character_column(const ColumnDefinition &column) {
    switch (column.type) {
    case varchar_type:
    case var_string_type:
    case string_type:
    case tiny_blob_type:
    case medium_blob_type:
    case long_blob_type:
    case blob_type:
    case enum_type:
    // The protocol sends TEXT and BLOB columns under the same type codes, so only the collation
    // separates text from bytes.
    case set_type: return column.collation != binary_collation;
    default: return false;
    }
}

bool is_integer_column(const ColumnDefinition &column) {
    switch (column.type) {
    case tiny_type:
    case short_type:
    case int24_type:
    case long_type:
    case longlong_type: return true;
    default: return false;
    }
}

std::optional<std::size_t> Rows::column_index(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return i;
    return std::nullopt;
}

const Rows::Value *Rows::raw(std::size_t row, std::size_t column) const {
    if (row >= values.size() || column >= values[row].size()) return nullptr;
    const auto &value = values[row][column];
    // NULL and a position outside the row both end as nullptr. Otherwise the pointer leads into
    // `values` and holds only while that is left unchanged.
    return value ? &value : nullptr;
}

std::optional<std::string> Rows::text(std::size_t row, std::size_t column) const {
    const auto *value = raw(row, column);
    if (value == nullptr || !is_character_column(columns[column].definition)) return std::nullopt;
    return **value;
}

std::optional<std::int64_t> Rows::integer(std::size_t row, std::size_t column) const {
    const auto *value = raw(row, column);
    const auto &definition = columns[column].definition;
    // Signedness comes from the flag alone: an unsigned 5 gives none here and is left to
    // unsigned_integer.
    if (value == nullptr || !is_integer_column(definition) || (definition.flags & unsigned_flag) != 0)
        return std::nullopt;
    return parse_integer<std::int64_t>(**value);
}

std::optional<std::uint64_t> Rows::unsigned_integer(std::size_t row, std::size_t column) const {
    const auto *value = raw(row, column);
    const auto &definition = columns[column].definition;
    // The flag test mirrors the one in integer, so a caller that accepts both kinds can try one
    // after the other without a value being read twice.
    if (value == nullptr || !is_integer_column(definition) || (definition.flags & unsigned_flag) == 0)
        return std::nullopt;
    return parse_integer<std::uint64_t>(**value);
}

}  // namespace morvex::db::mysql_common
