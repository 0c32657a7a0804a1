// Catalog records from rows; see catalog_rows.hpp. A cell counts as text only when it is a JSON
// string, and as true only when it is true or the integer 1: the catalog's bit and int flags arrive
// as either, and nothing else (the text "1", 1.0) is taken for a flag.
#include "db/mssql/catalog_rows.hpp"

#include <cstdint>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "db/mssql/identifiers.hpp"
#include "db/mssql/values_records.hpp"
#include "util/ascii.hpp"

namespace morvex::db::mssql {
namespace {

const std::string *text_cell(std::span<const Json> row, std::size_t position) {
    if (position >= row.size() || !row[position].is_string()) return nullptr;
    return &row[position].get_ref<const std::string &>();
}

std::string text_or_empty(std::span<const Json> row, std::size_t position) {
    const auto *text = text_cell(row, position);
    return text ? *text : std::string{};
}

bool true_cell(std::span<const Json> row, std::size_t position) {
    if (position >= row.size()) return false;
    const auto &cell = row[position];
    if (cell.is_boolean()) return cell.get<bool>();
    if (cell.is_number_unsigned()) return cell.get<std::uint64_t>() == 1;
    if (cell.is_number_integer()) return cell.get<std::int64_t>() == 1;
    return false;
}

// A JSON integer or an integer text within the signed 64-bit range; none for a fraction, a value
// out of range or anything else (json_as_i64 would cut fractions and saturate large integers).
std::optional<std::int64_t> exact_i64(const Json &cell) {
    if (cell.is_string()) return json_as_i64(cell);
    if (cell.is_number_unsigned()) {
        const auto value = cell.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (cell.is_number_integer()) return cell.get<std::int64_t>();
    return std::nullopt;
}

// A JSON integer within the signed 64-bit range, else 0.
std::int64_t integer_or_zero(const Json &cell) {
    if (!cell.is_number_integer()) return 0;
    return exact_i64(cell).value_or(0);
}

std::vector<std::string> split_at_commas(std::string_view joined) {
    std::vector<std::string> pieces;
    for (;;) {
        const auto comma = joined.find(',');
        pieces.emplace_back(joined.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        joined.remove_prefix(comma + 1);
    }
}

bool all_text(std::span<const Json> row, std::size_t count) {
    if (row.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!row[i].is_string()) return false;
    }
    return true;
}

// A character or binary type's length as its declaration writes it: max, or the count of
// characters, which nchar and nvarchar store in two bytes each.
std::string declared_length(std::int64_t max_length, bool two_bytes_per_character) {
    if (max_length == -1) return "max";
    return std::to_string(two_bytes_per_character ? max_length / 2 : max_length);
}

// [schema].[name], or [name] alone when the row has no schema text.
std::string schema_qualified(const std::string *schema, const std::string &name) {
    return schema ? fmt::format("{}.{}", quote_mssql_ident(*schema), quote_mssql_ident(name)) : quote_mssql_ident(name);
}

// The type of a full declared-columns row whose type name is text. A user type carries its own
// length and is named with its schema; a system type is spelt with what sys.columns holds of its
// length, precision, scale or xml schema collection.
std::string declared_type(std::span<const Json> row) {
    const auto &name = *text_cell(row, 1);
    if (true_cell(row, 2)) return schema_qualified(text_cell(row, 3), name);
    const auto number = [&](std::size_t at) { return integer_or_zero(row[at]); };
    if (name == "char" || name == "varchar" || name == "binary" || name == "varbinary")
        return fmt::format("{}({})", name, declared_length(number(4), false));
    if (name == "nchar" || name == "nvarchar") return fmt::format("{}({})", name, declared_length(number(4), true));
    if (name == "decimal" || name == "numeric") return fmt::format("{}({},{})", name, number(5), number(6));
    if (name == "datetime2" || name == "datetimeoffset" || name == "time")
        return fmt::format("{}({})", name, number(6));
    const auto *collection = text_cell(row, 10);
    if (name == "xml" && collection) {
        return fmt::format("xml({} {})", true_cell(row, 11) ? "DOCUMENT" : "CONTENT",
                           schema_qualified(text_cell(row, 9), *collection));
    }
    return name;
}

}  // namespace

std::optional<records::DatabaseInfo> database_info_from_row(std::span<const Json> row) {
    const auto *name = text_cell(row, 0);
    if (!name) return std::nullopt;
    return records::DatabaseInfo{*name};
}

std::optional<records::TableInfo> table_info_from_row(std::span<const Json> row, std::string_view schema) {
    const auto *name = text_cell(row, 0);
    if (!name || row.size() < 2) return std::nullopt;
    records::TableInfo table;
    table.name = *name;
    table.schema = std::string(schema);
    table.table_type = "BASE TABLE";
    table.row_count_estimate = exact_i64(row[1]);
    return table;
}

std::optional<TableRecord<records::ColumnInfo>> column_info_from_row(std::span<const Json> row) {
    const auto *table = text_cell(row, 0);
    const auto *name = text_cell(row, 1);
    if (row.size() < 8 || !table || !name) return std::nullopt;
    records::ColumnInfo column;
    column.name = *name;
    column.data_type = text_or_empty(row, 2);
    const auto *nullable = text_cell(row, 3);
    column.is_nullable = nullable && util::ascii_iequals(*nullable, "YES");
    if (const auto *default_value = text_cell(row, 4)) column.default_value = *default_value;
    column.ordinal_position = static_cast<std::int32_t>(static_cast<std::uint32_t>(integer_or_zero(row[5])));
    column.is_auto_generated = true_cell(row, 6);
    column.is_primary_key = true_cell(row, 7);
    if (row.size() > 8) column.primary_key_position = static_cast<std::int32_t>(integer_or_zero(row[8]));
    return TableRecord<records::ColumnInfo>{*table, std::move(column)};
}

std::optional<TableRecord<records::ForeignKeyInfo>> foreign_key_info_from_row(std::span<const Json> row) {
    if (row.size() < 8) return std::nullopt;
    const auto *schema = text_cell(row, 3);
    records::ForeignKeyInfo key;
    key.name = text_or_empty(row, 1);
    key.column = text_or_empty(row, 2);
    key.referenced_table = (schema ? *schema : std::string("dbo")) + "." + text_or_empty(row, 4);
    key.referenced_column = text_or_empty(row, 5);
    key.on_delete = text_or_empty(row, 6);
    key.on_update = text_or_empty(row, 7);
    return TableRecord<records::ForeignKeyInfo>{text_or_empty(row, 0), std::move(key)};
}

std::optional<records::FunctionInfo> function_info_from_row(std::span<const Json> row) {
    if (!all_text(row, 4)) return std::nullopt;
    return records::FunctionInfo{text_or_empty(row, 0), text_or_empty(row, 1), text_or_empty(row, 2), "SQL",
                                 text_or_empty(row, 3)};
}

std::optional<records::TriggerInfo> trigger_info_from_row(std::span<const Json> row) {
    if (!all_text(row, 4)) return std::nullopt;
    return records::TriggerInfo{text_or_empty(row, 0), text_or_empty(row, 1), text_or_empty(row, 2),
                                text_or_empty(row, 3)};
}

std::optional<records::IndexInfo> index_info_from_row(std::span<const Json> row) {
    const auto *name = text_cell(row, 0);
    if (!name) return std::nullopt;
    records::IndexInfo index;
    index.name = *name;
    index.is_unique = true_cell(row, 1);
    index.index_type = text_or_empty(row, 2);
    if (const auto *columns = text_cell(row, 3)) index.columns = split_at_commas(*columns);
    return index;
}

std::optional<records::RoleInfo> login_role_info_from_row(std::span<const Json> row) {
    const auto *name = text_cell(row, 0);
    if (!name) return std::nullopt;
    records::RoleInfo login;
    login.name = *name;
    login.can_login = true;
    login.connection_limit = -1;
    return login;
}

std::optional<DeclaredColumn> declared_column_from_row(std::span<const Json> row) {
    const auto *name = text_cell(row, 0);
    if (row.size() < 12 || !name || !text_cell(row, 1)) return std::nullopt;
    DeclaredColumn column;
    column.name = *name;
    column.type = declared_type(row);
    if (const auto *collation = text_cell(row, 7)) column.collation = *collation;
    column.is_nullable = true_cell(row, 8);
    return column;
}

std::vector<records::IndexInfo> index_infos_from_column_rows(std::span<const std::vector<Json>> rows) {
    std::map<std::string, MssqlIndexEntry> indexes;
    for (const auto &row : rows) {
        const auto *name = text_cell(row, 0);
        if (!name || row.size() < 5) continue;
        auto &entry = indexes[*name];
        entry.is_unique = true_cell(row, 1);
        entry.index_type = text_or_empty(row, 2);
        if (const auto *column = text_cell(row, 3)) entry.columns.push_back(*column);
    }
    return collect_mssql_index_infos(indexes);
}

std::optional<records::ColumnInfo> find_column_info(std::span<const records::ColumnInfo> columns,
                                                    std::string_view name) {
    for (const auto &column : columns) {
        if (column.name == name) return column;
    }
    return std::nullopt;
}

}  // namespace morvex::db::mssql
