// The SQLite cell rule, literal rules and identifier quoting; see values.hpp. Invariant: a cell is
// judged by its value's storage class; of the declared type only BOOLEAN and BOOL count, and only
// for the integers 0 and 1.
#include "db/sqlite/values.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include <sqlite3.h>

#include "records/exact_number.hpp"
#include "records/json_write.hpp"
#include "util/ascii.hpp"
#include "util/hex.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::sqlite {
namespace {

bool declared_boolean(sqlite3_stmt *statement, int index) {
    const char *declared = sqlite3_column_decltype(statement, index);
    if (declared == nullptr) return false;
    return util::ascii_iequals(declared, "BOOLEAN") || util::ascii_iequals(declared, "BOOL");
}

// "X'" with the bytes' hexadecimal digits and "'", written straight into the table; `source` tells
// a blob's bytes from those of a text that is not UTF-8.
void append_blob(const void *bytes, int size, records::ResultRows &rows, records::Cell::TextSource source) {
    const auto count = bytes == nullptr ? std::size_t{0} : static_cast<std::size_t>(size);
    char *text = rows.append_text_in_place(count * 2 + 3, source);
    text[0] = 'X';
    text[1] = '\'';
    util::hex_encode_into({static_cast<const std::uint8_t *>(bytes), count}, text + 2);
    text[count * 2 + 2] = '\'';
}

void append_cell(sqlite3_value *value, bool declared_boolean, records::ResultRows &rows) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
        const std::int64_t number = sqlite3_value_int64(value);
        if (declared_boolean && (number == 0 || number == 1)) {
            rows.append_boolean(number == 1);
        } else {
            rows.append_integer(number);
        }
        return;
    }
    case SQLITE_FLOAT: rows.append_real(sqlite3_value_double(value)); return;
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        const int size = text == nullptr ? 0 : sqlite3_value_bytes(value);
        const std::string_view view(text == nullptr ? "" : text, static_cast<std::size_t>(size));
        // Text that is not UTF-8 cannot be a JSON string; its bytes are shown as a blob literal.
        if (!rows.append_text_if_valid(view))
            append_blob(view.data(), size, rows, records::Cell::TextSource::undecoded_text);
        return;
    }
    case SQLITE_BLOB: {
        const void *bytes = sqlite3_value_blob(value);
        append_blob(bytes, sqlite3_value_bytes(value), rows, records::Cell::TextSource::bytes);
        return;
    }
    default: rows.append_null(); return;
    }
}

bool contains_upper(std::string_view declared, std::string_view word) {
    return util::ascii_upper(declared).find(word) != std::string::npos;
}

}  // namespace

RowReader::RowReader(sqlite3_stmt *statement) {
    const int count = sqlite3_column_count(statement);
    declared_boolean_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) declared_boolean_.push_back(declared_boolean(statement, i));
}

void RowReader::read(sqlite3_stmt *statement, records::ResultRows &rows) const {
    const std::size_t cells = std::min(rows.width(), declared_boolean_.size());
    for (std::size_t i = 0; i < cells; ++i) {
        // One look-up of the value per cell; the typed reads below then work on it directly.
        append_cell(sqlite3_column_value(statement, static_cast<int>(i)), declared_boolean_[i], rows);
    }
    rows.end_row();
}

std::string quote_sqlite_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::vector<std::string> quote_sqlite_idents(const std::vector<std::string> &names) {
    std::vector<std::string> quoted;
    quoted.reserve(names.size());
    for (const auto &name : names) quoted.push_back(quote_sqlite_ident(name));
    return quoted;
}

std::string qualified_sqlite_column(std::string_view table, std::string_view column) {
    return quote_sqlite_ident(table) + "." + quote_sqlite_ident(column);
}

std::string sqlite_text_literal(std::string_view text) {
    auto quote_piece = [](std::string_view piece) {
        std::string out = "'";
        for (char c : piece) {
            if (c == '\'') out.push_back('\'');
            out.push_back(c);
        }
        out.push_back('\'');
        return out;
    };
    if (text.find('\0') == std::string_view::npos) return quote_piece(text);
    // A NUL would end the statement text inside the engine; splice it in as char(0) instead.
    std::string out = "(";
    std::size_t start = 0;
    while (true) {
        const auto nul = text.find('\0', start);
        out += quote_piece(text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        out += " || char(0) || ";
        start = nul + 1;
    }
    out.push_back(')');
    return out;
}

std::string sqlite_literal(const Json &value) {
    if (value.is_null()) return "NULL";
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    // The engine reads such a number unquoted as its nearest REAL, and a TEXT column then stores that
    // REAL's text. Quoted, a TEXT column (or one of no affinity) keeps every digit, while the INTEGER,
    // REAL and NUMERIC columns' affinity reads the text as the same REAL as before.
    if (const auto literal = records::exact_number_literal(value)) return sqlite_text_literal(*literal);
    if (records::is_json_number(value)) return records::to_json_text(value);
    if (value.is_string()) return sqlite_text_literal(value.get_ref<const std::string &>());
    return sqlite_text_literal(records::to_json_text(value));
}

Result<std::string> sqlite_literal_for_column(const ColumnTypes &types, const std::string &column, const Json &value) {
    const auto found = types.find(column);
    if (found == types.end() || !value.is_string()) return sqlite_literal(value);
    const std::string &declared = found->second;
    const std::string &text = value.get_ref<const std::string &>();

    const std::string_view trimmed_type = util::sql::trim(declared);
    if (trimmed_type.empty() || contains_upper(trimmed_type, "BLOB")) {
        auto literal = util::parse_hex_literal(text, true);
        if (auto *error = std::get_if<runtime::Error>(&literal)) return std::move(*error);
        if (auto *digits = std::get_if<std::string>(&literal)) return "X'" + *digits + "'";
    }
    if (contains_upper(declared, "REAL") || contains_upper(declared, "FLOA") || contains_upper(declared, "DOUB")) {
        const std::string_view number = util::sql::trim(text);
        if (number == "inf" || number == "Infinity" || number == "+Infinity") return std::string("1e999");
        if (number == "-inf" || number == "-Infinity") return std::string("-1e999");
    }
    return sqlite_literal(value);
}

}  // namespace morvex::db::sqlite
