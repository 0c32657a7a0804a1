// Format names, dialects by database kind, and the classification of column type names into the
// value kinds the SQL writer needs. Invariant: type names are compared in ASCII lower case only.
#include "export/export_format.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "util/ascii.hpp"

namespace morvex::exporting {

namespace {

std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// "VARBINARY (16)" is "varbinary": lower case, cut at the first "(", trimmed.
std::string base_type_name(std::string_view type_name) {
    const std::string lower = util::ascii_lower(type_name);
    return std::string(trim_blanks(std::string_view(lower).substr(0, lower.find('('))));
}

}  // namespace

ColumnKind kind_of_column(std::span<const std::uint8_t> kinds, std::size_t column) {
    if (column >= kinds.size()) return ColumnKind::Text;
    switch (kinds[column]) {
    case static_cast<std::uint8_t>(ColumnKind::Numeric): return ColumnKind::Numeric;
    case static_cast<std::uint8_t>(ColumnKind::Binary): return ColumnKind::Binary;
    case static_cast<std::uint8_t>(ColumnKind::DateTime): return ColumnKind::DateTime;
    default: return ColumnKind::Text;
    }
}

Result<ExportFormat> parse_export_format(std::string_view format, std::optional<std::string> schema,
                                         ExportDialect dialect, std::string table) {
    if (format == "csv") return ExportFormat{CsvFormat{}};
    if (format == "json") return ExportFormat{JsonFormat{}};
    if (format == "sql") return ExportFormat{SqlFormat{std::move(table), std::move(schema), dialect}};
    if (format == "xlsx") return ExportFormat{XlsxFormat{std::move(table)}};
    return make_error(fmt::format("Unsupported format: {}", format));
}

ExportDialect dialect_of(records::DbType db_type) {
    using records::DbType;
    switch (db_type) {
    case DbType::Postgres:
    case DbType::CockroachDb: return ExportDialect::Postgres;
    case DbType::MySql:
    case DbType::MariaDb:
    case DbType::TiDb: return ExportDialect::MySql;
    case DbType::Sqlite: return ExportDialect::Sqlite;
    case DbType::MsSql: return ExportDialect::SqlServer;
    case DbType::Cassandra: return ExportDialect::Cassandra;
    }
    return ExportDialect::Postgres;
}

bool is_binary_column_type(std::string_view type_name) {
    static constexpr std::array<std::string_view, 8> binary_types{"blob",     "bytea",    "image",     "binary",
                                                                  "tinyblob", "longblob", "varbinary", "mediumblob"};
    const std::string base = base_type_name(type_name);
    return std::find(binary_types.begin(), binary_types.end(), base) != binary_types.end();
}

bool is_numeric_column_type(std::string_view type_name) {
    static constexpr std::array<std::string_view, 9> numeric_parts{"int",    "serial", "numeric", "decimal", "real",
                                                                   "double", "float",  "number",  "dec("};
    const std::string lower = util::ascii_lower(type_name);
    if (lower.find("interval") != std::string::npos || lower.find("point") != std::string::npos) return false;
    if (lower == "dec") return true;
    return std::any_of(numeric_parts.begin(), numeric_parts.end(),
                       [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

bool is_datetime_column_type(std::string_view type_name) {
    static constexpr std::array<std::string_view, 4> datetime_types{"date", "datetime", "timestamp", "timestamptz"};
    const std::string lower = util::ascii_lower(trim_blanks(type_name));
    const std::string_view base = std::string_view(lower).substr(0, lower.find_first_of("( "));
    // An array of dates ("date[]") is a text.
    return std::find(datetime_types.begin(), datetime_types.end(), base) != datetime_types.end() &&
           !lower.ends_with(']');
}

ColumnKind column_kind(ExportDialect dialect, std::string_view type_name) {
    if (dialect == ExportDialect::MySql) {
        // The MySQL family shows a BIT cell as its number (past 2^53 as the digits' text), which a
        // quoted literal would store as the bytes of those digits, and a spatial cell as "0x" and
        // the server's own geometry bytes, which it reads back from a byte literal only.
        static constexpr std::array<std::string_view, 9> spatial_types{
            "geometry",        "point",        "linestring",         "polygon",       "multipoint",
            "multilinestring", "multipolygon", "geometrycollection", "geomcollection"};
        const std::string base = base_type_name(type_name);
        if (base == "bit") return ColumnKind::Numeric;
        if (std::find(spatial_types.begin(), spatial_types.end(), base) != spatial_types.end())
            return ColumnKind::Binary;
    }
    if (is_binary_column_type(type_name)) return ColumnKind::Binary;
    if (is_numeric_column_type(type_name)) return ColumnKind::Numeric;
    if (is_datetime_column_type(type_name)) return ColumnKind::DateTime;
    return ColumnKind::Text;
}

}  // namespace morvex::exporting
