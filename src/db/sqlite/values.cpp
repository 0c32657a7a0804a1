#include "db/sqlite/values.hpp"

#include <cstdint>
#include <span>

#include <sqlite3.h>

#include "records/json_write.hpp"
#include "util/sql/text_model.hpp"
#include "util/values.hpp"

namespace morvex::db::sqlite {
namespace {

constexpr std::int64_t max_safe_integer = 9007199254740991;

bool declared_boolean(sqlite3_stmt *row, int index) {
    const char *declared = sqlite3_column_decltype(row, index);
    if (declared == nullptr) return false;
    return util::sql::ascii_iequals(declared, "BOOLEAN") || util::sql::ascii_iequals(declared, "BOOL");
}

Json integer_to_json(std::int64_t value) {
    if (value >= -max_safe_integer && value <= max_safe_integer) return value;
    return std::to_string(value);
}

Json blob_to_json(const void *bytes, int size) {
    const auto *data = static_cast<const std::uint8_t *>(bytes);
    return "X'" + util::hex_encode(std::span(data, static_cast<std::size_t>(size))) + "'";
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool contains_upper(std::string_view declared, std::string_view word) {
    return util::sql::ascii_upper(declared).find(word) != std::string::npos;
}

}  // namespace

Json cell_to_json(sqlite3_stmt *row, int index) {
    switch (sqlite3_column_type(row, index)) {
    case SQLITE_NULL:
        return nullptr;
    case SQLITE_INTEGER: {
        const std::int64_t value = sqlite3_column_int64(row, index);
        if (declared_boolean(row, index) && (value == 0 || value == 1)) return value == 1;
        return integer_to_json(value);
    }
    case SQLITE_FLOAT:
        return util::f64_to_json(sqlite3_column_double(row, index));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, index));
        const int size = sqlite3_column_bytes(row, index);
        const std::string_view view(text == nullptr ? "" : text, static_cast<std::size_t>(size));
        if (valid_utf8(view)) return std::string(view);
        // Text that is not UTF-8 cannot be a JSON string; its bytes are shown as a blob literal.
        return blob_to_json(view.data(), size);
    }
    case SQLITE_BLOB:
        return blob_to_json(sqlite3_column_blob(row, index), sqlite3_column_bytes(row, index));
    default:
        return nullptr;
    }
}

std::vector<Json> row_to_json(sqlite3_stmt *row, int width) {
    std::vector<Json> values;
    values.reserve(static_cast<std::size_t>(std::max(width, 0)));
    const int available = sqlite3_column_count(row);
    for (int i = 0; i < width; ++i) values.push_back(i < available ? cell_to_json(row, i) : Json(nullptr));
    return values;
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
    if (value.is_number()) return records::to_json_text(value);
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
