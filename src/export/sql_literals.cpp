// SQL identifiers and literals of the INSERT export. Invariant: a quote character inside a quoted
// part is always doubled (and a MySQL backslash too), so the quoted part ends where it should.
#include "export/sql_literals.hpp"

#include <algorithm>
#include <cctype>

#include "export/cell_text.hpp"
#include "util/datetime_text.hpp"
#include "util/sql/numeric.hpp"

namespace morvex::exporting {

namespace {

void append_doubling(std::string &out, std::string_view text, char quote) {
    for (char c : text) {
        out.push_back(c);
        if (c == quote) out.push_back(c);
    }
}

bool all_hex(std::string_view digits) {
    return std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

void append_byte_literal(std::string &out, ExportDialect dialect, std::string_view digits) {
    switch (dialect) {
    case ExportDialect::Postgres:
        out.append("'\\x").append(digits).append("'::bytea");
        return;
    case ExportDialect::SqlServer:
    case ExportDialect::Cassandra:
        out.append("0x").append(digits);
        return;
    case ExportDialect::Generic:
    case ExportDialect::MySql:
    case ExportDialect::Sqlite: out.append("X'").append(digits).append("'"); return;
    }
}

// The digits of a byte literal ("0x..", "\x..", "X'..'" or "x'..'") with an even count of hex digits.
std::optional<std::string_view> byte_literal_digits(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    std::string_view digits;
    if (text.starts_with("0x") || text.starts_with("\\x")) {
        digits = text.substr(2);
    } else if (text.starts_with("X'") || text.starts_with("x'")) {
        if (text.size() < 3 || text.back() != '\'') return std::nullopt;
        digits = text.substr(2, text.size() - 3);
    } else {
        return std::nullopt;
    }
    if (digits.size() % 2 != 0 || !all_hex(digits)) return std::nullopt;
    return digits;
}

}  // namespace

std::string quote_export_ident(ExportDialect dialect, std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    switch (dialect) {
    case ExportDialect::MySql:
        quoted.push_back('`');
        append_doubling(quoted, name, '`');
        quoted.push_back('`');
        return quoted;
    case ExportDialect::SqlServer:
        quoted.push_back('[');
        append_doubling(quoted, name, ']');
        quoted.push_back(']');
        return quoted;
    default:
        quoted.push_back('"');
        append_doubling(quoted, name, '"');
        quoted.push_back('"');
        return quoted;
    }
}

std::string qualified_table_name(ExportDialect dialect, const std::optional<std::string> &schema,
                                 std::string_view table) {
    if (schema && !schema->empty()) return quote_export_ident(dialect, *schema) + "." + quote_export_ident(dialect, table);
    return quote_export_ident(dialect, table);
}

void append_string_literal(std::string &out, ExportDialect dialect, std::string_view text) {
    if (dialect == ExportDialect::SqlServer) out.push_back('N');
    out.push_back('\'');
    if (dialect == ExportDialect::MySql) {
        for (char c : text) {
            out.push_back(c);
            if (c == '\\' || c == '\'') out.push_back(c);
        }
    } else {
        append_doubling(out, text, '\'');
    }
    out.push_back('\'');
}

void append_sql_value_literal(std::string &out, ExportDialect dialect, ColumnKind kind, const records::Cell &cell) {
    if (cell.kind() == records::CellKind::null) {
        out.append("NULL");
        return;
    }
    if (append_plain_scalar(out, cell)) return;
    const std::string_view text = cell.text();
    if (cell.kind() == records::CellKind::text && kind == ColumnKind::Numeric) {
        if (const auto number = util::sql::numeric_literal(text); number && number->size() == text.size()) {
            out.append(text);
            return;
        }
    } else if (cell.kind() == records::CellKind::text && kind == ColumnKind::Binary) {
        if (const auto digits = byte_literal_digits(text)) {
            append_byte_literal(out, dialect, *digits);
            return;
        }
    } else if (cell.kind() == records::CellKind::text && kind == ColumnKind::DateTime &&
               dialect == ExportDialect::Postgres) {
        // The "+" of a year past 9999 is refused by PostgreSQL's input.
        if (const auto unsigned_year = util::without_long_year_sign(text)) {
            append_string_literal(out, dialect, *unsigned_year);
            return;
        }
    }
    append_string_literal(out, dialect, text);
}

std::string insert_prefix(const SqlFormat &format, const std::vector<std::string> &columns) {
    std::string prefix = "INSERT INTO ";
    prefix += qualified_table_name(format.dialect, format.schema, format.table);
    prefix += " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) prefix += ", ";
        prefix += quote_export_ident(format.dialect, columns[i]);
    }
    prefix += ") VALUES (";
    return prefix;
}

}  // namespace morvex::exporting
