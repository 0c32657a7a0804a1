// SQL identifiers and literals of the INSERT export. Invariant: a quote character inside a quoted
// part is always doubled (and a MySQL backslash too), so the quoted part ends where it should.
#include "export/sql_literals.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>

#include "export/cell_text.hpp"
#include "util/datetime_text.hpp"
#include "util/hex.hpp"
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
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

void append_byte_literal(std::string &out, ExportDialect dialect, std::string_view digits) {
    switch (dialect) {
    case ExportDialect::Postgres:
        // An escape string: without standard_conforming_strings a plain '\x..' would read \x as an escape.
        out.append("E'\\\\x").append(digits).append("'::bytea");
        return;
    case ExportDialect::SqlServer:
    case ExportDialect::Cassandra: out.append("0x").append(digits); return;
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

// Clients that read a script line by line (sqlite3, mysql) drop a carriage return before a line
// feed, and a NUL ends the line. So these two never stand raw inside a literal of the dialects below.
bool is_unsafe_in_script(char c) { return c == '\r' || c == '\0'; }

// The text cut where carriage returns and NULs begin and end: quoted parts alternate with runs
// of those two, beginning and ending with a quoted part (perhaps empty).
struct LiteralSegments {
    std::vector<std::string_view> quoted;
    std::vector<std::string_view> unsafe_runs;  // one fewer than the quoted parts
};

LiteralSegments cut_at_unsafe_runs(std::string_view text) {
    LiteralSegments segments;
    std::size_t start = 0;
    for (;;) {
        std::size_t run = start;
        while (run < text.size() && !is_unsafe_in_script(text[run])) ++run;
        segments.quoted.push_back(text.substr(start, run - start));
        if (run == text.size()) return segments;
        std::size_t end = run;
        while (end < text.size() && is_unsafe_in_script(text[end])) ++end;
        segments.unsafe_runs.push_back(text.substr(run, end - run));
        start = end;
    }
}

void append_quoted(std::string &out, std::string_view text, std::string_view opening) {
    out.append(opening);
    append_doubling(out, text, '\'');
    out.push_back('\'');
}

// SQLite: 'a' || char(13, 0) || 'b', grouped in halves so the expression's depth grows with the
// logarithm of the number of parts (the engine refuses a tree deeper than 1000, a thousand lines).
void append_sqlite_concatenation(std::string &out, std::span<const std::string> parts) {
    if (parts.size() == 1) {
        out.append(parts.front());
        return;
    }
    const std::size_t half = parts.size() / 2;
    out.push_back('(');
    append_sqlite_concatenation(out, parts.first(half));
    out.append(" || ");
    append_sqlite_concatenation(out, parts.subspan(half));
    out.push_back(')');
}

void append_sqlite_string_literal(std::string &out, std::string_view text) {
    const LiteralSegments segments = cut_at_unsafe_runs(text);
    if (segments.unsafe_runs.empty()) return append_quoted(out, text, "'");
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < segments.quoted.size(); ++i) {
        if (!segments.quoted[i].empty()) append_quoted(parts.emplace_back(), segments.quoted[i], "'");
        if (i == segments.unsafe_runs.size()) break;
        // The sqlite3 client of older releases takes at most 127 arguments to a function.
        constexpr std::size_t codes_per_call = 100;
        const std::string_view run = segments.unsafe_runs[i];
        for (std::size_t start = 0; start < run.size(); start += codes_per_call) {
            std::string &codes = parts.emplace_back("char(");
            for (std::size_t k = start; k < std::min(run.size(), start + codes_per_call); ++k) {
                if (k > start) codes.append(", ");
                codes.append(run[k] == '\r' ? "13" : "0");
            }
            codes.push_back(')');
        }
    }
    append_sqlite_concatenation(out, parts);
}

// SQL Server: CAST(N'a' AS nvarchar(max)) + CHAR(13) + N'b'. Without the cast, a sum of texts
// that are each shorter than 4000 characters would be cut at 4000.
void append_sql_server_string_literal(std::string &out, std::string_view text) {
    const LiteralSegments segments = cut_at_unsafe_runs(text);
    if (segments.unsafe_runs.empty()) return append_quoted(out, text, "N'");
    out.append("CAST(");
    append_quoted(out, segments.quoted.front(), "N'");
    out.append(" AS nvarchar(max))");
    for (std::size_t i = 0; i < segments.unsafe_runs.size(); ++i) {
        for (const char c : segments.unsafe_runs[i]) out.append(c == '\r' ? " + CHAR(13)" : " + CHAR(0)");
        if (!segments.quoted[i + 1].empty()) append_quoted(out.append(" + "), segments.quoted[i + 1], "N'");
    }
}

// PostgreSQL texts hold no NUL; a carriage return is written \r in an escape string, where a
// backslash then has to be doubled too. A backslash in a plain literal would be an escape in a
// session with standard_conforming_strings off: a text holding one goes as an escape string too.
void append_postgres_string_literal(std::string &out, std::string_view text) {
    if (text.find_first_of("\r\\") == std::string_view::npos) return append_quoted(out, text, "'");
    out.append("E'");
    for (const char c : text) {
        if (c == '\r') {
            out.append("\\r");
        } else {
            out.push_back(c);
            if (c == '\\' || c == '\'') out.push_back(c);
        }
    }
    out.push_back('\'');
}

// A cell whose text a driver made of bytes, written as the dialect's byte literal, whatever its
// column's kind: a query's columns have none.
bool append_bytes_value(std::string &out, ExportDialect dialect, const records::Cell &cell) {
    if (cell.kind() != records::CellKind::text || cell.text_source() != records::Cell::TextSource::bytes) return false;
    const auto digits = byte_literal_digits(cell.text());
    if (!digits) return false;
    append_byte_literal(out, dialect, *digits);
    return true;
}

// A SQLite text that is not UTF-8, which its cell holds as a byte literal: cast back to a text of
// those bytes.
bool append_sqlite_undecoded_text(std::string &out, const records::Cell &cell) {
    if (cell.text_source() != records::Cell::TextSource::undecoded_text) return false;
    const auto digits = byte_literal_digits(cell.text());
    if (!digits) return false;
    append_byte_literal(out.append("CAST("), ExportDialect::Sqlite, *digits);
    out.append(" AS TEXT)");
    return true;
}

// A SQLite cell whose text stands for a number of another storage class, written as that number.
bool append_sqlite_number(std::string &out, const records::Cell &cell) {
    using Source = records::Cell::TextSource;
    const std::string_view text = cell.text();
    switch (cell.text_source()) {
    case Source::text:
    case Source::bytes:
    case Source::undecoded_text: return false;
    case Source::real:
        // The engine reads a literal past the largest double as an infinity.
        if (text == "Infinity" || text == "-Infinity") {
            out.append(text.front() == '-' ? "-9e999" : "9e999");
            return true;
        }
        return false;
    case Source::integer: out.append(text); return true;
    }
    return false;
}

// A backslash in a literal is an escape in one session and itself in another (NO_BACKSLASH_ESCAPES),
// and the client reads its script line by line: a text holding a backslash, a carriage return or a
// NUL goes as its bytes, which CAST reads in the session's character set and collation, the ones a
// plain literal gets.
void append_mysql_string_literal(std::string &out, std::string_view text) {
    static constexpr std::string_view read_differently("\\\r\0", 3);
    if (text.find_first_of(read_differently) == std::string_view::npos) return append_quoted(out, text, "'");
    out.append("CAST(X'");
    const std::size_t digits = out.size();
    out.resize(digits + text.size() * 2);
    util::hex_encode_into({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}, out.data() + digits);
    out.append("' AS CHAR)");
}

// PostgreSQL reads an unquoted -0 as the numeric zero, which has no sign; quoted, a float column
// reads it as the negative zero.
bool append_postgres_negative_zero(std::string &out, const records::Cell &cell) {
    if (cell.kind() != records::CellKind::real || cell.real() != 0 || !std::signbit(cell.real())) return false;
    out.append("'-0'");
    return true;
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
    if (schema && !schema->empty())
        return quote_export_ident(dialect, *schema) + "." + quote_export_ident(dialect, table);
    return quote_export_ident(dialect, table);
}

void append_string_literal(std::string &out, ExportDialect dialect, std::string_view text) {
    switch (dialect) {
    case ExportDialect::MySql: return append_mysql_string_literal(out, text);
    case ExportDialect::Sqlite: return append_sqlite_string_literal(out, text);
    case ExportDialect::SqlServer: return append_sql_server_string_literal(out, text);
    case ExportDialect::Postgres: return append_postgres_string_literal(out, text);
    case ExportDialect::Generic:
    case ExportDialect::Cassandra: return append_quoted(out, text, "'");
    }
}

void append_sql_value_literal(std::string &out, ExportDialect dialect, ColumnKind kind, const records::Cell &cell) {
    if (cell.kind() == records::CellKind::null) {
        out.append("NULL");
        return;
    }
    if (dialect == ExportDialect::Postgres && append_postgres_negative_zero(out, cell)) return;
    if (append_plain_scalar(out, cell) || append_bytes_value(out, dialect, cell)) return;
    const std::string_view text = cell.text();
    if (dialect == ExportDialect::Sqlite && cell.kind() == records::CellKind::text) {
        if (!append_sqlite_number(out, cell) && !append_sqlite_undecoded_text(out, cell))
            append_string_literal(out, dialect, text);
        return;
    }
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

std::string_view script_preamble(ExportDialect dialect) {
    switch (dialect) {
    case ExportDialect::MySql: return "SET NAMES utf8mb4;\n";
    case ExportDialect::Postgres: return "SET client_encoding = 'UTF8';\n";
    default: return "";
    }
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
