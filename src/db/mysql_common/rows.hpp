// Rows: a small result read whole (catalog listings, probes, bookkeeping), each value kept as the
// bytes of its text form beside its column's definition, with the family's typed reads.
// Invariant: a typed read answers only for a column the server typed that way (a text only from a
// non-binary character column, an integer only from an integer column of the right signedness);
// every other case is none, which the caller turns into its own fallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mysql_common/values.hpp"

namespace morvex::db::mysql_common {

// What a result set says of one column: its name and its definition.
struct ResultColumn {
    std::string name;
    ColumnDefinition definition;
};

struct Rows {
    using Value = std::optional<std::string>;  // none is SQL NULL

    std::vector<ResultColumn> columns;
    std::vector<std::vector<Value>> values;  // one entry per column in every row

    std::size_t size() const { return values.size(); }
    bool empty() const { return values.empty(); }

    std::optional<std::size_t> column_index(std::string_view name) const;

    // The value of a CHAR, VARCHAR, TEXT-family, ENUM or SET column whose collation is not binary.
    std::optional<std::string> text(std::size_t row, std::size_t column) const;
    // The value of a TINYINT, SMALLINT, MEDIUMINT, INT or BIGINT column without the UNSIGNED flag.
    std::optional<std::int64_t> integer(std::size_t row, std::size_t column) const;
    // The value of one of those integer columns with the UNSIGNED flag.
    std::optional<std::uint64_t> unsigned_integer(std::size_t row, std::size_t column) const;
    // The raw bytes of the value, whatever its type; none for NULL or a position outside the row.
    const Value *raw(std::size_t row, std::size_t column) const;
};

// Whether the server sends the column as text (a character column with a non-binary collation).
bool is_character_column(const ColumnDefinition &column);
// Whether the server sends the column as one of the five integer types (either signedness).
bool is_integer_column(const ColumnDefinition &column);

}  // namespace morvex::db::mysql_common
