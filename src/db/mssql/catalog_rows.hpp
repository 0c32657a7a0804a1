// Catalog records out of the rows of the SQL Server catalog statements (lists of JSON cells in
// select-list order). Invariant: no mapper fails; a row of unexpected shape gives nothing and is
// skipped by its listing, and a cell of an unexpected kind gives its field's default.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/mssql/values.hpp"
#include "records/catalog_results.hpp"
#include "records/server_results.hpp"

namespace morvex::db::mssql {

using Json = nlohmann::json;

// A table column as its declaration writes it: the complete type (nvarchar(50), decimal(10,2),
// [dbo].[phone]) and the collation of a character column.
struct DeclaredColumn {
    std::string name;
    std::string type;
    std::optional<std::string> collation;
    bool is_nullable = false;

    friend bool operator==(const DeclaredColumn &, const DeclaredColumn &) = default;
};

// A row's table name (used only to group records by table) with the record.
template <class Record>
using TableRecord = std::pair<std::string, Record>;

// The records a mapper gives for the rows, in row order; rows it gives nothing for are skipped.
template <class Mapper>
auto map_rows(const MssqlRowSet &rows, Mapper mapper) {
    using Record = typename std::invoke_result_t<Mapper, std::span<const Json>>::value_type;
    std::vector<Record> records;
    for (const auto &row : rows.rows) {
        if (auto record = mapper(row)) records.push_back(std::move(*record));
    }
    return records;
}

std::optional<records::DatabaseInfo> database_info_from_row(std::span<const Json> row);
// A row of the tables statement; `schema` is the one the listing was asked for.
std::optional<records::TableInfo> table_info_from_row(std::span<const Json> row, std::string_view schema);
std::optional<TableRecord<records::ColumnInfo>> column_info_from_row(std::span<const Json> row);
std::optional<TableRecord<records::ForeignKeyInfo>> foreign_key_info_from_row(std::span<const Json> row);
std::optional<records::FunctionInfo> function_info_from_row(std::span<const Json> row);
std::optional<records::TriggerInfo> trigger_info_from_row(std::span<const Json> row);
// A row of the aggregated index statement: name, unique flag, type, columns joined by ",".
std::optional<records::IndexInfo> index_info_from_row(std::span<const Json> row);
std::optional<records::RoleInfo> login_role_info_from_row(std::span<const Json> row);
// A row of the declared-columns statement; a short row, or one without a column or type name,
// gives nothing.
std::optional<DeclaredColumn> declared_column_from_row(std::span<const Json> row);

// The rows of the per-column index statement grouped by index name, in name byte order.
std::vector<records::IndexInfo> index_infos_from_column_rows(std::span<const std::vector<Json>> rows);

// A copy of the first column named exactly `name` (case-sensitive).
std::optional<records::ColumnInfo> find_column_info(std::span<const records::ColumnInfo> columns,
                                                    std::string_view name);

}  // namespace morvex::db::mssql
