// The key look-up of a change set; see stored_keys.hpp. Invariant: every value a key is compared
// with is bound, never written into the statement, and a stored value is kept only when the cell
// rule shows it as exactly the value that was sent.
#include "db/sqlite/stored_keys.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "db/change_errors.hpp"
#include "db/sqlite/single_statement.hpp"
#include "db/sqlite/values.hpp"
#include "records/exact_number.hpp"
#include "records/json_writer.hpp"
#include "records/result_rows.hpp"

namespace morvex::db::sqlite {
namespace {

// One stored value that a sent value's text can stand for, bound into the look-up.
struct Reading {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  // of a text or a blob
};

Reading integer_reading(std::int64_t value) { return {SQLITE_INTEGER, value, 0, {}}; }
Reading real_reading(double value) { return {SQLITE_FLOAT, 0, value, {}}; }
Reading bytes_reading(int type, std::string bytes) { return {type, 0, 0, std::move(bytes)}; }

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of the cell rule's own blob form, "X'" and lower-case digit pairs and "'"; none for
// any other text.
std::optional<std::string> blob_form_bytes(std::string_view text) {
    if (text.size() < 3 || !text.starts_with("X'") || !text.ends_with('\'')) return std::nullopt;
    const std::string_view digits = text.substr(2, text.size() - 3);
    if (digits.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hex_digit_value(digits[i]);
        const int low = hex_digit_value(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// The integer whose cell is the text of its digits: one past plus or minus 2^53 - 1, written as
// the cell rule writes it.
std::optional<std::int64_t> long_integer_form(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::int64_t max_safe = (std::int64_t{1} << 53) - 1;
    if (value >= -max_safe && value <= max_safe) return std::nullopt;
    if (fmt::format("{}", value) != text) return std::nullopt;
    return value;
}

// Every stored value that the cell rule could show as `sent`.
std::vector<Reading> readings_of(const Json &sent) {
    if (sent.is_boolean()) return {integer_reading(sent.get<bool>() ? 1 : 0)};
    if (sent.is_number_integer() && !sent.is_number_unsigned()) return {integer_reading(sent.get<std::int64_t>())};
    if (sent.is_number_unsigned()) {
        const auto value = sent.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return {integer_reading(static_cast<std::int64_t>(value))};
        return {real_reading(static_cast<double>(value))};
    }
    // A bound real also finds an integer of the same value, and a bound integer a real.
    if (sent.is_number_float()) return {real_reading(sent.get<double>())};
    if (!sent.is_string()) return {};

    const std::string &text = sent.get_ref<const std::string &>();
    std::vector<Reading> readings{bytes_reading(SQLITE_TEXT, text)};
    if (auto bytes = blob_form_bytes(text)) {
        // A text is shown in this form only when its bytes are not UTF-8.
        if (records::scan_text(*bytes) == records::TextShape::invalid_utf8)
            readings.push_back(bytes_reading(SQLITE_TEXT, *bytes));
        readings.push_back(bytes_reading(SQLITE_BLOB, std::move(*bytes)));
    }
    if (text == "Infinity") readings.push_back(real_reading(std::numeric_limits<double>::infinity()));
    if (text == "-Infinity") readings.push_back(real_reading(-std::numeric_limits<double>::infinity()));
    if (const auto integer = long_integer_form(text)) readings.push_back(integer_reading(*integer));
    return readings;
}

// What a sent key value stands for: the cells that count as it, and the stored values to look up.
struct Shown {
    std::vector<Json> cells;
    std::vector<Reading> readings;
};

Shown shown_as(const Json &sent) {
    // A number that no integer or double holds, sent whole: a change stores it as the text of its
    // digits, which a number column turns into the nearest double. A row holding either is its row.
    if (const auto literal = records::exact_number_literal(sent)) {
        const double nearest = records::nearest_double(*literal);
        return {{Json(std::string(*literal)), Json(nearest)},
                {bytes_reading(SQLITE_TEXT, std::string(*literal)), real_reading(nearest)}};
    }
    return {{sent}, readings_of(sent)};
}

int bind_reading(sqlite3_stmt *statement, int index, const Reading &reading) {
    switch (reading.type) {
    case SQLITE_INTEGER: return sqlite3_bind_int64(statement, index, reading.integer);
    case SQLITE_FLOAT: return sqlite3_bind_double(statement, index, reading.real);
    case SQLITE_TEXT:
        return sqlite3_bind_text64(statement, index, reading.bytes.data(), reading.bytes.size(), SQLITE_STATIC,
                                   SQLITE_UTF8);
    default: return sqlite3_bind_blob64(statement, index, reading.bytes.data(), reading.bytes.size(), SQLITE_STATIC);
    }
}

// Storage class and bytes alike: what the engine would store again from the one as from the other.
bool same_stored_value(sqlite3_value *a, sqlite3_value *b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) return false;
    switch (type) {
    case SQLITE_INTEGER: return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT:
        // By their bits: 0.0 and -0.0 compare equal but are stored apart.
        return std::bit_cast<std::uint64_t>(sqlite3_value_double(a)) ==
               std::bit_cast<std::uint64_t>(sqlite3_value_double(b));
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // Read each value's bytes in its own class: a text is not converted on the way.
        const void *x = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
        const void *y = type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
        const int size = sqlite3_value_bytes(a);
        return size == sqlite3_value_bytes(b) && (size == 0 || std::memcmp(x, y, static_cast<std::size_t>(size)) == 0);
    }
    default: return true;
    }
}

bool same_stored_key(const std::vector<StoredValue> &a, const std::vector<StoredValue> &b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_stored_value(a[i].get(), b[i].get())) return false;
    }
    return true;
}

const char *type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
    }
}

runtime::Error several_stored_keys_error(std::string_view operation, const db::KeyPairs &pairs) {
    return runtime::make_error(fmt::format(
        "Cannot {} row ({}): this key is shown alike for more than one stored key (values of different kinds, such as "
        "a text and a blob, look the same in the grid), so the row it was read from cannot be told apart. No changes "
        "were saved.",
        operation, fmt::join(db::format_key_values(pairs), ", ")));
}

// Goes through every combination of one reading per column, as an odometer does.
bool next_combination(std::vector<std::size_t> &chosen, const std::vector<std::vector<Reading>> &readings) {
    for (std::size_t i = chosen.size(); i-- > 0;) {
        if (++chosen[i] < readings[i].size()) return true;
        chosen[i] = 0;
    }
    return false;
}

}  // namespace

void StoredValueDeleter::operator()(sqlite3_value *value) const noexcept { sqlite3_value_free(value); }

KeyLookup::KeyLookup(sqlite3 *db, std::string table) : db_(db), table_(std::move(table)) {}

Result<sqlite3_stmt *> KeyLookup::statement_for(const std::vector<std::string> &columns) {
    if (auto found = statements_.find(columns); found != statements_.end()) return found->second.get();
    std::vector<std::string> selected;
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        selected.push_back(qualified_sqlite_column(table_, columns[i]));
        terms.push_back(fmt::format("{} = ?{}", selected.back(), i + 1));
    }
    // Equality on every key column, so the key's index finds the rows; the cell rule sorts them.
    auto compiled = prepare(db_, fmt::format("SELECT {} FROM {} WHERE {}", fmt::join(selected, ", "),
                                             quote_sqlite_ident(table_), fmt::join(terms, " AND ")));
    if (!compiled) return std::move(compiled).error();
    sqlite3_stmt *statement = compiled->get();
    statements_.emplace(columns, std::move(compiled).value());
    return statement;
}

Result<StoredKey> KeyLookup::find(std::string_view operation, const std::vector<records::ColumnValue> &key) {
    StoredKey found;
    std::vector<std::vector<Json>> cells;
    std::vector<std::vector<Reading>> readings;
    for (const auto &[column, value] : key) {
        found.columns.push_back(column);
        auto shown = shown_as(value);
        cells.push_back(std::move(shown.cells));
        readings.push_back(std::move(shown.readings));
    }
    auto compiled = statement_for(found.columns);
    if (!compiled) return std::move(compiled).error();
    sqlite3_stmt *statement = *compiled;
    std::vector<std::size_t> chosen(key.size(), 0);
    const bool some_reading = std::ranges::none_of(readings, [](const auto &column) { return column.empty(); });

    bool matched = false;
    for (bool more = some_reading; more; more = next_combination(chosen, readings)) {
        sqlite3_reset(statement);
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (bind_reading(statement, static_cast<int>(i) + 1, readings[i][chosen[i]]) != SQLITE_OK)
                return make_error(last_error(db_));
        }
        std::optional<RowReader> reader;
        std::optional<runtime::Error> failed;
        auto visited = visit_rows(db_, statement, [&](sqlite3_stmt *row) {
            if (failed) return;
            if (!reader) reader.emplace(row);
            records::ResultRows read(key.size());
            reader->read(row, read);
            for (std::size_t i = 0; i < key.size(); ++i) {
                if (std::ranges::find(cells[i], records::json_of(read[0][i])) == cells[i].end()) return;
            }
            std::vector<StoredValue> values;
            for (std::size_t i = 0; i < key.size(); ++i) {
                values.emplace_back(sqlite3_value_dup(sqlite3_column_value(row, static_cast<int>(i))));
                if (!values.back()) {
                    failed = runtime::make_error("out of memory");
                    return;
                }
            }
            if (!matched) {
                found.values = std::move(values);
                matched = true;
            } else if (!same_stored_key(found.values, values)) {
                failed = several_stored_keys_error(operation, key);
            }
        });
        // The readings' texts were bound without a copy: none may stay bound past this look-up.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (!visited) return std::move(visited).error();
        if (failed) return std::move(*failed);
    }
    if (!matched) {
        auto missing = db::no_matching_row_error(0, operation, key);
        return std::move(missing).error();
    }
    return found;
}

std::string stored_key_condition(std::string_view table, const StoredKey &key) {
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < key.columns.size(); ++i) {
        const std::string column = qualified_sqlite_column(table, key.columns[i]);
        const int type = sqlite3_value_type(key.values[i].get());
        // The plain equality lets the key's index find the row; the rest leaves out values that
        // only compare equal (an integer and a real of one value, texts alike under the collation).
        std::string term = fmt::format("{0} = ?{1} AND typeof({0}) = '{2}'", column, i + 1, type_name(type));
        if (type == SQLITE_TEXT) term += fmt::format(" AND {} = ?{} COLLATE BINARY", column, i + 1);
        terms.push_back(std::move(term));
    }
    return fmt::format("{}", fmt::join(terms, " AND "));
}

Result<void> bind_stored_key(sqlite3 *db, sqlite3_stmt *statement, const StoredKey &key) {
    for (std::size_t i = 0; i < key.values.size(); ++i) {
        if (sqlite3_bind_value(statement, static_cast<int>(i) + 1, key.values[i].get()) != SQLITE_OK)
            return make_error(last_error(db));
    }
    return runtime::ok();
}

Result<std::uint64_t> run_change_at_key(sqlite3 *db, std::string_view sql, const StoredKey &key) {
    auto statement = prepare(db, sql);
    if (!statement) return std::move(statement).error();
    auto bound = bind_stored_key(db, statement->get(), key);
    if (!bound) return std::move(bound).error();
    auto ran = visit_rows(db, statement->get(), [](sqlite3_stmt *) {});
    if (!ran) return std::move(ran).error();
    return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

}  // namespace morvex::db::sqlite
