// Reading the server's value texts by column type name; see values.hpp. Invariant: a reader
// accepts a value only when it reads whole as its type; anything else (the zero date, a TIME
// beyond one day, bytes that are not UTF-8) answers false and takes the text-or-hexadecimal rule.
#include "db/mysql_common/values.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "db/numeric_cell.hpp"
#include "records/json_writer.hpp"
#include "util/datetime_text.hpp"
#include "util/hex.hpp"
#include "util/sql/numeric.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

using util::sql::read_whole;

std::string_view with_unsigned(const ColumnDefinition &column, std::string_view plain, std::string_view unsigned_name) {
    return (column.flags & unsigned_flag) != 0 ? unsigned_name : plain;
}

// The flag settles the name only. Text in a byte-comparing collation carries it too, which is why
// cell_rule looks at the collation before treating the cell as bytes.
std::string_view binary_or(const ColumnDefinition &column, std::string_view binary, std::string_view text) {
    return (column.flags & binary_flag) != 0 ? binary : text;
}

struct NamedRule {
    std::string_view name;
    CellRule rule;
    // Byte strings only in the binary collation: a byte-comparing text collation gives a
    // binary-looking name too, but its cells are text.
    bool binary_collation_only = false;
};

// Searched with the names mysql_type_name returns, so the spellings must match those exactly. A
// name without an entry, such as VARCHAR, ENUM or LONGTEXT, is read as text.
constexpr NamedRule named_rules[] = {
    {"TINYINT", CellRule::signed_integer},
    {"SMALLINT", CellRule::signed_integer},
    {"MEDIUMINT", CellRule::signed_integer},
    {"INT", CellRule::signed_integer},
    {"BIGINT", CellRule::signed_integer},
    {"BOOLEAN", CellRule::signed_integer},
    {"TINYINT UNSIGNED", CellRule::unsigned_integer},
    {"SMALLINT UNSIGNED", CellRule::unsigned_integer},
    {"MEDIUMINT UNSIGNED", CellRule::unsigned_integer},
    {"INT UNSIGNED", CellRule::unsigned_integer},
    {"BIGINT UNSIGNED", CellRule::unsigned_integer},
    {"FLOAT", CellRule::floating},
    {"DOUBLE", CellRule::floating},
    {"DECIMAL", CellRule::decimal},
    {"DATE", CellRule::date},
    {"TIME", CellRule::time},
    {"DATETIME", CellRule::datetime},
    {"TIMESTAMP", CellRule::datetime},
    {"YEAR", CellRule::year},
    {"BIT", CellRule::bit},
    // A JSON document is shown as the text the server sent, never parsed.
    {"JSON", CellRule::text},
    {"GEOMETRY", CellRule::bytes},
    {"BINARY", CellRule::bytes, true},
    {"VARBINARY", CellRule::bytes, true},
    {"TINYBLOB", CellRule::bytes, true},
    {"BLOB", CellRule::bytes, true},
    {"MEDIUMBLOB", CellRule::bytes, true},
    {"LONGBLOB", CellRule::bytes, true},
};

// Unsigned bytes matter to the callers: a char of 0x80 or above may be negative and would spoil
// the shifting in append_bit. The span only borrows the value's memory.
std::span<const std::uint8_t> bytes_of(std::string_view value) {
    return {reinterpret_cast<const std::uint8_t *>(value.data()), value.size()};
}

// "0x" and two lower-case hexadecimal digits a byte, written straight into the table; `source`
// tells a byte string's bytes from those of a text that is not UTF-8.
void append_hex(records::ResultRows &rows, std::string_view value,
                records::Cell::TextSource source = records::Cell::TextSource::text) {
    // The length asked for must equal what is written below: two characters for the prefix and two
    // for each byte, so three bytes take 8 characters. An empty value becomes just "0x".
    char *text = rows.append_text_in_place(2 + value.size() * 2, source);
    text[0] = '0';
    text[1] = 'x';
    util::hex_encode_into(bytes_of(value), text + 2);
}

// The hexadecimal fallback keeps the source at `text`, so the cell can still be told from one of a
// real byte column.
void append_text_or_hex(records::ResultRows &rows, std::string_view value) {
    if (!rows.append_text_if_valid(value)) append_hex(rows, value);
}

// White space at both ends, one optional sign, then decimal digits only.
std::optional<std::int64_t> read_year(std::string_view text) {
    text = util::sql::trim(text);
    const bool negative = text.starts_with('-');
    const std::string_view digits = text.starts_with('-') || text.starts_with('+') ? text.substr(1) : text;
    // Testing the digits after the sign also turns away a second sign: "+-5" would otherwise reach
    // read_whole as "-5" and pass.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // A minus is handed on with the digits, a plus is dropped: "-5" goes in whole, "+2024" as
    // "2024".
    return read_whole<std::int64_t>(negative ? text : digits);
}

// Up to eight bytes are one big-endian unsigned number; longer values are shown as bytes.
void append_bit(records::ResultRows &rows, std::string_view value) {
    // A ninth byte would push the first one out of the 64-bit number, so longer values are not
    // converted.
    if (value.size() > sizeof(std::uint64_t)) {
        append_hex(rows, value);
        return;
    }
    std::uint64_t number = 0;
    // The first byte is the most significant: the bytes 0x01 0x02 give 1, then 1 * 256 + 2 = 258.
    // An empty value leaves 0.
    for (const std::uint8_t byte : bytes_of(value)) number = number << 8 | byte;
    rows.append_unsigned(number);
}

// True must mean that one cell was appended, and false that none was, because append_cell adds its
// own cell after false. A case that appended and still answered false would shift the rest of the
// row by one.
bool append_converted(records::ResultRows &rows, CellRule rule, std::string_view value) {
    switch (rule) {
    // False is the normal answer here, not a failure: it hands the value to append_text_or_hex.
    case CellRule::text: return false;
    case CellRule::signed_integer:
        if (const auto number = read_whole<std::int64_t>(value)) {
            rows.append_integer(*number);
            return true;
        }
        return false;
    case CellRule::unsigned_integer:
        if (const auto number = read_whole<std::uint64_t>(value)) {
            rows.append_unsigned(*number);
            return true;
        }
        return false;
    case CellRule::floating:
        if (const auto number = read_whole<double>(value)) {
            rows.append_real(*number);
            return true;
        }
        return false;
    case CellRule::decimal:
        // append_numeric_cell gives no answer that is looked at here, so bytes that are not UTF-8
        // have to be turned away beforehand to reach the hexadecimal form.
        if (records::scan_text(value) == records::TextShape::invalid_utf8) return false;
        db::append_numeric_cell(rows, value);
        return true;
    case CellRule::date: return util::append_date_cell(rows, value);
    case CellRule::time: return util::append_time_cell(rows, value);
    case CellRule::datetime: return util::append_datetime_cell(rows, value);
    case CellRule::year:
        if (const auto year = read_year(value)) {
            rows.append_integer(*year);
            return true;
        }
        return false;
    case CellRule::bit: append_bit(rows, value); return true;
    case CellRule::bytes: append_hex(rows, value, records::Cell::TextSource::bytes); return true;
    }
    // The switch has no default label, which lets a compiler warn about a rule added without a
    // case; a value outside the listed ones falls back to text or hexadecimal.
    return false;
}

}  // namespace

std::string_view mysql_type_name(const ColumnDefinition &column) {
    switch (column.type) {
    case decimal_type:
    case newdecimal_type: return "DECIMAL";
    // A display width of 1 wins over the unsigned flag, so TINYINT(1) UNSIGNED is BOOLEAN as well.
    // Its cells are still read as integers: a stored 5 shows as 5, not as true.
    case tiny_type: return column.length == 1 ? "BOOLEAN" : with_unsigned(column, "TINYINT", "TINYINT UNSIGNED");
    case short_type: return with_unsigned(column, "SMALLINT", "SMALLINT UNSIGNED");
    case long_type: return with_unsigned(column, "INT", "INT UNSIGNED");
    case float_type: return "FLOAT";
    case double_type: return "DOUBLE";
    case null_type: return "NULL";
    case timestamp_type: return "TIMESTAMP";
    case longlong_type: return with_unsigned(column, "BIGINT", "BIGINT UNSIGNED");
    case int24_type: return with_unsigned(column, "MEDIUMINT", "MEDIUMINT UNSIGNED");
    case date_type: return "DATE";
    case time_type: return "TIME";
    case datetime_type: return "DATETIME";
    case year_type: return "YEAR";
    case varchar_type:
    case var_string_type: return binary_or(column, "VARBINARY", "VARCHAR");
    case bit_type: return "BIT";
    case json_type: return "JSON";
    case enum_type: return "ENUM";
    case set_type: return "SET";
    case tiny_blob_type: return binary_or(column, "TINYBLOB", "TINYTEXT");
    case medium_blob_type: return binary_or(column, "MEDIUMBLOB", "MEDIUMTEXT");
    case long_blob_type: return binary_or(column, "LONGBLOB", "LONGTEXT");
    case blob_type: return binary_or(column, "BLOB", "TEXT");
    case string_type:
        // The binary flag is tested before the enum flag, so a column with both is named BINARY;
        // cell_rule still reads it as text unless its collation is the binary one.
        if ((column.flags & binary_flag) != 0) return "BINARY";
        return (column.flags & enum_flag) != 0 ? "ENUM" : "CHAR";
    case geometry_type: return "GEOMETRY";
    // An unlisted type gets an empty name, which matches no entry of named_rules and so ends in
    // the text rule.
    default: return {};
    }
}

CellRule cell_rule(const ColumnDefinition &column) {
    const std::string_view name = mysql_type_name(column);
    const auto named = std::find_if(std::begin(named_rules), std::end(named_rules),
                                    [&](const NamedRule &entry) { return entry.name == name; });
    if (named == std::end(named_rules)) return CellRule::text;
    // A VARCHAR in utf8mb4_bin has the binary flag and is named VARBINARY, but its collation is
    // not the binary one, so its cells stay text. GEOMETRY has no such condition and is always
    // bytes.
    if (named->binary_collation_only && column.collation != binary_collation) return CellRule::text;
    return named->rule;
}

// Adds one cell whichever branch is taken, which keeps the cells of a row in step with its
// columns. Only an absent value is NULL; an empty text goes through the rule like any other.
void append_cell(records::ResultRows &rows, CellRule rule, std::optional<std::string_view> value) {
    if (!value) {
        rows.append_null();
    } else if (!append_converted(rows, rule, *value)) {
        append_text_or_hex(rows, *value);
    }
}

void mysql_value_to_json(records::ResultRows &rows, const ColumnDefinition &column,
                         std::optional<std::string_view> value) {
    // The rule is looked up by name on each call; for whole rows, mysql_row_to_json takes rules
    // worked out beforehand, so that search is not repeated for every cell.
    append_cell(rows, cell_rule(column), value);
}

void mysql_row_to_json(records::ResultRows &rows, std::span<const CellRule> rules, const RowCells &row) {
    // One position indexes the rules, values and lengths alike, so the rules must be in column
    // order and the smallest size is the bound. With a width of 3 but only 2 values, two cells are
    // appended before the row ends.
    const std::size_t cells = std::min({rows.width(), rules.size(), row.values.size(), row.lengths.size()});
    for (std::size_t position = 0; position < cells; ++position) {
        const char *value = row.values[position];
        // A null pointer is SQL NULL, while a pointer with length 0 is an empty text. Building the
        // view from the pointer and the sent length keeps values that contain NUL bytes whole.
        append_cell(rows, rules[position],
                    value == nullptr ? std::nullopt
                                     : std::optional<std::string_view>(std::in_place, value, row.lengths[position]));
    }
    rows.end_row();
}

}  // namespace morvex::db::mysql_common
